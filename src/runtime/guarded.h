#pragma once
// A value that can only be reached through its lock.

#include <exception>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace runtime {

inline constexpr const char* POISONED_LOCK = "poisoned lock: another task failed inside";

// A value behind a mutex that remembers when a holder left by an exception:
// the value may then be half-updated, so later users are told instead of
// silently reading it.
template<typename T> class Guarded {
public:
    class Lock {
    public:
        Lock(Lock&& other) noexcept = default;
        Lock& operator=(Lock&&) = delete;
        ~Lock()
        {
            if (m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions)
                m_owner->m_poisoned = true;
        }

        T& operator*() const { return m_owner->m_value; }
        T* operator->() const { return &m_owner->m_value; }

    private:
        friend class Guarded;
        Lock(std::unique_lock<std::mutex> lock, Guarded* owner)
            : m_lock(std::move(lock))
            , m_owner(owner)
            , m_exceptions(std::uncaught_exceptions())
        {
        }

        std::unique_lock<std::mutex> m_lock;
        Guarded* m_owner;
        int m_exceptions;
    };

    Guarded() = default;
    explicit Guarded(T value)
        : m_value(std::move(value))
    {
    }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Fails with POISONED_LOCK when an earlier holder failed while holding it.
    std::expected<Lock, std::string> lock()
    {
        std::unique_lock guard(m_mutex);
        if (m_poisoned)
            return std::unexpected(POISONED_LOCK);
        return Lock(std::move(guard), this);
    }

    // A copy of the value; none when the lock is poisoned.
    std::optional<T> read()
    {
        auto locked = lock();
        if (!locked)
            return std::nullopt;
        return **locked;
    }

    bool poisoned() const
    {
        std::lock_guard guard(m_mutex);
        return m_poisoned;
    }

private:
    mutable std::mutex m_mutex;
    bool m_poisoned { false };
    T m_value {};
};

}
