// The framework's own commands ("plugin:app|…", "plugin:window|…", …) that the host answers itself.

#include "host/app.h"

#include "host/args.h"
#include "platform/platform.h"

#include <array>
#include <cmath>

namespace host {

namespace {

Json size_json(PhysicalSize s)
{
    return Json { { "width", s.width }, { "height", s.height } };
}
Json position_json(PhysicalPosition p)
{
    return Json { { "x", p.x }, { "y", p.y } };
}

Json monitor_json(const std::optional<Monitor>& m)
{
    // Having no monitor is a successful answer, null, and is distinct from the error to_reply()
    // passes on when the window could not be asked.
    if (!m)
        return nullptr;
    return Json {
        { "name", m->name },
        { "size", size_json(m->size) },
        { "position", position_json(m->position) },
        { "scaleFactor", m->scale_factor },
        { "workArea",
            Json { { "position", position_json(m->work_area_position) }, { "size", size_json(m->work_area_size) } } },
    };
}

// Splits failure from value: an error is passed on with its text unchanged, and `convert` runs
// only when there is a value to turn into JSON.
template<typename T> Reply to_reply(const Result<T>& r, auto convert)
{
    if (!r)
        return std::unexpected(r.error());
    return convert(*r);
}

Reply to_reply(const Status& s)
{
    if (!s)
        return std::unexpected(s.error());
    // A command that succeeds with nothing to say answers null.
    return Json(nullptr);
}

// X11 keeps window sizes and positions in 16 bits; anything past that, or not
// finite, is a fault of the caller and is refused rather than clamped.
constexpr double WINDOW_SIZE_MIN = 1;
constexpr double WINDOW_SIZE_MAX = 32767;
constexpr double WINDOW_POSITION_MIN = -32768;
constexpr double WINDOW_POSITION_MAX = 32767;

// Holds width and height or x and y, depending on the caller. Whole numbers within the limits
// above fit a double exactly, so casting physical ones back to integers loses nothing.
struct Geometry {
    bool physical { false };
    double first { 0 };
    double second { 0 };
};

// The two coordinates `names` of a window command, nested under `key` or given
// as the arguments themselves. Physical ones are whole numbers; both must lie
// within [low, high].
Result<Geometry> read_geometry(const Json& args, const std::string& command, const std::string& key,
    std::array<const char*, 2> names, double low, double high)
{
    auto nested = args.find(key);
    // Accepts both shapes: {"size":{"width":800,"height":600}} and {"width":800,"height":600} give
    // the same result. If the key is present its value is used, even when it is no object, and the
    // check below refuses it.
    const Payload geometry = nested != args.end() ? *nested : args;
    const Json& object = std::get<Json>(geometry);
    const Args read(geometry, command);
    if (!object.is_object())
        return std::unexpected(read.wrap(key, "invalid type: " + describe_json_value(object) + ", expected a map"));
    auto kind = read.optional_text("type");
    if (!kind)
        return std::unexpected(kind.error());
    // Only the exact text "Physical" selects physical units; a missing type counts as Logical.
    Geometry out { kind->value_or("Logical") == "Physical" };
    for (int i = 0; i < 2; ++i) {
        double& value = i == 0 ? out.first : out.second;
        if (out.physical) {
            auto whole = read.integer(names[i]);
            if (!whole)
                return std::unexpected(whole.error());
            value = double(*whole);
        } else {
            auto number = read.number(names[i]);
            if (!number)
                return std::unexpected(number.error());
            value = *number;
        }
        // The finite test is needed for NaN, which compares false against both limits and would
        // slip through. The limits themselves are allowed: a width of 1 or 32767 passes, while 0,
        // 0.5 and 32768 are refused.
        if (!std::isfinite(value) || value < low || value > high)
            return std::unexpected(read.wrap(names[i],
                "invalid value: " + describe_json_value(object[names[i]]) + ", expected a number from "
                    + std::to_string(std::int64_t(low)) + " to " + std::to_string(std::int64_t(high))));
    }
    return out;
}

Result<Size> read_size(const Json& args)
{
    auto size = read_geometry(args, "set_size", "size", { "width", "height" }, WINDOW_SIZE_MIN, WINDOW_SIZE_MAX);
    if (!size)
        return std::unexpected(size.error());
    if (size->physical)
        return PhysicalSize { std::int64_t(size->first), std::int64_t(size->second) };
    // Logical values keep their fractions; scaling and rounding are left to the window.
    return LogicalSize { size->first, size->second };
}

Result<Position> read_position(const Json& args)
{
    auto position
        = read_geometry(args, "set_position", "position", { "x", "y" }, WINDOW_POSITION_MIN, WINDOW_POSITION_MAX);
    if (!position)
        return std::unexpected(position.error());
    if (position->physical)
        return PhysicalPosition { std::int64_t(position->first), std::int64_t(position->second) };
    return LogicalPosition { position->first, position->second };
}

}

Reply App::call_framework(const std::string& label, const std::string& name, const Json& args)
{
    // Expects a name that starts with "plugin:", which is 7 characters long. In
    // "plugin:window|set_size" the bar is at 13, so the service is the 6 characters "window" and
    // the command is "set_size". Without a bar, npos + 1 wraps to 0 and the command becomes the
    // whole name, which matches no command below and ends in an error.
    const auto bar = name.find('|');
    const std::string service = name.substr(7, bar - 7);
    const std::string command = name.substr(bar + 1);
    const auto& identity = m_context.settings->identity;

    if (service == "app") {
        if (command == "version")
            return identity.version;
        if (command == "name")
            return identity.product_name;
        if (command == "identifier")
            return identity.identifier;
    } else if (service == "event") {
        if (command == "listen") {
            // The lock keeps two concurrent calls from getting the same id. Nothing else is stored
            // here: the arguments are not read, and unlisten answers null without looking at its
            // id.
            std::lock_guard lock(m_mutex);
            return m_next_listener_id++;
        }
        if (command == "unlisten")
            return nullptr;
        if (command == "emit" || command == "emit_to") {
            // contains() must come first: `args` is const, and operator[] on a const JSON object
            // requires the key to exist.
            if (!args.contains("event") || !args["event"].is_string())
                return std::unexpected("invalid args `event` for command `" + command + "`: expected a string");
            // An event sent without a payload carries null.
            const Json payload = args.value("payload", Json(nullptr));
            if (command == "emit_to" && args.contains("target") && args["target"].is_string())
                emit_to(args["target"].get<std::string>(), args["event"].get<std::string>(), payload);
            else
                emit(args["event"].get<std::string>(), payload);
            return nullptr;
        }
    } else if (service == "window") {
        // The target is the window named by `label`; the arguments cannot pick another one.
        if (auto target = window(label))
            return call_window(*target, command, args);
        return std::unexpected("window not found");
    } else if (service == "shell" && command == "open") {
        const Payload payload(args);
        auto path = Args(payload, command).text("path");
        if (!path)
            return std::unexpected(path.error());
        const std::string& url = *path;
        // Checked before the desktop is looked for, so an address that is not allowed gets the
        // same answer whether or not there is a desktop, and never reaches open_url().
        if (!shell_may_open(*m_context.settings, url))
            return std::unexpected("Not allowed to open url " + url);
        if (!m_platform || !m_platform->desktop)
            return std::unexpected("no desktop to open addresses with");
        return to_reply(m_platform->desktop->open_url(url));
    } else if (service == "process") {
        if (command == "exit") {
            const Payload payload(args);
            const Args read(payload, command);
            auto code = read.optional_integer("code");
            if (!code)
                return std::unexpected(code.error());
            // A missing code means 0. The range is tested on the 64-bit value, before the cast to
            // int: 4294967296 would otherwise be cut down to 0 and look like a normal exit.
            const std::int64_t value = code->value_or(0);
            if (value < INT32_MIN || value > INT32_MAX)
                return std::unexpected(
                    read.wrap("code", "invalid value: integer `" + std::to_string(value) + "`, expected an i32"));
            exit(int(value));
            return nullptr;
        }
        if (command == "restart") {
            restart();
            return nullptr;
        }
    } else if (service == "notification" && m_platform && m_platform->notification_permission) {
        if (command == "is_permission_granted") {
            auto granted = m_platform->notification_permission->granted();
            // Tests whether there is an answer, not what it is: a refusal gives false, and null is
            // kept for a permission that has no answer yet.
            return granted ? Json(*granted) : Json(nullptr);
        }
        if (command == "request_permission")
            return m_platform->notification_permission->request();
    }
    // Reached by an unknown service, by an unknown command of a known one, and by notification
    // commands when the platform offers no permission interface. Window commands have already
    // returned by now.
    return std::unexpected("Command " + name + " is not supported by this host");
}

// Translates a command name into one call on the window and its result into a reply. Only set_size
// and set_position read `args`. The list is also the limit of what a command can do here: hide()
// and destroy(), for example, exist on the window but have no name below, so asking for them ends
// in the error at the bottom.
Reply App::call_window(Window& w, const std::string& command, const Json& args)
{
    if (command == "is_minimized")
        return to_reply(w.is_minimized(), [](bool b) { return Json(b); });
    if (command == "is_visible")
        return to_reply(w.is_visible(), [](bool b) { return Json(b); });
    if (command == "is_focused")
        return to_reply(w.is_focused(), [](bool b) { return Json(b); });
    if (command == "outer_size")
        return to_reply(w.outer_size(), size_json);
    if (command == "inner_size")
        return to_reply(w.inner_size(), size_json);
    if (command == "outer_position")
        return to_reply(w.outer_position(), position_json);
    if (command == "scale_factor")
        return to_reply(w.scale_factor(), [](double f) { return Json(f); });
    if (command == "current_monitor")
        return to_reply(w.current_monitor(), monitor_json);
    if (command == "primary_monitor")
        return to_reply(w.primary_monitor(), monitor_json);
    if (command == "show")
        return to_reply(w.show());
    if (command == "set_focus")
        return to_reply(w.set_focus());
    if (command == "set_size") {
        auto size = read_size(args);
        // Arguments that fail to read leave the window untouched. The error is wrapped in Reply
        // because both branches of the conditional need a common type.
        return size ? to_reply(w.set_size(*size)) : Reply(std::unexpected(size.error()));
    }
    if (command == "set_position") {
        auto position = read_position(args);
        return position ? to_reply(w.set_position(*position)) : Reply(std::unexpected(position.error()));
    }
    // The prefix was cut off before this call, so it is put back to show the caller the full name.
    return std::unexpected("Command plugin:window|" + command + " is not supported by this host");
}

}
