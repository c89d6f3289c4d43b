#pragma once
// One fake service for the service-access tests, started once per test program
// and reset before each test.

#include "fake_service.h"
#include "platform/fake/keychain.h"

#include <gtest/gtest.h>

#include <memory>

namespace commands_it {

inline tallomer::testing::FakeService* shared_service()
{
    static std::unique_ptr<tallomer::testing::FakeService> service = [] {
        auto started = tallomer::testing::FakeService::start();
        return started ? std::move(*started) : nullptr;
    }();
    return service.get();
}

class ServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        service = shared_service();
        ASSERT_NE(service, nullptr) << "the fake service did not start";
        ASSERT_TRUE(service->reset());
        api_base = service->api_base();
    }

    void store_token(const std::string& token) { keychain.put("Hourlooms", "Hourlooms/auth_token", token); }
    std::optional<std::string> stored_token() const { return keychain.peek("Hourlooms", "Hourlooms/auth_token"); }

    // Requests the service received on this path (under the origin).
    nlohmann::json received(const std::string& path) const
    {
        auto list = service->requests(path);
        EXPECT_TRUE(list.has_value());
        return list ? *list : nlohmann::json::array();
    }

    tallomer::testing::FakeService* service { nullptr };
    std::string api_base;
    platform::fake::FakeKeychain keychain;
};

}
