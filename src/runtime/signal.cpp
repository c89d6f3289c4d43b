#include "runtime/signal.h"

#include <vector>

namespace runtime {

namespace detail {

void SignalCore::fire()
{
    std::vector<std::function<void()>> to_wake;
    {
        std::lock_guard lock(mutex);
        flag = true;
        for (auto& [id, wake] : wakers)
            to_wake.push_back(wake);
    }
    for (auto& wake : to_wake)
        wake();
}

Wakeable::Subscription SignalCore::subscribe(const std::shared_ptr<SignalCore>& self, std::function<void()> wake)
{
    bool already = false;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex);
        id = next_id++;
        wakers.emplace(id, wake);
        already = flag;
    }
    if (already)
        wake();
    std::weak_ptr<SignalCore> weak = self;
    return Wakeable::Subscription([weak, id] {
        if (auto core = weak.lock()) {
            std::lock_guard lock(core->mutex);
            core->wakers.erase(id);
        }
    });
}

}

bool StopSignal::stop_requested() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->flag;
}

Wakeable::Subscription StopSignal::subscribe(std::function<void()> wake) const
{
    return m_core->subscribe(m_core, std::move(wake));
}

StopSignal StopSignal::never()
{
    return StopSignal(std::make_shared<detail::SignalCore>());
}

StopSender::StopSender()
    : m_core(std::make_shared<detail::SignalCore>())
{
}

StopSender& StopSender::operator=(StopSender&& other) noexcept
{
    if (this != &other) {
        if (m_core)
            m_core->fire();
        m_core = std::move(other.m_core);
    }
    return *this;
}

StopSender::~StopSender()
{
    if (m_core)
        m_core->fire();
}

void StopSender::request_stop() const
{
    m_core->fire();
}

Notify::Notify()
    : m_core(std::make_shared<detail::SignalCore>())
{
}

void Notify::notify() const
{
    m_core->fire();
}

bool Notify::ready() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->flag;
}

bool Notify::consume() const
{
    std::lock_guard lock(m_core->mutex);
    return std::exchange(m_core->flag, false);
}

Wakeable::Subscription Notify::subscribe(std::function<void()> wake) const
{
    return m_core->subscribe(m_core, std::move(wake));
}

std::expected<void, std::string> StopSlot::stop()
{
    auto sender = m_sender.lock();
    if (!sender)
        return std::unexpected(sender.error());
    if (**sender)
        (**sender)->request_stop();
    return {};
}

std::expected<StopSignal, std::string> StopSlot::replace()
{
    StopSender fresh;
    auto signal = fresh.signal();
    auto sender = m_sender.lock();
    if (!sender)
        return std::unexpected(sender.error());
    **sender = std::move(fresh);
    return signal;
}

}
