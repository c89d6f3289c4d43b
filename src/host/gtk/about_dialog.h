#pragma once
// The desktop's about dialog for the app, kept over the main window.

#include "host/gtk/backend_state.h"

namespace host::gtk {

// On the UI thread. A second call brings the open dialog to the front.
void show_about_dialog(BackendState& state, const AboutInfo& about);

}
