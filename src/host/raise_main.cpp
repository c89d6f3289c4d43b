/*
 * Acts only on an existing main window; no step's result is checked.
 */
#include "host/raise_main.h"

namespace host {

void raise_main(const host::AppHandle& app)
{
    auto main = app->window("main");
    if (!main)
        return;
    (void)main->show();
    (void)main->unminimize();
    (void)main->set_focus();
}

}
