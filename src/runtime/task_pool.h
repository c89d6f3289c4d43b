#pragma once
// Worker threads for commands that run as tasks. Tasks run side by side and
// must not throw. A task that blocks (a slow request) holds its thread, so the
// pool starts another one for the next task rather than queueing it behind,
// up to a bound; threads beyond the core retire after a spell without work.
// Long-lived loops get their own thread through spawn_thread instead.

#include "runtime/clock.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace runtime {

// Enough for every request the pages may have in flight at once, each bounded
// by its own time limit, while still stopping a runaway from exhausting threads.
inline constexpr unsigned MOST_TASK_THREADS = 256;
inline constexpr Millis TASK_THREAD_IDLE_LIMIT { std::chrono::seconds { 60 } };

struct TaskPoolLimits {
    // Threads kept while idle.
    unsigned core { 4 };
    // Threads at most; tasks beyond them wait for one to come free.
    unsigned most { MOST_TASK_THREADS };
    // How long a thread beyond the core waits for work before it ends.
    Millis idle_limit { TASK_THREAD_IDLE_LIMIT };
};

class TaskPool {
public:
    explicit TaskPool(unsigned workers = default_workers());
    TaskPool(TaskPoolLimits limits, Clock& clock);
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    // Runs the queued tasks and waits for every thread but the caller's own.
    ~TaskPool();

    void spawn(std::function<void()> task);
    // Threads alive now, busy or idle.
    std::size_t threads() const;
    static unsigned default_workers();

private:
    // Shared with the threads: a task may drop the last owner of the pool
    // itself, and its thread must still find the queue afterwards.
    struct State;
    static void work(std::shared_ptr<State> state);
    static void start_thread(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
};

// Starts a detached, named thread for a loop that lives until it returns or the
// process exits.
void spawn_thread(std::string name, std::function<void()> body);

}
