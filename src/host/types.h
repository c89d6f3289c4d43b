#pragma once
// Value types shared by the host layer and its backends.

#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace host {

// Ordered: several replies and records keep their keys in a fixed order.
using Json = nlohmann::ordered_json;
using Status = std::expected<void, std::string>;
template<typename T> using Result = std::expected<T, std::string>;

struct PhysicalSize {
    std::int64_t width { 0 };
    std::int64_t height { 0 };
    bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
    std::int64_t x { 0 };
    std::int64_t y { 0 };
    bool operator==(const PhysicalPosition&) const = default;
};
struct LogicalSize {
    double width { 0 };
    double height { 0 };
};
struct LogicalPosition {
    double x { 0 };
    double y { 0 };
};
using Size = std::variant<LogicalSize, PhysicalSize>;
using Position = std::variant<LogicalPosition, PhysicalPosition>;

struct Monitor {
    std::string name;
    PhysicalSize size;
    PhysicalPosition position;
    double scale_factor { 1.0 };
    PhysicalPosition work_area_position;
    PhysicalSize work_area_size;
};

struct Image {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::vector<std::uint8_t> rgba;
    bool operator==(const Image&) const = default;
};

// What the application menu's "about" entry shows.
struct AboutInfo {
    std::string name;
    std::string version;
    std::string website;
    Image icon;
    bool operator==(const AboutInfo&) const = default;
};

// Menu model, the same for the application menu and the tray menu.
struct MenuItem {
    enum class Kind { Item, Separator, Submenu };
    Kind kind { Kind::Item };
    std::string id;
    std::string text;
    bool enabled { true };
    std::optional<std::string> accelerator;
    std::vector<MenuItem> children;

    static MenuItem item(
        std::string id, std::string text, bool enabled = true, std::optional<std::string> accelerator = std::nullopt)
    {
        return { Kind::Item, std::move(id), std::move(text), enabled, std::move(accelerator), {} };
    }
    static MenuItem separator() { return { Kind::Separator, {}, {}, true, std::nullopt, {} }; }
    static MenuItem submenu(std::string text, std::vector<MenuItem> children)
    {
        return { Kind::Submenu, {}, std::move(text), true, std::nullopt, std::move(children) };
    }
};
using Menu = std::vector<MenuItem>;

// A rectangle with rounded corners, `inset` logical points inside the window's edges.
struct RoundedInset {
    double inset { 0 };
    double radius { 0 };
    bool operator==(const RoundedInset&) const = default;
};

// An opaque colour, 8 bits a channel.
struct Rgb {
    std::uint8_t r { 0 };
    std::uint8_t g { 0 };
    std::uint8_t b { 0 };
    bool operator==(const Rgb&) const = default;
};

// A colour for each system appearance.
struct GroundColours {
    Rgb light;
    Rgb dark;
    bool operator==(const GroundColours&) const = default;
};

struct WindowConfig {
    std::string label;
    std::string url { "index.html" };
    std::string title;
    double width { 800 };
    double height { 600 };
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<LogicalPosition> position; // none: centred
    bool resizable { true };
    bool visible { true };
    bool focus { true };
    bool focusable { true };
    bool decorations { true };
    bool shadow { true };
    bool transparent { false };
    // What an opaque window and its web view show before the page has painted,
    // for the system appearance the page will see (none: the toolkit's own).
    std::optional<GroundColours> background;
    // A transparent window on a desktop without a compositor cannot show
    // through; it is cut to this shape instead (none: it stays rectangular).
    std::optional<RoundedInset> shape_without_compositor;
    // The next run opens the window at the height its page last set, so a page
    // that fits the window to itself finds it at that height from its first frame.
    bool remember_height { false };
    bool always_on_top { false };
    bool visible_on_all_workspaces { false };
    // Kept out of the task list and the pager both.
    bool skip_taskbar { false };
    bool devtools { false };
    // Runs at document start before the page's own scripts, after the bridge.
    std::optional<std::string> init_script;
};

struct TrayConfig {
    std::string id { "main" };
    Image icon;
    std::string tooltip;
    bool menu_on_left_click { true };
};

enum class WindowEventKind { Focused, Blurred, CloseRequested, Destroyed, Moved, Resized };
struct WindowEvent {
    WindowEventKind kind;
};

enum class MouseButton { Left, Right, Middle };
struct TrayEvent {
    enum class Kind { Click, DoubleClick, Enter, Leave };
    Kind kind { Kind::Click };
    MouseButton button { MouseButton::Left };
    bool button_up { true };
};

// One call from a page.
using Reply = std::expected<Json, std::string>;
using Responder = std::function<void(Reply)>;

struct BytesPayload {
    std::vector<std::uint8_t> bytes;
};
using Payload = std::variant<Json, BytesPayload>;

struct Invocation {
    std::string name;
    Payload payload;
    std::string window_label;
    // Answers the page; call exactly once, from any thread.
    Responder respond;
};

struct Asset {
    std::string bytes;
    std::string mime_type;
    std::optional<std::string> content_security_policy;
};

}
