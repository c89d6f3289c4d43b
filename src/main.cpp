// Tallomer: hands over to the application with the real Linux host and platform.

#include "app/run.h"
#include "host/gtk/gtk_backend.h"
#include "host/updater/updater.h"
#include "platform/linux/linux_platform.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

int main()
{
    const int code = app::run(std::make_unique<host::gtk::GtkBackend>(), platform::linux_platform());
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    if (code == host::RESTART_EXIT_CODE) {
        // The program's file again: a self-update may have replaced it.
        auto binary = host::updater::current_binary();
        auto started = binary ? host::updater::relaunch(*binary) : host::Status(std::unexpected(binary.error()));
        std::cerr << "restart failed: " << started.error() << "\n";
        std::_Exit(1);
    }
    // Background loops still hold threads; the clean-up has already run, so
    // leave without tearing down what they may be using.
    std::_Exit(code);
}
