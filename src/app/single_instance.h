#pragma once
// One running copy per data folder. The first copy holds an exclusive lock on a
// file in the data folder for its whole run and listens on a private socket
// beside it; a later copy finds the lock taken, asks the first one to raise its
// main window and leaves. A first copy that is quitting answers so instead, and
// the later copy waits (bounded) for it to let go of the folder and starts.

#include "runtime/unique_fd.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace app::single_instance {

inline constexpr std::string_view LOCK_FILE = "tallomer.lock";
// Private to the user (0700); holds the socket (0600).
inline constexpr std::string_view CHANNEL_DIR = "instance";
inline constexpr std::string_view SOCKET_FILE = "raise.sock";
// The only message the socket accepts, and the two answers to it.
inline constexpr std::string_view RAISE_MESSAGE = "raise";
inline constexpr std::string_view RAISED_ANSWER = "raised";
inline constexpr std::string_view QUITTING_ANSWER = "quitting";
// How long a launch waits for a quitting copy: its clean-up ends within about
// ten seconds (the timer stop's 6 s request limit, then the 2.5 s farewell).
inline constexpr std::chrono::seconds QUITTING_WAIT { 20 };

enum class RaiseAnswer { Raised, Quitting };

// The exclusive lock on the data folder; released when destroyed (or by the
// process ending, however it ends).
class DataDirLock {
public:
    DataDirLock(DataDirLock&&) noexcept = default;
    DataDirLock& operator=(DataDirLock&&) noexcept = default;

    // Creates the data folder when missing and takes the lock. None: another
    // process holds it. An error when the folder or the file cannot be used.
    static std::expected<std::optional<DataDirLock>, std::string> try_acquire(const std::filesystem::path& data_dir);
    // The same, trying again until the lock is free or `limit` has passed.
    static std::expected<std::optional<DataDirLock>, std::string> acquire_within(
        const std::filesystem::path& data_dir, std::chrono::milliseconds limit);

private:
    explicit DataDirLock(std::unique_ptr<runtime::UniqueFd> fd);
    std::unique_ptr<runtime::UniqueFd> m_fd;
};

// Accepts connections on the data folder's socket on a thread of its own and
// calls `on_raise` for each that sends exactly RAISE_MESSAGE, answering
// RAISED_ANSWER; while `quitting` says so it answers QUITTING_ANSWER instead
// and raises nothing. Anything else is dropped. Take the lock first: a socket
// left by an earlier run is replaced.
class RaiseListener {
public:
    static std::expected<std::unique_ptr<RaiseListener>, std::string> start(
        const std::filesystem::path& data_dir, std::function<void()> on_raise, std::function<bool()> quitting = {});
    ~RaiseListener();
    RaiseListener(const RaiseListener&) = delete;
    RaiseListener& operator=(const RaiseListener&) = delete;

private:
    RaiseListener(std::unique_ptr<runtime::UniqueFd> dir_fd, std::unique_ptr<runtime::UniqueFd> listen_fd,
        std::unique_ptr<runtime::UniqueFd> wake_fd, std::function<void()> on_raise, std::function<bool()> quitting);
    void serve();

    // The channel folder, held open: the socket is reached through it.
    std::unique_ptr<runtime::UniqueFd> m_dir_fd;
    std::unique_ptr<runtime::UniqueFd> m_listen_fd;
    std::unique_ptr<runtime::UniqueFd> m_wake_fd;
    std::function<void()> m_on_raise;
    std::function<bool()> m_quitting;
    std::thread m_thread;
};

// Asks the copy that holds the data folder's lock to raise its main window;
// answers whether it did or is quitting (a copy that answers nothing raised).
std::expected<RaiseAnswer, std::string> ask_running_copy_to_raise(const std::filesystem::path& data_dir);

}
