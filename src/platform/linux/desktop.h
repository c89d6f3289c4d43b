#pragma once
// Opens addresses with the desktop's default handler through xdg-open.

#include "platform/platform.h"

#include <chrono>

namespace platform::linux_desktop {

// How long the opener may take to say that it failed. One still running then
// has handed the address to a browser that runs in its foreground.
inline constexpr std::chrono::milliseconds OPENER_VERDICT_LIMIT { 5000 };

class XdgDesktop final : public Desktop {
public:
    // `opener` is the program given the address as its one argument.
    explicit XdgDesktop(
        std::string opener = "xdg-open", std::chrono::milliseconds verdict_limit = OPENER_VERDICT_LIMIT);

    // The opener, and the browser it starts, run detached from us, as a desktop
    // launcher starts them. Fails when the opener cannot start or exits with a
    // non-zero status within the verdict limit. Blocks for as long as the opener runs, at most
    // that limit.
    Status open_url(const std::string& url) override;

private:
    std::string m_opener;
    std::chrono::milliseconds m_verdict_limit;
};

}
