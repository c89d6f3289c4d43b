#include "runtime/task_pool.h"

#include "runtime/log.h"

#include <algorithm>
#include <pthread.h>
#include <system_error>

namespace runtime {

struct TaskPool::State {
    TaskPoolLimits limits;
    Clock* clock;
    std::mutex mutex;
    // Signalled whenever a thread ends.
    std::condition_variable ended;
    std::deque<std::function<void()>> queue;
    // One wake per thread waiting for work, the most recent last.
    std::vector<std::shared_ptr<Notify>> idle;
    unsigned threads { 0 };
    bool closing { false };
};

namespace {

// The pool whose thread this is, so that a pool dropped inside its own task
// does not wait for the thread running that task.
thread_local const void* current_pool = nullptr;

}

TaskPool::TaskPool(unsigned workers)
    : TaskPool(TaskPoolLimits { .core = workers, .most = std::max(workers, MOST_TASK_THREADS) }, system_clock())
{
}

TaskPool::TaskPool(TaskPoolLimits limits, Clock& clock)
    : m_state(std::make_shared<State>())
{
    limits.most = std::max({ limits.most, limits.core, 1u });
    m_state->limits = limits;
    m_state->clock = &clock;
    for (unsigned i = 0; i < limits.core; ++i) {
        {
            std::lock_guard lock(m_state->mutex);
            ++m_state->threads;
        }
        start_thread(m_state);
    }
}

TaskPool::~TaskPool()
{
    std::unique_lock lock(m_state->mutex);
    m_state->closing = true;
    auto idle = std::exchange(m_state->idle, {});
    lock.unlock();
    for (const auto& wake : idle)
        wake->notify();
    lock.lock();
    const unsigned own = current_pool == m_state.get() ? 1 : 0;
    m_state->ended.wait(lock, [&] { return m_state->threads <= own; });
}

unsigned TaskPool::default_workers()
{
    return std::max(4u, std::thread::hardware_concurrency());
}

std::size_t TaskPool::threads() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->threads;
}

void TaskPool::spawn(std::function<void()> task)
{
    std::shared_ptr<Notify> idle;
    bool start = false;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->queue.push_back(std::move(task));
        if (!m_state->idle.empty()) {
            idle = std::move(m_state->idle.back());
            m_state->idle.pop_back();
        } else if (m_state->threads < m_state->limits.most) {
            ++m_state->threads;
            start = true;
        }
    }
    if (idle)
        idle->notify();
    if (start)
        start_thread(m_state);
}

void TaskPool::start_thread(const std::shared_ptr<State>& state)
{
    try {
        std::thread(work, state).detach();
    } catch (const std::system_error& e) {
        // Out of threads: the task stays queued for the next thread to come free.
        log::error("runtime::task_pool", std::string("cannot start a task thread: ") + e.what());
        std::lock_guard lock(state->mutex);
        --state->threads;
        state->ended.notify_all();
    }
}

void TaskPool::work(std::shared_ptr<State> state)
{
    pthread_setname_np(pthread_self(), "tallomer-task");
    current_pool = state.get();
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (!state->queue.empty()) {
            auto task = std::move(state->queue.front());
            state->queue.pop_front();
            lock.unlock();
            task();
            // What the task holds goes before the lock is taken again: it may be
            // the pool's last owner.
            task = nullptr;
            lock.lock();
            continue;
        }
        if (state->closing)
            break;
        auto wake = std::make_shared<Notify>();
        state->idle.push_back(wake);
        lock.unlock();
        state->clock->wait_for(state->limits.idle_limit, *wake);
        lock.lock();
        auto mine = std::find(state->idle.begin(), state->idle.end(), wake);
        // Taken off the list: spawn handed this thread a task, or the pool closes.
        if (mine == state->idle.end())
            continue;
        state->idle.erase(mine);
        if (state->threads > state->limits.core)
            break;
    }
    --state->threads;
    state->ended.notify_all();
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
