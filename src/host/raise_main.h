#pragma once

#include "host/app.h"

namespace host {

// Brings the main window to the front: show, unminimise, focus, in that order,
// each failure ignored. Nothing happens without a main window. Any thread.
void raise_main(const host::AppHandle& app);

}
