// Notifications through the command table, on the fake backend with a
// recording notifier and a manual clock for the time limits.

#include "notify/native_notify.h"

#include "app/dispatcher.h"
#include "app_harness.h"
#include "platform/fake/notifier.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace std::chrono_literals;
using host::Json;
using platform::AuthorizationStatus;
using tallomer::testing::AppHarness;
using tallomer::testing::HarnessOptions;

namespace {

TEST(NotificationStatusText, EachStatusHasItsText)
{
    const std::vector<std::pair<AuthorizationStatus, std::string>> cases {
        { AuthorizationStatus::NotDetermined, "notDetermined" },
        { AuthorizationStatus::Denied, "denied" },
        { AuthorizationStatus::Authorized, "authorized" },
        { AuthorizationStatus::Provisional, "provisional" },
        { AuthorizationStatus::Unknown, "unknown" },
        { AuthorizationStatus::Unsupported, "unsupported" },
    };
    for (const auto& [status, text] : cases)
        EXPECT_EQ(notify::native_notify::status_text(status), text);
}

TEST(NotificationIdentifier, NanosecondsSinceTheEpochNeverRepeated)
{
    using notify::native_notify::next_identifier;
    auto number = [](const std::string& id) {
        EXPECT_TRUE(id.starts_with("hourlooms-")) << id;
        return std::stoull(id.substr(10));
    };
    // Ahead of the wall clock, and of every identifier made before in this process.
    static std::uint64_t round = 0;
    const std::chrono::seconds base { 4'000'000'000 + 10 * round++ };
    const runtime::WallTime at { base };
    const std::uint64_t ns = static_cast<std::uint64_t>(base.count()) * 1'000'000'000;

    EXPECT_EQ(next_identifier(at), "hourlooms-" + std::to_string(ns));
    EXPECT_EQ(number(next_identifier(at)), ns + 1);
    EXPECT_EQ(number(next_identifier(at + 1s)), ns + 1'000'000'000);
    EXPECT_EQ(number(next_identifier(runtime::WallTime { -5s })), ns + 1'000'000'001);
}

class NativeNotify : public ::testing::Test {
protected:
    void start(std::shared_ptr<platform::fake::FakeNotifier> with)
    {
        notifier = std::move(with);
        HarnessOptions options;
        options.clock = &clock;
        harness = std::make_unique<AppHarness>(options);
        harness->app->platform().notifier = notifier;
        harness->app->set_command_handler(app::dispatch);
        harness->start();
        harness->fake->run_on_ui([&] { notify::native_notify::init(harness->app); });
    }

    void TearDown() override
    {
        if (notifier)
            notifier->release();
        harness.reset();
    }

    host::Reply invoke(const std::string& name, Json args = Json::object())
    {
        return harness->invoke(name, std::move(args));
    }

    runtime::ManualClock clock;
    std::shared_ptr<platform::fake::FakeNotifier> notifier;
    std::unique_ptr<AppHarness> harness;
};

TEST_F(NativeNotify, SendPostsTitleBodyAndSoundAsGiven)
{
    start(std::make_shared<platform::fake::FakeNotifier>());
    EXPECT_EQ(notifier->installs(), 1);
    struct Case {
        Json args;
        std::string body;
        bool sound;
    };
    const std::vector<Case> cases {
        { { { "title", "T1" } }, "", false },
        { { { "title", "T2" }, { "body", "" }, { "sound", nullptr } }, "", false },
        { { { "title", "T3" }, { "body", nullptr }, { "sound", false } }, "", false },
        { { { "title", "T4" }, { "body", "<b>5 & more</b>" }, { "sound", true } }, "<b>5 & more</b>", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(invoke("native_notification_send", c.args), host::Reply(nullptr)) << c.args.dump();
    const auto sent = notifier->sent();
    ASSERT_EQ(sent.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(sent[i].title, cases[i].args["title"].get<std::string>());
        EXPECT_EQ(sent[i].body, cases[i].body) << i;
        EXPECT_EQ(sent[i].sound, cases[i].sound) << i;
        EXPECT_TRUE(sent[i].identifier.starts_with("hourlooms-")) << sent[i].identifier;
    }
    EXPECT_NE(sent[0].identifier, sent[1].identifier);
}

TEST_F(NativeNotify, SendWithoutATitleIsRefusedAndPostsNothing)
{
    start(std::make_shared<platform::fake::FakeNotifier>());
    for (Json args : { Json::object(), Json { { "title", 5 } }, Json { { "title", "T" }, { "sound", "yes" } } })
        EXPECT_FALSE(invoke("native_notification_send", args)) << args.dump();
    EXPECT_TRUE(notifier->sent().empty());
}

TEST_F(NativeNotify, AFailedPostIsReported)
{
    start(std::make_shared<platform::fake::FakeNotifier>());
    notifier->set_send_error("Notification failed: no server");
    const auto reply = invoke("native_notification_send", { { "title", "T" } });
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Notification failed: no server");
}

TEST_F(NativeNotify, ClickingANotificationShowsAndFocusesTheMainWindow)
{
    start(std::make_shared<platform::fake::FakeNotifier>());
    auto main = harness->app->window("main");
    ASSERT_TRUE(main);
    (void)main->hide();
    harness->fake->deliver_window_event("main", host::WindowEventKind::Blurred);
    harness->fake->wait_idle();
    ASSERT_FALSE(harness->fake->window_state("main")->visible);

    ASSERT_TRUE(invoke("native_notification_send", { { "title", "T" } }));
    ASSERT_TRUE(notifier->click(0));
    harness->fake->wait_idle();
    const auto state = harness->fake->window_state("main");
    EXPECT_TRUE(state->visible);
    EXPECT_TRUE(state->focused);
}

TEST_F(NativeNotify, AClickAfterTheAppWentDoesNothing)
{
    start(std::make_shared<platform::fake::FakeNotifier>());
    ASSERT_TRUE(invoke("native_notification_send", { { "title", "T" } }));
    auto keep = notifier;
    harness.reset();
    EXPECT_TRUE(keep->click(0));
}

TEST_F(NativeNotify, PermissionAndStatusFollowTheNotifier)
{
    start(std::make_shared<platform::fake::FakeNotifier>());
    struct Case {
        AuthorizationStatus status;
        const char* text;
        bool granted;
    };
    const std::vector<Case> cases {
        { AuthorizationStatus::NotDetermined, "notDetermined", false },
        { AuthorizationStatus::Denied, "denied", false },
        { AuthorizationStatus::Authorized, "authorized", true },
        { AuthorizationStatus::Provisional, "provisional", true },
        { AuthorizationStatus::Unknown, "unknown", false },
    };
    for (const auto& c : cases) {
        notifier->set_status(c.status);
        EXPECT_EQ(invoke("notification_status"), host::Reply(c.text));
        EXPECT_EQ(invoke("native_notification_permission", { { "prompt", false } }), host::Reply(c.granted)) << c.text;
    }
    EXPECT_EQ(notifier->requests(), 0);

    notifier->set_request_answer(true);
    EXPECT_EQ(invoke("native_notification_permission", { { "prompt", true } }), host::Reply(true));
    notifier->set_request_answer(false);
    EXPECT_EQ(invoke("native_notification_permission", { { "prompt", true } }), host::Reply(false));
    EXPECT_EQ(notifier->requests(), 2);
    EXPECT_FALSE(invoke("native_notification_permission", Json::object()));
}

TEST_F(NativeNotify, WithoutAUsableNotifierEverythingAnswersAtOnceAndNothingIsPosted)
{
    ::testing::internal::CaptureStderr();
    start(std::make_shared<platform::fake::FakeNotifier>(false));
    ASSERT_EQ(invoke("native_notification_send", { { "title", "Hello" } }), host::Reply(nullptr));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find("[native_notify] unbundled dev binary \u2014 native notifications disabled\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("[native_notify] (dev, unbundled) notification suppressed: Hello\n"), std::string::npos) << err;
    EXPECT_TRUE(notifier->sent().empty());
    EXPECT_EQ(invoke("notification_status"), host::Reply("unsupported"));
    for (bool prompt : { false, true })
        EXPECT_EQ(invoke("native_notification_permission", { { "prompt", prompt } }), host::Reply(false));
    EXPECT_EQ(notifier->status_queries(), 0);
    EXPECT_EQ(notifier->requests(), 0);
}

TEST_F(NativeNotify, AServerThatDoesNotAnswerRunsIntoTheTimeLimits)
{
    start(std::make_shared<platform::fake::FakeNotifier>());
    notifier->hold();

    auto status = harness->invoke_async("notification_status");
    clock.wait_for_waiters(1);
    const auto waiting = clock.waiters();
    clock.advance(4999ms);
    EXPECT_EQ(clock.waiters(), waiting) << "the wait ended before 5 s";
    EXPECT_EQ(status.wait_for(0ms), std::future_status::timeout);
    clock.advance(1ms);
    EXPECT_EQ(status.get(), host::Reply("timeout"));

    auto granted = harness->invoke_async("native_notification_permission", { { "prompt", false } });
    clock.wait_for_waiters(1);
    clock.advance(5s);
    EXPECT_EQ(granted.get(), host::Reply(false));

    // The user may be reading the system's question for up to two minutes.
    auto asked = harness->invoke_async("native_notification_permission", { { "prompt", true } });
    clock.wait_for_waiters(1);
    const auto asking = clock.waiters();
    clock.advance(119s);
    EXPECT_EQ(clock.waiters(), asking) << "the wait ended before two minutes";
    EXPECT_EQ(asked.wait_for(0ms), std::future_status::timeout);
    clock.advance(1s);
    EXPECT_EQ(asked.get(), host::Reply(false));

    auto sent = harness->invoke_async("native_notification_send", { { "title", "T" } });
    clock.wait_for_waiters(1);
    clock.advance(5s);
    EXPECT_FALSE(sent.get());
    notifier->release();
}

}
