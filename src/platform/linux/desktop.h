#pragma once
// Opens addresses with the desktop's default handler through xdg-open.

#include "platform/platform.h"

namespace platform::linux_desktop {

class XdgDesktop final : public Desktop {
public:
    // `opener` is the program given the address as its one argument.
    explicit XdgDesktop(std::string opener = "xdg-open");

    Status open_url(const std::string& url) override;

private:
    std::string m_opener;
};

}
