#include "runtime/task_pool.h"

#include <algorithm>
#include <pthread.h>

namespace runtime {

TaskPool::TaskPool(unsigned workers)
{
    for (unsigned i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { work(); });
}

TaskPool::~TaskPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_ready.notify_all();
}

unsigned TaskPool::default_workers()
{
    return std::max(4u, std::thread::hardware_concurrency());
}

void TaskPool::spawn(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(task));
    }
    m_ready.notify_one();
}

void TaskPool::work()
{
    pthread_setname_np(pthread_self(), "tallomer-task");
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [&] { return m_closing || !m_queue.empty(); });
            if (m_closing && m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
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
