#pragma once
// Window records and the platform probes of the window tests, scripted.

#include "platform/fake/front_process.h"
#include "platform/fake/scripts.h"
#include "platform/fake/window_list.h"
#include "platform/platform.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tallomer::testing {

inline platform::WindowRecord window(std::int32_t pid, std::int32_t layer, std::optional<std::string> name,
    std::optional<std::string> owner = std::nullopt)
{
    return platform::WindowRecord { pid, layer, std::move(name), std::move(owner) };
}

struct Probes {
    std::shared_ptr<platform::fake::FakeFrontProcess> front = std::make_shared<platform::fake::FakeFrontProcess>();
    std::shared_ptr<platform::fake::FakeWindowList> windows = std::make_shared<platform::fake::FakeWindowList>();
    std::shared_ptr<platform::fake::FakeScriptRunner> scripts = std::make_shared<platform::fake::FakeScriptRunner>();
    platform::Platform platform;

    Probes()
    {
        platform.front_process = front;
        platform.window_list = windows;
        platform.scripts = scripts;
    }
};

}
