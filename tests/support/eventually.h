#pragma once
// Waiting for a thing to happen rather than for time to pass: polls `pred`
// until it holds. The bound is generous and only ends a wait that would
// otherwise hang; a busy machine must never reach it.

#include <chrono>
#include <thread>

namespace tallomer::testing {

template<typename Pred> bool eventually(Pred pred, std::chrono::milliseconds within = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}
