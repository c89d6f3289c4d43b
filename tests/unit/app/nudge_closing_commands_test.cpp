// Commands that close the nudge popup, with the product's own setup step and
// dispatcher: whatever the setup step wires is what these commands run.

#include "app_harness.h"
#include "coaching/nudge_popup.h"
#include "eventually.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using host::Json;
using tallomer::testing::AppHarness;
using tallomer::testing::HarnessOptions;
namespace nudge = coaching::nudge_popup;

namespace {

using tallomer::testing::eventually;

// The app's loops keep waiting on the clock after a test ends, so it lives as
// long as the process.
runtime::ManualClock& shared_clock()
{
    static auto* clock = new runtime::ManualClock();
    return *clock;
}

class NudgeClosingCommands : public testing::TestWithParam<std::pair<const char*, Json>> {
protected:
    void SetUp() override
    {
        // Nothing listens at that origin: no request of the app's loops leaves the machine.
        harness = std::make_unique<AppHarness>(HarnessOptions {
            .setup = HarnessOptions::Setup::Product, .site_origin = "http://127.0.0.1:9", .clock = &shared_clock() });
        const auto waiting = shared_clock().waiters();
        harness->start();
        // The idle watchdog's first tick closes the popups of a signed-out
        // user; it and the presence loop end in a wait on the clock. Past
        // that, nothing but the test touches the popup.
        EXPECT_TRUE(eventually([&] { return shared_clock().waiters() >= waiting + 2; }));
        loops_waiting = shared_clock().waiters();
    }

    void TearDown() override
    {
        nudge::close(harness->app);
        // The popup's timers wait on the clock; let them see the closed popup and end.
        for (int i = 0; i < 4 && nudge::timers_alive() > 0; ++i) {
            shared_clock().advance(nudge::LIFETIME);
            // Each timer the move woke either ends or waits again, beside the loops.
            eventually([&] { return shared_clock().waiters() >= loops_waiting + nudge::timers_alive(); });
        }
        EXPECT_EQ(nudge::timers_alive(), 0u);
        // Every loop the clock woke is back in its wait before the next test opens a popup.
        EXPECT_TRUE(eventually([&] { return shared_clock().waiters() >= loops_waiting; }));
    }

    // Opens a popup the way the coach does and answers its label.
    std::string open_popup()
    {
        nudge::show(harness->app);
        harness->fake->wait_idle();
        const auto generation = nudge::NUDGES.read().value().generation;
        return nudge::label_for(generation);
    }

    bool popup_open(const std::string& label) const
    {
        auto state = harness->fake->window_state(label);
        return state && !state->destroyed;
    }

    std::unique_ptr<AppHarness> harness;
    std::size_t loops_waiting { 0 };
};

TEST_P(NudgeClosingCommands, CloseTheOpenPopup)
{
    const auto& [command, args] = GetParam();
    const std::string label = open_popup();
    ASSERT_TRUE(popup_open(label)) << "the popup never opened";

    auto reply = harness->invoke(command, args);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, nullptr);
    harness->fake->wait_idle();
    EXPECT_FALSE(popup_open(label)) << command << " left the popup up";
    EXPECT_EQ(nudge::NUDGES.read().value().phase, nudge::NudgePhase::None);
}

INSTANTIATE_TEST_SUITE_P(ProductSetup, NudgeClosingCommands,
    testing::Values(std::pair<const char*, Json> { "start_session_tracking", Json { { "workspaceId", "ws-1" } } },
        // With no token stored, no request leaves the app.
        std::pair<const char*, Json> { "auth_sign_out", Json::object() }),
    [](const auto& info) { return std::string(info.param.first); });

}
