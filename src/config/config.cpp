#include "config/config.h"

#include <cstdlib>

namespace config {

namespace {

// Base64 of the minisign public key text (key id 30F81DCC669485DE) that update
// signatures are checked against.
constexpr const char* UPDATER_PUBKEY
    = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzBGODFEQ0M2Njk0ODVERQpSV1RlaFpSbXpCMzRNQng4TUUwdFBDWkQvUW"
      "U2bXArRXBTV1I1OVZlQTFCV2lzalBha3cwcHFzRQo=";

std::string setting(const char* env, const char* compiled, bool dev)
{
    if (dev) {
        if (const char* value = std::getenv(env); value && *value)
            return value;
    }
    return compiled;
}

std::string trim_trailing_slash(std::string s)
{
    while (s.ends_with('/'))
        s.pop_back();
    return s;
}

}

host::BuildSettings build_settings()
{
#ifdef TALLOMER_DEV_BUILD
    constexpr bool dev = true;
#else
    constexpr bool dev = false;
#endif
    host::BuildSettings s;
    s.dev_build = dev;
    s.site_origin = trim_trailing_slash(setting("TALLOMER_SITE_ORIGIN", TALLOMER_SITE_ORIGIN, dev));
    s.api_base = s.site_origin + "/api";
    s.ws_base = trim_trailing_slash(setting("TALLOMER_WS_BASE", TALLOMER_WS_BASE, dev));
    s.releases_base = trim_trailing_slash(setting("TALLOMER_RELEASES_BASE", TALLOMER_RELEASES_BASE, dev));
    s.environment_name = "dev";
    return s;
}

host::Settings build()
{
    host::Settings c;
    c.identity = host::Identity { "Tallomer", TALLOMER_VERSION, host::SemVer { 0, 9, 7 }, "com.wrenfold.tallomer",
        "Tallomer - Time Tracking", "hourlooms" };

    auto& w = c.main_window;
    w.label = "main";
    w.url = "index.html";
    w.title = "Tallomer";
    w.width = 420;
    w.height = 640;
    w.min_width = 420;
    w.min_height = 240;
    w.max_width = 420;
    w.resizable = false;
    w.visible = true;
    w.focus = true;
    w.decorations = true;
    w.shadow = true;
    w.transparent = false;
    // The page's own ground ("--background" of its light and dark themes), so the
    // window shows it from its first frame rather than black, then blank, until
    // the page paints.
    w.background = host::GroundColours { { 0xf2, 0xf1, 0xea }, { 0x17, 0x18, 0x1c } };
    // The page sets the height to fit its screen; opening at the last one spares a jump after the first paint.
    w.remember_height = true;

    c.tray.id = "main";
    c.tray.tooltip = "Tallomer";
    c.tray.menu_on_left_click = true;

    c.security.release_policy = RELEASE_POLICY;
    c.security.development_policy = std::string(RELEASE_POLICY) + " ws://localhost:1420 http://localhost:1420";
    c.security.capabilities = { "default", "nudge" };

    c.dev_url = "http://localhost:1420/";
    c.frontend_dist = "../dist";
    c.bundle_icons
        = { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico" };
    c.plugins = nlohmann::json::object();
    c.plugins["updater"] = nlohmann::json { { "pubkey", UPDATER_PUBKEY } };
    c.build = build_settings();
    c.main_window.devtools = c.build.dev_build;
    return c;
}

void point_updater(host::Settings& settings)
{
    if (!settings.plugins.is_object() || !settings.plugins.contains("updater")
        || !settings.plugins["updater"].is_object())
        return;
    settings.plugins["updater"]["endpoints"] = nlohmann::json::array({ settings.build.releases_base + "/latest.json" });
}

}
