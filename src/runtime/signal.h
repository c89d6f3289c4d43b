#pragma once
// Signals that a waiting loop can be woken by: a stop signal (a watched boolean
// that, once set, stays set) and a notify (a single stored permit).
//
// Both may be used from any thread. A waiter subscribes a callback; the callback
// runs on the thread that fires the signal and must only wake the waiter.

#include "runtime/guarded.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace runtime {

// Something a clock wait can end early on.
class Wakeable {
public:
    class Subscription {
    public:
        Subscription() = default;
        explicit Subscription(std::function<void()> cancel)
            : m_cancel(std::move(cancel))
        {
        }
        Subscription(Subscription&& other) noexcept
            : m_cancel(std::exchange(other.m_cancel, nullptr))
        {
        }
        Subscription& operator=(Subscription&& other) noexcept
        {
            reset();
            m_cancel = std::exchange(other.m_cancel, nullptr);
            return *this;
        }
        ~Subscription() { reset(); }
        void reset()
        {
            if (m_cancel)
                std::exchange(m_cancel, nullptr)();
        }

    private:
        std::function<void()> m_cancel;
    };

    virtual ~Wakeable() = default;
    virtual bool ready() const = 0;
    // Runs `wake` whenever the signal fires (and at once when it is already ready).
    [[nodiscard]] virtual Subscription subscribe(std::function<void()> wake) const = 0;
};

namespace detail {
struct SignalCore {
    std::mutex mutex;
    bool flag { false };
    std::uint64_t next_id { 0 };
    std::map<std::uint64_t, std::function<void()>> wakers;

    void fire();
    Wakeable::Subscription subscribe(const std::shared_ptr<SignalCore>& self, std::function<void()> wake);
};
}

// The receiving end of a stop signal. Copies share one flag.
class StopSignal final : public Wakeable {
public:
    bool stop_requested() const;
    bool ready() const override { return stop_requested(); }
    Subscription subscribe(std::function<void()> wake) const override;

    // A signal that is never set; for loops that run until the process exits.
    static StopSignal never();

private:
    friend class StopSender;
    explicit StopSignal(std::shared_ptr<detail::SignalCore> core)
        : m_core(std::move(core))
    {
    }
    std::shared_ptr<detail::SignalCore> m_core;
};

// The sending end. Setting it, or dropping it, stops every receiver.
class StopSender {
public:
    StopSender();
    StopSender(StopSender&&) noexcept = default;
    StopSender& operator=(StopSender&& other) noexcept;
    StopSender(const StopSender&) = delete;
    StopSender& operator=(const StopSender&) = delete;
    ~StopSender();

    void request_stop() const;
    StopSignal signal() const { return StopSignal(m_core); }

private:
    std::shared_ptr<detail::SignalCore> m_core;
};

// Where a background task's stop sender is kept. A sender that is replaced or
// dropped stops the task holding its signal, just as stop() does.
class StopSlot {
public:
    // Asks the task of the stored sender, if any, to stop; the sender stays stored.
    std::expected<void, std::string> stop();
    // Stores a fresh sender and hands out its signal for the next task.
    std::expected<StopSignal, std::string> replace();

private:
    Guarded<std::optional<StopSender>> m_sender;
};

// A wake-up with one stored permit: notify() while nobody waits is kept for the next wait.
class Notify final : public Wakeable {
public:
    Notify();
    void notify() const;
    bool ready() const override;
    // Takes the permit; true when there was one.
    bool consume() const;
    Subscription subscribe(std::function<void()> wake) const override;

private:
    std::shared_ptr<detail::SignalCore> m_core;
};

}
