/*
 * Runs a UI loop without any toolkit: run() makes its caller the UI thread and executes queued
 * work until quit() is called. The mutex guards the queue and the state flags, and one condition
 * variable announces new work, readiness, quitting and the end of the loop.
 */
#include "host/fake/fake_backend_internal.h"

namespace host::fake {

using detail::Shared;

FakeBackend::FakeBackend(FakeBackendOptions options)
    : m(std::make_shared<Shared>(std::move(options)))
{
}

FakeBackend::~FakeBackend() = default;

void FakeBackend::run(BackendCallbacks callbacks)
{
    {
        std::lock_guard lock(m->mutex);
        m->ui_thread = std::this_thread::get_id();
        m->callbacks = std::move(callbacks);
    }
    if (m->callbacks.ready)
        m->callbacks.ready();
    {
        std::lock_guard lock(m->mutex);
        // Set only after the ready callback has returned, so whoever waits in wait_ready() finds
        // the app's start-up work done.
        m->ready = true;
    }
    m->changed.notify_all();

    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m->mutex);
            m->changed.wait(lock, [&] { return m->quitting || !m->queue.empty(); });
            // Quitting is tested before the queue, so work still waiting is dropped, not run.
            if (m->quitting)
                break;
            work = std::move(m->queue.front());
            m->queue.pop_front();
        }
        // Runs with the mutex released, so the work itself can post more or call quit().
        work();
    }

    std::lock_guard lock(m->mutex);
    m->finished = true;
    m->ui_thread = {};
    m->queue.clear();
    m->changed.notify_all();
}

void FakeBackend::quit()
{
    {
        std::lock_guard lock(m->mutex);
        m->quitting = true;
    }
    m->changed.notify_all();
}

void FakeBackend::post(std::function<void()> work)
{
    m->post(std::move(work));
}

bool FakeBackend::on_ui_thread() const
{
    return m->on_ui_thread();
}

void FakeBackend::request_exit(int code)
{
    m->post([shared = m, code] {
        if (shared->callbacks.exit_requested)
            shared->callbacks.exit_requested(code);
    });
}

void FakeBackend::run_on_ui(std::function<void()> work)
{
    // On the UI thread the work runs at once; queueing it and waiting would block the loop that
    // has to run it.
    if (m->on_ui_thread()) {
        work();
        return;
    }
    {
        std::lock_guard lock(m->mutex);
        if (m->finished) {
            // No loop any more: nothing else can race with the caller.
            work();
            return;
        }
    }
    std::promise<void> done;
    auto future = done.get_future();
    m->post([&] {
        work();
        done.set_value();
    });
    future.get();
}

void FakeBackend::wait_idle()
{
    run_on_ui([] {});
}

bool FakeBackend::wait_ready(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m->mutex);
    return m->changed.wait_for(lock, timeout, [&] { return m->ready; });
}

bool FakeBackend::running() const
{
    std::lock_guard lock(m->mutex);
    return m->ready && !m->finished;
}

}
