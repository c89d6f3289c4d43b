#include "runtime/task_pool.h"

#include <algorithm>
#include <pthread.h>

namespace runtime {

TaskPool::TaskPool(unsigned workers)
{
    for (unsigned i = 0; i < workers; ++i)
        m_workers.emplace_back(work, m_state);
}

TaskPool::~TaskPool()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closing = true;
    }
    m_state->ready.notify_all();
    for (auto& worker : m_workers) {
        // A worker cannot wait for itself: when the last owner goes away inside
        // one of its tasks, that worker finishes on its own.
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
}

unsigned TaskPool::default_workers()
{
    return std::max(4u, std::thread::hardware_concurrency());
}

void TaskPool::spawn(std::function<void()> task)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->queue.push_back(std::move(task));
    }
    m_state->ready.notify_one();
}

void TaskPool::work(std::shared_ptr<State> state)
{
    pthread_setname_np(pthread_self(), "tallomer-task");
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            state->ready.wait(lock, [&] { return state->closing || !state->queue.empty(); });
            if (state->closing && state->queue.empty())
                return;
            task = std::move(state->queue.front());
            state->queue.pop_front();
        }
        task();
    }
}

void spawn_thread(std::string name, std::function<void()> body)
{
    std::thread thread([name = std::move(name), body = std::move(body)] {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        body();
    });
    thread.detach();
}

}
