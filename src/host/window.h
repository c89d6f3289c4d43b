#pragma once

#include "host/types.h"

namespace host {

// A window with a web view. Backends make these; every method may be called
// from any thread: off the UI thread the call is carried out there and waited for.
class Window {
public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;

    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status set_focus() = 0;
    virtual Status unminimize() = 0;
    virtual Status destroy() = 0;
    virtual Status set_icon(const Image& icon) = 0;
    virtual Status set_size(const Size& size) = 0;
    virtual Status set_position(const Position& position) = 0;
    virtual Status set_visible_on_all_workspaces(bool on) = 0;
    // Marks the window as wanting the user's attention (the urgent kind) until it is focused.
    virtual Status request_attention() = 0;

    virtual Result<bool> is_minimized() const = 0;
    virtual Result<bool> is_visible() const = 0;
    virtual Result<bool> is_focused() const = 0;
    virtual Result<PhysicalSize> outer_size() const = 0;
    virtual Result<PhysicalSize> inner_size() const = 0;
    virtual Result<PhysicalPosition> outer_position() const = 0;
    virtual Result<double> scale_factor() const = 0;
    virtual Result<std::optional<Monitor>> current_monitor() const = 0;
    virtual Result<std::optional<Monitor>> primary_monitor() const = 0;

    // Runs a script in the window's top frame; fire and forget.
    virtual void eval(std::string script) = 0;

    // Whether the window's page has finished loading since it was last asked for.
    virtual Result<bool> page_loaded() const = 0;
    // Asks for the window's page again, dropping a load still under way.
    virtual Status load_page_again() = 0;
};

// The tray icon. Same threading rule as Window.
class Tray {
public:
    virtual ~Tray() = default;
    virtual const std::string& id() const = 0;
    virtual Status set_menu(const Menu& menu) = 0;
    virtual Status set_title(const std::optional<std::string>& title) = 0;
    virtual Status set_tooltip(const std::optional<std::string>& tooltip) = 0;
    virtual Status set_show_menu_on_left_click(bool on) = 0;
    // Whether a tray host (a panel) holds the icon: without one its title shows nowhere.
    virtual bool hosted() const = 0;
};

}
