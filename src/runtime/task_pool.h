#pragma once
// Worker threads for commands that run as tasks. Tasks run side by side and
// must not throw; a task that blocks occupies one worker, so long-lived loops
// get their own thread through spawn_thread instead.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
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
    // Shared with the workers: a task may drop the last owner of the pool
    // itself, and its worker must still find the queue afterwards.
    struct State {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> queue;
        bool closing { false };
    };
    static void work(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state { std::make_shared<State>() };
    std::vector<std::thread> m_workers;
};

// Starts a detached, named thread for a loop that lives until it returns or the
// process exits.
void spawn_thread(std::string name, std::function<void()> body);

}
