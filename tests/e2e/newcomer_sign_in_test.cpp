// A newcomer's first sign-in, the whole way round: the real app asks the desktop
// to open the sign-in address, Debian's chromium opens it, the page's own button
// is clicked as a person clicks it, the browser goes back to the app's loopback
// listener, and the app ends up signed in, with the account's token in the keyring.

#include "app_process.h"
#include "fake_service.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using nlohmann::json;
using tallomer::testing::AppProcess;
using tallomer::testing::FakeService;
using tallomer::testing::TempDir;

namespace {

constexpr const char* NEWCOMER = "ada.lovelace@example.com";

// Types the newcomer's e-mail into the sign-in screen and asks to continue, then
// reports what the window shows once the timer screen is there (or the time is up).
// It runs on every load of the page, so it only types where the sign-in screen is.
constexpr const char* PROBE = R"JS(
(() => {
  if (window.__TALLOMER_IPC__ === undefined || window.__TALLOMER_IPC__.label !== 'main') return;
  const ipc = window.__TALLOMER_IPC__;
  const report = (path, body) => ipc.invoke('api_request', { method: 'POST', path, body });
  const pause = () => new Promise((r) => setTimeout(r, 100));
  const settings = () => document.querySelector('button[aria-label="Settings"]');
  window.addEventListener('load', async () => {
    let input = null;
    for (let i = 0; i < 600 && !input && !settings(); i++) {
      input = document.querySelector('input[type=email]');
      if (!input) await pause();
    }
    if (input) {
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      setValue.call(input, 'ada.lovelace@example.com');
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.form.requestSubmit();
      await report('/e2e/asked', { text: document.body.innerText });
    }
    for (let i = 0; i < 900 && !settings(); i++) await pause();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await report('/e2e/shown', { signedIn: settings() !== null, text: document.body.innerText });
  });
})();
)JS";

std::filesystem::path artifacts()
{
    auto dir = std::filesystem::path(TALLOMER_ARTIFACTS) / "e2e";
    std::filesystem::create_directories(dir);
    return dir;
}

std::string read_file(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string shell_quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

const char* const KEYRING_ITEM = "service Hourlooms account Hourlooms/auth_token";

TEST(NewcomerSignIn, TheServicePageOpenedInChromiumSignsTheAppIn)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    auto started = FakeService::start();
    ASSERT_TRUE(started) << started.error();
    auto& fake = **started;
    TempDir home("tallomer-e2e-newcomer-");
    // A newcomer's keyring holds no Tallomer token.
    (void)tallomer::testing::run_command(std::string("secret-tool clear ") + KEYRING_ITEM + " 2>/dev/null");

    // The desktop's opener hands the address over and returns, as xdg-open does
    // once a browser has it; the test plays the browser with that address.
    const auto bin = home.path() / "bin";
    const auto address_file = home.path() / "opened.txt";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > "
                                    << shell_quoted(address_file.string() + ".part") << " && mv "
                                    << shell_quoted(address_file.string() + ".part") << ' '
                                    << shell_quoted(address_file.string()) << "\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    std::ofstream(home.path() / "probe.js") << PROBE;
    auto variables = tallomer::testing::app_environment(fake, home.path());
    variables["PATH"] = bin.string() + ":" + std::getenv("PATH");

    AppProcess app(TALLOMER_BINARY, variables, home.path() / "stderr.txt");
    auto asked = fake.wait_for_requests("/api/e2e/asked", 1, 90s);
    ASSERT_TRUE(asked) << asked.error();
    ASSERT_EQ(asked->size(), 1u) << "the sign-in screen never asked for the browser\n"
                                 << read_file(home.path() / "stderr.txt");
    std::string address;
    for (int i = 0; i < 300 && address.empty(); ++i) {
        address = read_file(address_file);
        if (address.empty())
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(address.rfind(fake.origin() + "/desktop-auth?", 0), 0u) << "opened: " << address;

    const auto shots = artifacts() / "newcomer";
    std::filesystem::create_directories(shots);
    const std::string browser_output = tallomer::testing::run_command("node "
        + shell_quoted(std::string(TALLOMER_SOURCE_DIR) + "/tests/support/sign_in_browser.mjs") + ' '
        + shell_quoted(address) + ' ' + shell_quoted("Continue with this email") + ' ' + shell_quoted(shots.string()));
    const json browser = json::parse(browser_output, nullptr, false);
    ASSERT_TRUE(browser.is_object()) << browser_output;
    EXPECT_EQ(browser.value("contentType", ""), "text/html; charset=utf-8") << browser_output;
    ASSERT_TRUE(browser.value("ok", false)) << "the browser could not sign in: " << browser_output;
    EXPECT_NE(browser.value("callbackText", "").find("Tallomer"), std::string::npos) << browser_output;

    auto shown = fake.wait_for_requests("/api/e2e/shown", 1, 120s);
    ASSERT_TRUE(shown) << shown.error();
    ASSERT_EQ(shown->size(), 1u) << "the window never reported";
    const json window = (*shown)[0]["body"];
    (void)tallomer::testing::screenshot(shots / "signed-in.png");
    EXPECT_TRUE(window.value("signedIn", false)) << window.dump();

    // The keyring holds a token the service knows as the newcomer's.
    const std::string token = tallomer::testing::run_command(std::string("secret-tool lookup ") + KEYRING_ITEM);
    ASSERT_FALSE(token.empty()) << "no token in the keyring";
    auto session = fake.request("GET", "/api/auth/get-session", std::nullopt, token);
    ASSERT_TRUE(session) << session.error();
    ASSERT_EQ(session->status, 200) << session->body;
    EXPECT_NE(session->body.find(NEWCOMER), std::string::npos) << session->body;

    app.signal(SIGTERM);
    auto status = app.wait(30s);
    ASSERT_TRUE(status) << "the app did not exit after SIGTERM";
    (void)tallomer::testing::run_command(std::string("secret-tool clear ") + KEYRING_ITEM + " 2>/dev/null");
}

}
