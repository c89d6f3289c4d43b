// Tallomer: hands over to the application with the real Linux host and platform.

#include "app/run.h"
#include "host/gtk/gtk_backend.h"
#include "platform/linux/linux_platform.h"

int main()
{
    return app::run(std::make_unique<host::gtk::GtkBackend>(), platform::linux_platform());
}
