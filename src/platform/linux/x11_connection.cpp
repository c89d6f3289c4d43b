#include "platform/linux/x11_connection.h"

#include "net/utf8.h"

#include <fstream>
#include <mutex>
#include <set>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform::linux_desktop::x11 {

namespace {

std::mutex g_connections_mutex;
std::set<Display*> g_connections;
XErrorHandler g_previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event)
{
    {
        std::lock_guard lock(g_connections_mutex);
        if (g_connections.contains(display))
            return 0;
    }
    return g_previous_handler ? g_previous_handler(display, event) : 0;
}

void install_error_handler()
{
    static std::once_flag once;
    std::call_once(once, [] { g_previous_handler = XSetErrorHandler(on_x_error); });
}

struct XFreeDeleter {
    void operator()(void* data) const
    {
        if (data)
            XFree(data);
    }
};

struct Property {
    Atom type { None };
    int format { 0 };
    unsigned long count { 0 };
    std::unique_ptr<unsigned char, XFreeDeleter> data;
};

// Longest property read, in 32-bit units: far beyond any window list or title.
constexpr long MAX_PROPERTY_LENGTH = 1 << 20;

std::optional<Property> read_property(Display* display, Window window, const char* name, Atom wanted_type)
{
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None)
        return std::nullopt;
    Property property;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, atom, 0, MAX_PROPERTY_LENGTH, False, wanted_type,
        &property.type, &format, &count, &remaining, &data);
    property.data.reset(data);
    if (status != Success || property.type == None || (wanted_type != AnyPropertyType && property.type != wanted_type))
        return std::nullopt;
    property.format = format;
    property.count = count;
    return property;
}

std::string latin1_to_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

std::optional<std::string> legacy_name(Display* display, Window window)
{
    XTextProperty text {};
    if (!XGetWMName(display, window, &text) || !text.value)
        return std::nullopt;
    std::unique_ptr<unsigned char, XFreeDeleter> owned(text.value);
    const std::string_view bytes(reinterpret_cast<const char*>(text.value), text.nitems);
    if (text.encoding == XA_STRING)
        return latin1_to_utf8(bytes);
    const Atom compound = XInternAtom(display, "COMPOUND_TEXT", True);
    if (compound != None && text.encoding == compound) {
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && list) {
            std::string joined;
            for (int i = 0; i < count; ++i)
                joined += list[i];
            XFreeStringList(list);
            return net::utf8_lossy(joined);
        }
    }
    return net::utf8_lossy(bytes);
}

}

std::expected<std::unique_ptr<Connection>, std::string> Connection::open(const std::optional<std::string>& display_name)
{
    install_error_handler();
    Display* display = XOpenDisplay(display_name ? display_name->c_str() : nullptr);
    if (!display) {
        const char* name = display_name ? display_name->c_str() : std::getenv("DISPLAY");
        return std::unexpected(std::string("cannot open X display \"") + (name ? name : "") + "\"");
    }
    {
        std::lock_guard lock(g_connections_mutex);
        g_connections.insert(display);
    }
    return std::unique_ptr<Connection>(new Connection(display));
}

Connection::Connection(_XDisplay* display)
    : m_display(display)
{
}

Connection::~Connection()
{
    XCloseDisplay(m_display);
    std::lock_guard lock(g_connections_mutex);
    g_connections.erase(m_display);
}

WindowId Connection::root() const
{
    return DefaultRootWindow(m_display);
}

std::optional<WindowId> Connection::window_property(WindowId window, const char* property) const
{
    auto list = window_list_property(window, property);
    if (!list || list->empty())
        return std::nullopt;
    return list->front();
}

std::optional<std::vector<WindowId>> Connection::window_list_property(WindowId window, const char* property) const
{
    auto read = read_property(m_display, window, property, XA_WINDOW);
    if (!read || read->format != 32)
        return std::nullopt;
    // Xlib hands 32-bit items back as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(read->data.get());
    return std::vector<WindowId>(items, items + read->count);
}

std::optional<std::uint32_t> Connection::cardinal_property(WindowId window, const char* property) const
{
    auto read = read_property(m_display, window, property, XA_CARDINAL);
    if (!read || read->format != 32 || read->count == 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(*reinterpret_cast<const unsigned long*>(read->data.get()));
}

std::vector<std::string> Connection::atom_names_property(WindowId window, const char* property) const
{
    std::vector<std::string> names;
    auto read = read_property(m_display, window, property, XA_ATOM);
    if (!read || read->format != 32)
        return names;
    const auto* atoms = reinterpret_cast<const unsigned long*>(read->data.get());
    for (unsigned long i = 0; i < read->count; ++i) {
        std::unique_ptr<char, XFreeDeleter> name(XGetAtomName(m_display, atoms[i]));
        if (name)
            names.emplace_back(name.get());
    }
    return names;
}

std::optional<std::string> Connection::window_name(WindowId window) const
{
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", True);
    if (utf8 != None) {
        if (auto read = read_property(m_display, window, "_NET_WM_NAME", utf8); read && read->format == 8)
            return net::utf8_lossy(std::string_view(reinterpret_cast<const char*>(read->data.get()), read->count));
    }
    return legacy_name(m_display, window);
}

std::optional<std::string> Connection::window_class(WindowId window) const
{
    XClassHint hint {};
    if (!XGetClassHint(m_display, window, &hint))
        return std::nullopt;
    std::unique_ptr<char, XFreeDeleter> instance(hint.res_name);
    std::unique_ptr<char, XFreeDeleter> klass(hint.res_class);
    if (!klass || !*klass)
        return std::nullopt;
    return net::utf8_lossy(klass.get());
}

bool Connection::viewable(WindowId window) const
{
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return false;
    return attributes.map_state == IsViewable;
}

std::optional<std::string> proc_command_name(std::int32_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(in, name) || name.empty())
        return std::nullopt;
    return net::utf8_lossy(name);
}

}
