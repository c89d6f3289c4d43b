#pragma once
// Worker threads for commands that run as tasks. Tasks run side by side and
// must not throw; a task that blocks occupies one worker, so long-lived loops
// get their own thread through spawn_thread instead.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace runtime {

class TaskPool {
public:
    explicit TaskPool(unsigned workers = default_workers());
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    ~TaskPool();

    void spawn(std::function<void()> task);
    static unsigned default_workers();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
    bool m_closing { false };
    std::vector<std::jthread> m_workers;
};

// Starts a detached, named thread for a loop that lives until it returns or the
// process exits.
void spawn_thread(std::string name, std::function<void()> body);

}
