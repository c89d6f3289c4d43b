#pragma once
// Crediting a session that ends at quit to the day's ledger, the record the web
// interface mirrors into the key-value file "kv-daily_ledger.json": the web
// interface may no longer get to count that last session itself. The page's
// own writes of that file go through here too, so that a view of the day it
// took before the credit cannot wipe the credit out.

#include "host/app.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace timer {

inline constexpr const char* LEDGER_KEY = "daily_ledger";
inline constexpr const char* LEDGER_FILE = "kv-daily_ledger.json";

// The record after crediting `seconds` and one session on `today` ("YYYY-MM-DD")
// to the stored text: counted on when it is today's record, started afresh
// otherwise (another day, no file, not JSON). Compact, keys "date",
// "sessions", "totalSec" in that order.
std::string credited_ledger(const std::optional<std::string>& stored, const std::string& today, std::uint64_t seconds);

// The key under which the web interface's credits name the session they counted.
inline constexpr const char* LEDGER_SESSION_MARK = "lastSessionId";

// Whether the stored record says the web interface has already counted
// `session_id` (it may hear the service's stop at quit and count it itself).
bool already_counted(const std::optional<std::string>& stored, const std::optional<std::string>& session_id);

enum class Credit { Credited, AlreadyCounted };

// Reads, credits and replaces the file in `data_dir` under the key-value
// files' lock, through a temporary file and a rename; nothing is written when
// the web interface has already counted `session_id`. The directory is not
// created. Fails with the file system's error text.
std::expected<Credit, std::string> credit_ledger_file(const std::filesystem::path& data_dir, const std::string& today,
    std::uint64_t seconds, const std::optional<std::string>& session_id = std::nullopt);

// The text to store when the page writes `incoming` over `stored`, `today`
// being the local day ("YYYY-MM-DD"). Within one day the record only grows, so
// a record of the stored day that counts fewer sessions or seconds is a view
// taken before a later credit (the quit credit, or a page write that
// overtook it): it keeps its own keys but takes the stored counts where they
// are higher. A record of an earlier day than the stored one comes from a
// page still on that day (a window left open over midnight) and leaves the
// stored record as it is, unless the stored day is still to come (a clock
// that ran ahead). Any other text (a later day, not a record, the empty text
// of a sign-out) is stored as given.
std::string merged_ledger(
    const std::optional<std::string>& stored, const std::string& incoming, const std::string& today);

// The page's write of the ledger file in `data_dir`, merged as above under the
// key-value files' lock. Fails as db::kv::kv_write does.
std::expected<void, std::string> write_ledger_file(
    const std::filesystem::path& data_dir, const std::string& incoming, const std::string& today);

// The page's write of the ledger through the app: merged into the file as
// write_ledger_file does, or set aside while the quit clean-up holds the file.
std::expected<void, std::string> page_write_ledger(const host::AppHandle& app, const std::string& incoming);

// While the quit clean-up stops a session and credits it, the ledger file is
// its own. A page write meanwhile may already count that session (a raise to
// the service's day figure, which holds the session once the service has the
// stop, or the page's credit of the stop it heard on its socket), and the
// credit would then count it a second time. The writes wait and are merged
// after the credit, where they can raise a count to theirs but never add to it.
void hold_page_ledger_writes(const host::AppHandle& app);
// Merges the writes set aside, in order, and lets the next ones through.
void release_page_ledger_writes(const host::AppHandle& app);

// The same in the application data directory, for the user's local day now.
std::expected<Credit, std::string> credit_ledger(
    const host::AppHandle& app, std::uint64_t seconds, const std::optional<std::string>& session_id = std::nullopt);

}
