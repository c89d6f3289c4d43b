#pragma once
// The record the host runs from and hands to features: filled once at start.

#include "host/types.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct SemVer {
    int major { 0 };
    int minor { 0 };
    int patch { 0 };
};

struct Identity {
    std::string product_name;
    std::string version;
    SemVer semver;
    std::string identifier;
    std::string description;
    std::string package_name;
};

struct Security {
    std::string release_policy;
    std::string development_policy;
    std::vector<std::string> capabilities;
    bool freeze_prototype { false };
    bool asset_protocol { false };
};

// Service addresses: compiled in; development and test builds take
// TALLOMER_SITE_ORIGIN, TALLOMER_WS_BASE and TALLOMER_RELEASES_BASE from the environment.
struct BuildSettings {
    std::string site_origin;
    std::string api_base; // site_origin + "/api"
    std::string ws_base;
    std::string releases_base;
    std::string environment_name; // "dev"
    bool dev_build { false };
};

struct Settings {
    Identity identity;
    WindowConfig main_window;
    TrayConfig tray; // image filled from the embedded icon
    bool macos_private_api { true };
    bool global_script_object { false };
    Security security;
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    nlohmann::json plugins; // {"updater": {"pubkey": …}}
    BuildSettings build;
};

// The policy the app's pages are served under: the release policy, widened in a
// development build pointed at a loopback service to reach its WebSocket origin.
std::string served_policy(const Settings& settings);

// An http origin on this machine (the local fake service of development builds).
bool is_loopback_http(std::string_view origin);
// scheme://host[:port] of an address.
std::string origin_of(std::string_view url);

// Whether shell open may hand `url` to the default browser.
bool shell_may_open(const Settings& settings, std::string_view url);

}
