/*
 * Keeps one day's tally of sessions and seconds in a JSON file that two sides write: credit_ledger
 * adds a session, page_write_ledger stores the page's own copy. Each read and the write that
 * follows it run under db::kv::file_lock, and a page write is merged so that it cannot lower the
 * counts of the same day. Between hold_page_ledger_writes and release_page_ledger_writes, page
 * writes are queued in memory, then replayed in order. Where both locks are needed, ledger_writes
 * is taken before the file lock; the reverse order could deadlock.
 */
#include "timer/ledger_credit.h"

#include "db/kv.h"
#include "runtime/log.h"
#include "timer/session_state.h"

#include <limits>
#include <mutex>
#include <utility>

namespace timer {

namespace {

constexpr const char* TARGET = "timer::ledger";

// An integer that fits a signed 64-bit value; 0 for anything else.
std::int64_t count_of(const host::Json& record, const char* key)
{
    if (!record.contains(key))
        return 0;
    const auto& value = record[key];
    // Tested first because is_number_integer is also true for unsigned values, and one above the
    // signed maximum must give 0, not wrap to a negative.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(u)
                                                                                         : 0;
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return 0;
}

// Saturates instead of overflowing: a ledger stuck at the largest value beats undefined behaviour.
std::int64_t add(std::int64_t a, std::uint64_t b)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // Must come before the cast below, which would turn a larger value negative.
    if (b > static_cast<std::uint64_t>(max))
        return max;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, static_cast<std::int64_t>(b), &sum))
        return max;
    return sum;
}

// The text as a day's record: an object whose "date" is text; none otherwise.
std::optional<host::Json> dated_record(const std::string& text)
{
    auto record = host::Json::parse(text, nullptr, false);
    if (record.is_discarded() || !record.is_object() || !record.contains("date") || !record["date"].is_string())
        return std::nullopt;
    return record;
}

// The record's day when it is written YYYY-MM-DD, which orders as text the way the days do.
std::optional<std::string> day_of(const host::Json& record)
{
    // get_ref throws when the type differs, so the record must already have passed dated_record.
    const auto& day = record["date"].get_ref<const std::string&>();
    if (day.size() != 10 || day[4] != '-' || day[7] != '-')
        return std::nullopt;
    for (std::size_t i : { 0, 1, 2, 3, 5, 6, 8, 9 })
        if (day[i] < '0' || day[i] > '9')
            return std::nullopt;
    return day;
}

// Whether `next` is of an earlier day than `kept`, which is not a day still to come.
bool of_an_earlier_day(const host::Json& next, const host::Json& kept, const std::string& today)
{
    const auto new_day = day_of(next);
    const auto old_day = day_of(kept);
    // A date in another form never counts as earlier. A kept day after today, as a clock set back
    // would leave, does not block the new record either.
    return new_day && old_day && *new_day < *old_day && *old_day <= today;
}

}

std::string credited_ledger(const std::optional<std::string>& stored, const std::string& today, std::uint64_t seconds)
{
    // Counts start from zero when the stored text is absent, not a dated record or of another day.
    // With 2 sessions and 600 seconds stored for today, a credit of 300 gives 3 and 900.
    std::int64_t total = 0;
    std::int64_t sessions = 0;
    if (const auto record = stored ? dated_record(*stored) : std::nullopt;
        record && (*record)["date"].get<std::string>() == today) {
        total = count_of(*record, "totalSec");
        sessions = count_of(*record, "sessions");
    }
    host::Json next = host::Json::object();
    next["date"] = today;
    next["sessions"] = add(sessions, 1);
    next["totalSec"] = add(total, seconds);
    return next.dump();
}

bool already_counted(const std::optional<std::string>& stored, const std::optional<std::string>& session_id)
{
    // Without a stored ledger or a session id nothing can match, so the caller goes on to credit.
    if (!stored || !session_id)
        return false;
    const auto record = host::Json::parse(*stored, nullptr, false);
    if (record.is_discarded() || !record.is_object() || !record.contains(LEDGER_SESSION_MARK))
        return false;
    const auto& mark = record[LEDGER_SESSION_MARK];
    return mark.is_string() && mark.get<std::string>() == *session_id;
}

std::expected<Credit, std::string> credit_ledger_file(const std::filesystem::path& data_dir, const std::string& today,
    std::uint64_t seconds, const std::optional<std::string>& session_id)
{
    const auto path = data_dir / LEDGER_FILE;
    // The same lock as kv_write: a page write cannot slip in between this read and write.
    std::lock_guard lock(db::kv::file_lock());
    const auto stored = db::kv::read_text_file(path);
    if (already_counted(stored, session_id))
        return Credit::AlreadyCounted;
    if (auto written = db::kv::write_file_atomically(path, credited_ledger(stored, today, seconds)); !written)
        return std::unexpected(written.error());
    return Credit::Credited;
}

std::string merged_ledger(
    const std::optional<std::string>& stored, const std::string& incoming, const std::string& today)
{
    if (!stored)
        return incoming;
    auto next = dated_record(incoming);
    const auto kept = dated_record(*stored);
    if (!next || !kept)
        return incoming;
    // The stored text wins whole: a page still holding yesterday's record must not wipe out
    // today's tally.
    if (of_an_earlier_day(*next, *kept, today))
        return *stored;
    if ((*next)["date"] != (*kept)["date"])
        return incoming;
    // Each count keeps the larger side: stored 3 sessions and 900 seconds against incoming 2 and
    // 1000 gives 3 and 1000. When nothing is raised, the incoming text is returned byte for byte.
    bool raised = false;
    for (const char* key : { "sessions", "totalSec" }) {
        const auto have = count_of(*kept, key);
        if (have > count_of(*next, key)) {
            (*next)[key] = have;
            raised = true;
        }
    }
    return raised ? next->dump() : incoming;
}

std::expected<void, std::string> write_ledger_file(
    const std::filesystem::path& data_dir, const std::string& incoming, const std::string& today)
{
    auto path = db::kv::kv_path(data_dir, LEDGER_KEY);
    if (!path)
        return std::unexpected(path.error());
    std::lock_guard lock(db::kv::file_lock());
    return db::kv::write_file_atomically(*path, merged_ledger(db::kv::read_text_file(*path), incoming, today));
}

std::expected<void, std::string> page_write_ledger(const host::AppHandle& app, const std::string& incoming)
{
    auto dir = app->app_data_dir();
    if (!dir)
        return std::unexpected(dir.error());
    // Kept across the write, so that no write slips in behind a release that is merging.
    std::optional<runtime::Guarded<HeldLedgerWrites>::Lock> held;
    // With no SessionState or a failed lock, held stays empty and the write goes straight to the
    // file.
    if (auto sessions = app->try_state<SessionState>())
        if (auto lock = sessions->ledger_writes.lock())
            held.emplace(std::move(*lock));
    // Success is reported before anything reaches the disk; a failure at release is only logged.
    if (held && (*held)->holding) {
        (*held)->writes.push_back(incoming);
        return {};
    }
    return write_ledger_file(*dir, incoming, app->clock().local_date());
}

// Affects page writes alone: credit_ledger does not look at the flag, so it can update the file
// while they wait.
void hold_page_ledger_writes(const host::AppHandle& app)
{
    if (auto sessions = app->try_state<SessionState>())
        if (auto held = sessions->ledger_writes.lock())
            (*held)->holding = true;
}

void release_page_ledger_writes(const host::AppHandle& app)
{
    auto sessions = app->try_state<SessionState>();
    if (!sessions)
        return;
    auto held = sessions->ledger_writes.lock();
    if (!held)
        return;
    (*held)->holding = false;
    // The lock stays held through the loop below, so a new page write waits for the queued ones
    // and cannot be overwritten by an older one.
    const auto writes = std::exchange((*held)->writes, {});
    if (writes.empty())
        return;
    auto dir = app->app_data_dir();
    for (const auto& incoming : writes) {
        // The date is read at release, not when the page wrote, and each write merges with what
        // the one before left. One failure does not stop the rest.
        auto written = dir ? write_ledger_file(*dir, incoming, app->clock().local_date())
                           : std::expected<void, std::string>(std::unexpected(dir.error()));
        if (!written)
            runtime::log::warn(TARGET, "The page's ledger write held over the quit is lost: " + written.error());
    }
}

std::expected<Credit, std::string> credit_ledger(
    const host::AppHandle& app, std::uint64_t seconds, const std::optional<std::string>& session_id)
{
    auto dir = app->app_data_dir();
    if (!dir)
        return std::unexpected(dir.error());
    return credit_ledger_file(*dir, app->clock().local_date(), seconds, session_id);
}

}
