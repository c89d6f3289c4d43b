// The real binary tracking a timer while another window has the focus: the big
// clock on the tracking screen must go on showing the time in every design, as
// a user reads it beside the window they work in.

#include "app_process.h"
#include "fake_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Last: it brings in Xlib, whose macros (None, Bool) clash with GoogleTest's names.
#include "x_client.h"

using namespace std::chrono_literals;
using nlohmann::json;
using tallomer::testing::AppProcess;
using tallomer::testing::FakeService;
using tallomer::testing::TempDir;

namespace {

// Accepts the recording notice and steps through the five clock designs. For
// each it waits until the animated clock is live and the page has lost the
// focus, reports where the clock is, and goes on to the next design once the
// test answers "/e2e/go".
constexpr const char* CLOCK_PROBE = R"JS(
(() => {
  if (window.__TALLOMER_IPC__ === undefined || window.__TALLOMER_IPC__.label !== 'main') return;
  const ipc = window.__TALLOMER_IPC__;
  const report = (body) => ipc.invoke('api_request', { method: 'POST', path: '/e2e/clock', body });
  const pause = () => new Promise((r) => setTimeout(r, 100));
  const until = async (find) => {
    for (let i = 0; i < 600; i++) {
      const found = find();
      if (found) return found;
      await pause();
    }
    return null;
  };
  const liveCanvas = (face) => document.querySelector(`canvas[data-testid="clock-canvas"][data-face="${face}"][data-live="true"]`);
  window.addEventListener('load', async () => {
    const faces = ['digital', 'flip', 'analog', 'aura', 'dial'];
    for (const face of faces) {
      const canvas = await until(() => {
        // A first start asks the user to accept the recording notice; a user would.
        [...document.querySelectorAll('button')].find((b) => /start the timer/i.test(b.textContent))?.click();
        return liveCanvas(face);
      });
      if (!canvas) return report({ face, error: 'the animated clock never went live', text: document.body.innerText });
      // The app has taken the timer over and raised itself by now; the test moves the focus away after this.
      if (face === faces[0]) await ipc.invoke('api_request', { method: 'POST', path: '/e2e/live', body: { face } });
      const unfocused = await until(() => !document.hasFocus());
      // The slide-in of a new design ends before its place is read.
      await until(() => !document.getAnimations().some((a) => String(a.animationName).startsWith('hl-slide') && a.playState === 'running'));
      const r = canvas.getBoundingClientRect();
      await report({ face, unfocused: Boolean(unfocused), x: r.left, y: r.top, width: r.width, height: r.height });
      let go = false;
      for (let i = 0; i < 900 && !go; i++) {
        try {
          const answer = await ipc.invoke('api_request', { method: 'GET', path: '/e2e/go' });
          go = answer && answer.status === 200;
        } catch {}
        if (!go) await pause();
      }
      document.querySelector('button[title="Next clock design"]')?.click();
    }
  });
})();
)JS";

// The test's own X client: a plain window that takes the focus away from the app.
class Desktop : public tallomer::testing::XClient {
public:
    ~Desktop()
    {
        if (ok() && m_window)
            XDestroyWindow(display(), m_window);
    }

    // Opens a window at (x, y), asking the manager to keep it there, and gives it the focus.
    bool focus_new_window(int x, int y, int width, int height)
    {
        m_window = XCreateSimpleWindow(display(), root(), x, y, width, height, 0, 0, 0xdddddd);
        XSizeHints hints {};
        hints.flags = USPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = width;
        hints.height = height;
        XSetWMNormalHints(display(), m_window, &hints);
        XStoreName(display(), m_window, "Editor beside the clock");
        XMapWindow(display(), m_window);
        XSync(display(), False);
        return activate_managed(m_window);
    }

    // The screen's pixels in a rectangle, as X hands them out.
    std::vector<unsigned long> pixels(int x, int y, int width, int height) const
    {
        std::vector<unsigned long> out;
        XImage* image = XGetImage(
            display(), root(), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image)
            return out;
        out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int row = 0; row < height; ++row) {
            for (int col = 0; col < width; ++col)
                out.push_back(XGetPixel(image, col, row));
        }
        XDestroyImage(image);
        return out;
    }

private:
    Window m_window { 0 };
};

class ClockUnfocused : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display";
        if (!desktop.ok())
            GTEST_SKIP() << "no X connection";
        auto started = FakeService::start();
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
    }

    std::filesystem::path artifacts() const
    {
        auto dir = std::filesystem::path(TALLOMER_ARTIFACTS) / "e2e";
        std::filesystem::create_directories(dir);
        return dir;
    }

    std::unique_ptr<FakeService> fake;
    TempDir home { "tallomer-e2e-clock-" };
    Desktop desktop;
};

TEST_F(ClockUnfocused, EveryDesignKeepsShowingTheTimeWhileAnotherWindowHasTheFocus)
{
    if (!desktop.managed())
        GTEST_SKIP() << "needs a window manager to move the focus";
    auto token = fake->issue_token();
    ASSERT_TRUE(token) << token.error();
    ASSERT_TRUE(tallomer::testing::store_token(*token)) << "secret-tool could not store the token";
    ASSERT_TRUE(fake->start_timer_elsewhere("ws_acme", "WEB", "WEB-14", "sec_web14_design"));

    std::ofstream(home.path() / "probe.js") << CLOCK_PROBE;
    const auto log = home.path() / "stderr.txt";
    AppProcess app(TALLOMER_BINARY, tallomer::testing::app_environment(*fake, home.path()), log);
    auto window = tallomer::testing::find_window("Tallomer", 60s);
    ASSERT_TRUE(window) << "the main window never showed";
    auto screen = tallomer::testing::screen_size();
    ASSERT_TRUE(screen);

    // Beside the app, not over it: what the test reads must stay uncovered.
    const int width = 160;
    const int height = 120;
    const int beside = window->x + window->width + 20;
    const int x = beside + width <= screen->first ? beside : std::max(0, window->x - width - 20);
    ASSERT_TRUE(x + width <= window->x || x >= window->x + window->width) << "no room beside the app's window";
    // Only once the clock is live: the app raises its window when it takes the
    // timer over, which would take the focus back.
    auto live = fake->wait_for_requests("/api/e2e/live", 1, 90s);
    ASSERT_TRUE(live && live->size() == 1) << "the clock never went live\n"
                                           << tallomer::testing::run_command("tail -30 " + log.string());
    ASSERT_TRUE(desktop.focus_new_window(x, 20, width, height)) << "the other window never took the focus";

    const std::vector<std::string> faces { "digital", "flip", "analog", "aura", "dial" };
    for (std::size_t i = 0; i < faces.size(); ++i) {
        SCOPED_TRACE(faces[i]);
        auto reports = fake->wait_for_requests("/api/e2e/clock", static_cast<int>(i + 1), 90s);
        ASSERT_TRUE(reports) << reports.error();
        ASSERT_EQ(reports->size(), i + 1) << "the page never showed the design\n"
                                          << tallomer::testing::run_command("tail -30 " + log.string());
        const auto shown = (*reports)[i]["body"];
        ASSERT_EQ(shown.value("face", ""), faces[i]) << shown.dump();
        ASSERT_TRUE(shown.value("unfocused", false)) << shown.dump();
        // The page's CSS pixels are the window's pixels (scale 1 under Xvfb).
        const int left = window->x + static_cast<int>(shown.value("x", 0.0));
        const int top = window->y + static_cast<int>(shown.value("y", 0.0));
        const int w = static_cast<int>(shown.value("width", 0.0));
        const int h = static_cast<int>(shown.value("height", 0.0));
        ASSERT_GT(w, 20) << shown.dump();
        ASSERT_GT(h, 20) << shown.dump();

        const auto first = desktop.pixels(left, top, w, h);
        ASSERT_FALSE(first.empty());
        bool changed = false;
        // A clock that keeps time changes within the second; the bound only stops a frozen one.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!changed && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            changed = desktop.pixels(left, top, w, h) != first;
        }
        if (!changed)
            (void)tallomer::testing::screenshot(artifacts() / ("clock-unfocused-" + faces[i] + ".png"));
        EXPECT_TRUE(changed) << "the " << faces[i] << " clock stood still while another window had the focus";
        tallomer::testing::ScriptedAnswer go;
        go.method = "GET";
        go.path = "/api/e2e/go";
        go.body = json { { "go", true } };
        ASSERT_TRUE(fake->script(go));
    }

    app.signal(SIGTERM);
    auto status = app.wait(30s);
    ASSERT_TRUE(status) << "the app did not exit after SIGTERM";
}

}
