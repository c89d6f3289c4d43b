#include "platform/linux/x11_connection.h"

#include "runtime/text.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <poll.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace platform::linux_desktop::x11 {

namespace {

// Longest property read, in 32-bit units: far beyond any window list or title.
constexpr std::uint32_t MAX_PROPERTY_LENGTH = 1 << 20;

// The screen-saver extension's request for the idle time and where its reply
// holds the milliseconds since the last input.
constexpr std::uint8_t SCREENSAVER_QUERY_INFO = 1;
constexpr std::size_t SCREENSAVER_IDLE_OFFSET = 16;

void free_reply(void* reply)
{
    std::free(reply);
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

}

std::vector<std::uint32_t> Property::items32() const
{
    std::vector<std::uint32_t> items;
    if (format != 32)
        return items;
    items.resize(bytes.size() / 4);
    std::memcpy(items.data(), bytes.data(), items.size() * 4);
    return items;
}

std::expected<std::unique_ptr<Connection>, std::string> Connection::open(const std::optional<std::string>& display_name)
{
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(display_name ? display_name->c_str() : nullptr, &screen_number);
    const auto refused = [&] {
        const char* name = display_name ? display_name->c_str() : std::getenv("DISPLAY");
        return std::unexpected(std::string("cannot open X display \"") + (name ? name : "") + "\"");
    };
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return refused();
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return refused();
    }
    return std::unique_ptr<Connection>(new Connection(connection, screens.data->root));
}

Connection::Connection(xcb_connection_t* connection, WindowId root)
    : m_connection(connection)
    , m_root(root)
{
}

Connection::~Connection()
{
    xcb_disconnect(m_connection);
}

bool Connection::broken() const
{
    return xcb_connection_has_error(m_connection) != 0;
}

std::unique_ptr<void, void (*)(void*)> Connection::wait(unsigned int sequence)
{
    std::unique_ptr<void, void (*)(void*)> none(nullptr, free_reply);
    if (xcb_flush(m_connection) <= 0) {
        m_missed = true;
        return none;
    }
    const int fd = xcb_get_file_descriptor(m_connection);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(m_connection, sequence, &reply, &error)) {
            std::free(error);
            return { reply, free_reply };
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            xcb_discard_reply(m_connection, sequence);
            m_missed = true;
            return none;
        }
        pollfd readable { fd, POLLIN, 0 };
        (void)::poll(&readable, 1, static_cast<int>(left.count()));
    }
}

Atom Connection::atom(const std::string& name)
{
    if (const auto known = m_atoms.find(name); known != m_atoms.end())
        return known->second;
    const auto cookie = xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
    const auto reply = wait(cookie.sequence);
    if (!reply)
        return 0;
    const Atom atom = static_cast<xcb_intern_atom_reply_t*>(reply.get())->atom;
    m_atoms.emplace(name, atom);
    return atom;
}

unsigned int Connection::request_property(WindowId window, Atom property, Atom type)
{
    return xcb_get_property(m_connection, 0, window, property, type, 0, MAX_PROPERTY_LENGTH).sequence;
}

unsigned int Connection::request_attributes(WindowId window)
{
    return xcb_get_window_attributes(m_connection, window).sequence;
}

std::optional<Property> Connection::property_reply(unsigned int sequence)
{
    const auto raw = wait(sequence);
    if (!raw)
        return std::nullopt;
    auto* reply = static_cast<xcb_get_property_reply_t*>(raw.get());
    if (reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    Property property;
    property.type = reply->type;
    property.format = reply->format;
    const auto length = xcb_get_property_value_length(reply);
    property.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)), static_cast<std::size_t>(length));
    return property;
}

std::optional<bool> Connection::viewable_reply(unsigned int sequence)
{
    const auto raw = wait(sequence);
    if (!raw)
        return std::nullopt;
    return static_cast<xcb_get_window_attributes_reply_t*>(raw.get())->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::expected<std::uint64_t, std::string> Connection::idle_milliseconds()
{
    if (!m_screensaver_opcode) {
        constexpr std::string_view NAME = "MIT-SCREEN-SAVER";
        const auto cookie = xcb_query_extension(m_connection, NAME.size(), NAME.data());
        const auto reply = wait(cookie.sequence);
        if (!reply)
            return std::unexpected(std::string("the X server did not tell the idle time"));
        const auto* extension = static_cast<xcb_query_extension_reply_t*>(reply.get());
        if (!extension->present)
            return std::unexpected(std::string("the X server has no MIT-SCREEN-SAVER extension"));
        m_screensaver_opcode = extension->major_opcode;
    }
    // The extension's QueryInfo request: opcodes, length (filled in by XCB), drawable.
    struct {
        std::uint8_t major;
        std::uint8_t minor;
        std::uint16_t length;
        std::uint32_t drawable;
    } request { *m_screensaver_opcode, SCREENSAVER_QUERY_INFO, 0, m_root };
    iovec parts[4] {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    const xcb_protocol_request_t shape { 2, nullptr, *m_screensaver_opcode, 0 };
    const unsigned int sequence = xcb_send_request(m_connection, XCB_REQUEST_CHECKED, parts + 2, &shape);
    if (sequence == 0)
        return std::unexpected(std::string("the X connection is lost"));
    const auto reply = wait(sequence);
    if (!reply)
        return std::unexpected(std::string("the X server did not tell the idle time"));
    std::uint32_t idle = 0;
    std::memcpy(&idle, static_cast<const char*>(reply.get()) + SCREENSAVER_IDLE_OFFSET, sizeof idle);
    return idle;
}

std::string decode_text(const Property& property, Atom compound_text)
{
    if (property.format != 8)
        return {};
    if (property.type == XCB_ATOM_STRING)
        return latin1_to_utf8(property.bytes);
    // Compound text without escape sequences is Latin-1 throughout.
    if (property.type == compound_text && property.bytes.find('\x1B') == std::string::npos)
        return latin1_to_utf8(property.bytes);
    return runtime::text::utf8_lossy(property.bytes);
}

std::optional<WmClass> parse_wm_class(const std::string& bytes)
{
    const auto end = bytes.find('\0');
    if (end == std::string::npos)
        return std::nullopt;
    WmClass wm_class;
    wm_class.instance = runtime::text::utf8_lossy(bytes.substr(0, end));
    std::string klass = bytes.substr(end + 1);
    if (const auto second = klass.find('\0'); second != std::string::npos)
        klass.resize(second);
    wm_class.klass = runtime::text::utf8_lossy(klass);
    if (wm_class.instance.empty() && wm_class.klass.empty())
        return std::nullopt;
    return wm_class;
}

// --- the shared connection ---

struct SharedDisplay::PendingOpen {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done { false };
    std::expected<std::unique_ptr<Connection>, std::string> result { std::unexpected(std::string()) };
};

SharedDisplay::SharedDisplay(std::optional<std::string> display_name, std::chrono::milliseconds limit)
    : m_display_name(std::move(display_name))
    , m_limit(limit)
{
}

SharedDisplay::~SharedDisplay() = default;

std::expected<void, std::string> SharedDisplay::with_connection(const std::function<void(Connection&)>& probe)
{
    const Deadline deadline = std::chrono::steady_clock::now() + m_limit;
    std::unique_lock lock(m_mutex, deadline);
    if (!lock.owns_lock())
        return std::unexpected(std::string("the X display is busy"));

    if (!m_connection) {
        // The set-up waits for the server without a limit of its own, so it
        // runs on a thread of its own that a stalled server may keep.
        if (!m_pending) {
            m_pending = std::make_shared<PendingOpen>();
            std::thread([pending = m_pending, name = m_display_name] {
                auto opened = Connection::open(name);
                std::lock_guard guard(pending->mutex);
                pending->result = std::move(opened);
                pending->done = true;
                pending->done_changed.notify_all();
            }).detach();
        }
        std::unique_lock pending_lock(m_pending->mutex);
        if (!m_pending->done_changed.wait_until(pending_lock, deadline, [&] { return m_pending->done; }))
            return std::unexpected(std::string("the X display did not answer"));
        auto opened = std::move(m_pending->result);
        pending_lock.unlock();
        m_pending.reset();
        if (!opened)
            return std::unexpected(opened.error());
        m_connection = std::move(*opened);
    }

    m_connection->set_deadline(deadline);
    probe(*m_connection);
    if (m_connection->broken())
        m_connection.reset();
    return {};
}

std::optional<std::string> proc_command_name(std::int32_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(in, name) || name.empty())
        return std::nullopt;
    return runtime::text::utf8_lossy(name);
}

}
