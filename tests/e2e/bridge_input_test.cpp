// The real binary under Xvfb: a page posts malformed bridge messages straight
// to the web view's message handler. Each one is answered with an error, the
// process keeps running, and a good call afterwards still answers.

#include "app_process.h"
#include "fake_service.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

using namespace std::chrono_literals;
using nlohmann::json;
using tallomer::testing::AppProcess;
using tallomer::testing::FakeService;
using tallomer::testing::TempDir;

namespace {

// Posts each case's text as it stands and reports every answer: {"ok", "value"} or {"ok": false, "error"}.
constexpr const char* PROBE = R"JS(
(() => {
  if (window.__TALLOMER_IPC__ === undefined || window.__TALLOMER_IPC__.label !== 'main') return;
  const ipc = window.__TALLOMER_IPC__;
  const channel = window.webkit.messageHandlers.tallomer;
  const post = (text) => channel.postMessage(text).then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error: error && typeof error.message === 'string' ? error.message : String(error) }));
  const message = (cmd, args) => '{"cmd":' + JSON.stringify(cmd) + ',"args":' + args + '}';
  const size = (inner) => message('plugin:window|set_size', '{"size":' + inner + '}');
  const position = (inner) => message('plugin:window|set_position', '{"position":' + inner + '}');
  const cases = [
    ['shell open, path a number', message('plugin:shell|open', '{"path":5}')],
    ['shell open, path null', message('plugin:shell|open', '{"path":null}')],
    ['exit, code a string', message('plugin:process|exit', '{"code":"x"}')],
    ['exit, code past 32 bits', message('plugin:process|exit', '{"code":4294967296}')],
    ['set_size, type a number', size('{"type":5,"width":400,"height":600}')],
    ['set_size, past the range of a double', size('{"type":"Logical","width":1e400,"height":600}')],
    ['set_size, huge', size('{"type":"Logical","width":1e300,"height":600}')],
    ['set_size, physical huge', size('{"type":"Physical","width":400,"height":18446744073709551615}')],
    ['set_size, zero', size('{"type":"Logical","width":0,"height":600}')],
    ['set_position, type a list', position('{"type":[],"x":1,"y":1}')],
    ['set_position, far away', position('{"type":"Logical","x":-1e12,"y":1}')],
    ['50,000 levels deep', message('plugin:app|version', '['.repeat(50000) + ']'.repeat(50000))],
    ['not a message', '[]'],
  ];
  window.addEventListener('load', async () => {
    const result = { cases: {} };
    for (const [name, text] of cases) result.cases[name] = await post(text);
    // A lone surrogate, as JSON.stringify writes it, is kept as U+FFFD.
    result.lone = await post(message('kv_write', JSON.stringify({ key: 'e2e_note', value: 'stop \ud83d' })));
    result.loneRead = await post(message('kv_read', '{"key":"e2e_note"}'));
    result.final = await post(message('plugin:app|version', '{}'));
    const root = document.getElementById('root');
    for (let i = 0; i < 100 && root && root.childElementCount === 0; i++) await new Promise((r) => setTimeout(r, 100));
    result.rendered = !!root && root.childElementCount > 0;
    // Let the page's first frame reach the screen before the test takes its picture.
    await new Promise((r) => setTimeout(r, 500));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await ipc.invoke('api_request', { method: 'POST', path: '/e2e/report', body: result });
  });
})();
)JS";

TEST(BridgeInputE2E, EveryBadMessageIsAnsweredAndTheAppKeepsRunning)
{
    auto started = FakeService::start();
    ASSERT_TRUE(started) << started.error();
    auto fake = std::move(*started);
    TempDir home("tallomer-e2e-input-");
    std::ofstream(home.path() / "probe.js") << PROBE;
    AppProcess app(TALLOMER_BINARY, tallomer::testing::app_environment(*fake, home.path()), home.path() / "stderr.txt");

    auto reports = fake->wait_for_requests("/api/e2e/report", 1, 60s);
    ASSERT_TRUE(reports) << reports.error();
    ASSERT_EQ(reports->size(), 1u) << "the page never reported; exit status "
                                   << (app.running() ? std::string("none (running)") : std::string("(ended)"));
    const auto result = (*reports)[0]["body"];

    const std::map<std::string, std::string> expected {
        { "shell open, path a number",
            "invalid args `path` for command `open`: invalid type: integer `5`, expected a string" },
        { "shell open, path null", "invalid args `path` for command `open`: invalid type: null, expected a string" },
        { "exit, code a string",
            "invalid args `code` for command `exit`: invalid type: string \"x\", expected an integer" },
        { "exit, code past 32 bits",
            "invalid args `code` for command `exit`: invalid value: integer `4294967296`, expected an i32" },
        { "set_size, type a number",
            "invalid args `type` for command `set_size`: invalid type: integer `5`, expected a string" },
        { "set_size, past the range of a double", "invalid bridge message: expected {cmd, args}" },
        { "set_size, huge",
            "invalid args `width` for command `set_size`: invalid value: floating point `1e+300`, expected a number "
            "from 1 to 32767" },
        { "set_size, physical huge",
            "invalid args `height` for command `set_size`: invalid value: integer `18446744073709551615`, expected "
            "an i64" },
        { "set_size, zero",
            "invalid args `width` for command `set_size`: invalid value: integer `0`, expected a number from 1 to "
            "32767" },
        { "set_position, type a list",
            "invalid args `type` for command `set_position`: invalid type: sequence, expected a string" },
        { "set_position, far away",
            "invalid args `x` for command `set_position`: invalid value: floating point `-1000000000000.0`, expected "
            "a number from -32768 to 32767" },
        { "50,000 levels deep", "invalid bridge message: nested deeper than 512 levels" },
        { "not a message", "invalid bridge message: expected {cmd, args}" },
    };
    ASSERT_EQ(result["cases"].size(), expected.size()) << result.dump();
    for (const auto& [name, error] : expected) {
        SCOPED_TRACE(name);
        const auto& answer = result["cases"][name];
        ASSERT_TRUE(answer.is_object()) << result.dump();
        EXPECT_EQ(answer["ok"], false) << answer.dump();
        EXPECT_EQ(answer.value("error", ""), error);
    }

    EXPECT_EQ(result["lone"]["ok"], true) << result["lone"].dump();
    ASSERT_EQ(result["loneRead"]["ok"], true) << result["loneRead"].dump();
    EXPECT_EQ(json::parse(result["loneRead"]["value"].get<std::string>()), "stop \xEF\xBF\xBD");
    ASSERT_EQ(result["final"]["ok"], true) << result["final"].dump();
    EXPECT_EQ(result["final"]["value"], "\"0.9.7\"");

    EXPECT_EQ(result["rendered"], true) << "the page did not render";
    EXPECT_TRUE(app.running()) << "the app ended";
    auto window = tallomer::testing::find_window("Tallomer", 10s);
    ASSERT_TRUE(window) << "the main window is gone";
    // The page fits the height to its content; no bad size reached the window.
    EXPECT_EQ(window->width, 420);
    if (auto screen = tallomer::testing::screen_size()) {
        EXPECT_LE(window->height, screen->second);
    }
    EXPECT_TRUE(tallomer::testing::screenshot(std::filesystem::path(TALLOMER_ARTIFACTS) / "e2e" / "bridge-input.png"));

    app.signal(SIGTERM);
    auto status = app.wait(20s);
    ASSERT_TRUE(status) << "the app did not exit after SIGTERM";
    EXPECT_EQ(*status, 0);
}

}
