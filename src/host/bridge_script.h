#pragma once

#include <string>

namespace host {

// The script injected at document start into the top frame of the app's pages:
// defines window.__TALLOMER_IPC__ over WebKit's script-message handler "tallomer".
std::string bridge_script(const std::string& window_label);

// Script that hands one event to a page's listeners.
std::string deliver_event_script(const std::string& event, const std::string& payload_json);

}
