// The real binary tracking a session while something in front of the service
// (a proxy, a portal, a misrouted balancer) answers one entries upload with
// its own HTML 404 page: the rows stay, the next upload brings every one to
// the session once, and the session's entries cover the time tracked.

#include "app_process.h"
#include "coaching/running.h"
#include "db/activity_store.h"
#include "eventually.h"
#include "fake_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <thread>

// Last: they bring in Xlib, whose macros (None, Bool) clash with GoogleTest's names.
#include "x_client.h"
#include <X11/Xutil.h>

using namespace std::chrono_literals;
using nlohmann::json;
using tallomer::testing::AppProcess;
using tallomer::testing::FakeService;
using tallomer::testing::ScriptedAnswer;
using tallomer::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Starts a timer on the service and tracks it; when the test lets
// GET /api/e2e/stop answer 200, stops tracking and starts the upload loop;
// when it lets GET /api/e2e/last-upload answer 200, stops the loop, which
// uploads once more. Reports each step.
constexpr const char* PROBE = R"JS(
(() => {
  const ipc = window.__TALLOMER_IPC__;
  if (ipc === undefined || ipc.label !== 'main') return;
  const report = (body) => ipc.invoke('api_request', { method: 'POST', path: '/e2e/report', body }).catch(() => {});
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = async (path) => {
    while ((await ipc.invoke('api_request', { method: 'GET', path })).status !== 200) await pause(200);
  };
  window.addEventListener('load', async () => {
    try {
      const started = await ipc.invoke('api_request', {
        method: 'POST',
        path: '/workspaces/ws_acme/time/timer/start',
        body: { projectCode: 'WEB', taskCode: 'WEB-14', sectionId: 'sec_web14_design' },
      });
      const sessionId = JSON.parse(started.body).data.id;
      await ipc.invoke('start_session_tracking', { workspaceId: 'ws_acme', sessionId });
      await ipc.invoke('start_tracking', { sessionId, taskId: 'WEB-14', workspaceId: 'ws_acme' });
      await report({ step: 'tracking', sessionId, at: Date.now() });
      await until('/e2e/stop');
      await ipc.invoke('stop_tracking');
      const stoppedAt = Date.now();
      await ipc.invoke('start_activity_sync', { workspaceId: 'ws_acme', projectId: 'WEB' });
      await report({ step: 'syncing', at: stoppedAt });
      await until('/e2e/last-upload');
      await ipc.invoke('stop_activity_sync');
      await report({ step: 'stopped' });
    } catch (e) {
      await report({ error: String(e) });
    }
  });
})();
)JS";

constexpr const char* PROXY_PAGE = "<html>\r\n<head><title>404 Not Found</title></head>\r\n<body>\r\n"
                                   "<center><h1>404 Not Found</h1></center>\r\n<hr><center>nginx</center>\r\n"
                                   "</body>\r\n</html>\r\n";

// Windows of two applications the user moves between while the timer runs.
class Desk : public tallomer::testing::XClient {
public:
    ~Desk()
    {
        if (ok())
            for (Window window : m_windows)
                XDestroyWindow(display(), window);
    }

    Window open(const char* klass, const std::string& title)
    {
        const Window window = XCreateSimpleWindow(display(), root(), 60, 60, 420, 300, 0, 0, 0xeeeeee);
        XChangeProperty(display(), window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        std::string instance(klass);
        for (char& c : instance)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        XClassHint hint { instance.data(), const_cast<char*>(klass) };
        XSetClassHint(display(), window, &hint);
        XMapWindow(display(), window);
        XSync(display(), False);
        m_windows.push_back(window);
        return window;
    }

private:
    std::vector<Window> m_windows;
};

class ProxyInFront : public testing::Test {
protected:
    void SetUp() override
    {
        // The tracked window is the one the window manager makes active.
        if (tallomer::testing::XClient x; !x.ok() || !x.managed())
            GTEST_SKIP() << "this test needs a window manager (the --wm session)";
        auto started = FakeService::start();
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
        auto token = fake->issue_token();
        ASSERT_TRUE(token) << token.error();
        ASSERT_TRUE(tallomer::testing::store_token(*token)) << "secret-tool could not store the token";
    }

    std::map<std::string, std::string> env() const
    {
        const auto script = home.path() / "probe.js";
        std::ofstream(script) << PROBE;
        auto env = tallomer::testing::app_environment(*fake, home.path());
        env["TALLOMER_E2E_SCRIPT"] = script.string();
        env["TALLOMER_LOG"] = "info";
        return env;
    }

    json report(int n)
    {
        auto reports = fake->wait_for_requests("/api/e2e/report", n, 60s);
        EXPECT_TRUE(reports) << (reports ? "" : reports.error());
        if (!reports || static_cast<int>(reports->size()) < n)
            return json::object();
        return (*reports)[n - 1]["body"];
    }

    std::set<std::string> stored_ids() const
    {
        std::set<std::string> ids;
        auto connection = db::open(home.path() / "data" / "com.wrenfold.tallomer" / "hourlooms.db");
        if (connection)
            for (const auto& row : db::fetch_unsent(**connection, 1000).value_or(std::vector<db::ActivityEntry> {}))
                ids.insert(row.id);
        return ids;
    }

    std::string said() const
    {
        return tallomer::testing::run_command("tail -40 '" + (home.path() / "stderr.txt").string() + "'");
    }

    std::unique_ptr<FakeService> fake;
    TempDir home { "tallomer-e2e-proxy-404-" };
};

TEST_F(ProxyInFront, AnHtml404FromAProxyCostsNoRowAndTheSessionGetsEveryOneOnce)
{
    Desk desk;
    ASSERT_TRUE(desk.ok());
    const Window editor = desk.open("Gedit", "notes.txt - gedit");
    const Window terminal = desk.open("XTerm", "make test");

    AppProcess app(TALLOMER_BINARY, env(), home.path() / "stderr.txt");
    const auto tracking = report(1);
    ASSERT_EQ(tracking.value("step", ""), "tracking") << tracking.dump() << said();
    const std::string session = tracking["sessionId"];
    const auto entries = "/api/workspaces/ws_acme/time/sessions/" + session + "/entries";
    ASSERT_TRUE(fake->script(ScriptedAnswer {
        .method = "POST", .path = entries, .status = 404, .body = json(PROXY_PAGE), .content_type = "text/html" }));

    // The user moves between the two windows as work goes; each move ends an interval.
    for (int move = 0; move < 4; ++move) {
        ASSERT_TRUE(desk.activate_managed(move % 2 == 0 ? editor : terminal));
        std::this_thread::sleep_for(4s);
    }
    ASSERT_TRUE(fake->script(ScriptedAnswer { .method = "GET", .path = "/api/e2e/stop", .status = 200 }));
    const auto syncing = report(2);
    ASSERT_EQ(syncing.value("step", ""), "syncing") << syncing.dump() << said();

    // Whichever loop uploads first (the page's, or one started when the app
    // took over the running timer) meets the proxy.
    const auto first = fake->wait_for_requests(entries, 1, 60s);
    ASSERT_TRUE(first && !first->empty()) << "no upload was tried\n" << said();
    ASSERT_EQ((*first)[0]["status"], 404);
    std::set<std::string> answered_by_the_proxy;
    for (const auto& entry : (*first)[0]["body"]["entries"])
        answered_by_the_proxy.insert(entry["clientId"].get<std::string>());
    ASSERT_FALSE(answered_by_the_proxy.empty());

    // The loop's last upload, once it is stopped, is answered by the service itself.
    ASSERT_TRUE(fake->script(ScriptedAnswer { .method = "GET", .path = "/api/e2e/last-upload", .status = 200 }));
    const auto stopped = report(3);
    ASSERT_EQ(stopped.value("step", ""), "stopped") << stopped.dump();

    std::map<std::string, int> delivered;
    const auto delivered_now = [&] {
        delivered.clear();
        if (auto uploads = fake->requests(entries))
            for (const auto& upload : *uploads)
                if (upload["status"] == 200)
                    for (const auto& entry : upload["body"]["entries"])
                        ++delivered[entry["clientId"].get<std::string>()];
        return std::all_of(answered_by_the_proxy.begin(), answered_by_the_proxy.end(),
            [&](const std::string& id) { return delivered.contains(id); });
    };
    const bool all_delivered
        = tallomer::testing::eventually([&] { return delivered_now() && stored_ids().empty(); }, 60s);
    delivered_now();

    auto state = fake->state();
    ASSERT_TRUE(state);
    std::int64_t held = 0;
    std::size_t held_rows = 0;
    for (const auto& s : (*state)["sessions"])
        if (s["id"] == session)
            for (const auto& entry : s["entries"]) {
                held += entry["seconds"].get<std::int64_t>();
                ++held_rows;
            }
    const double tracked = (syncing["at"].get<double>() - tracking["at"].get<double>()) / 1000.0;
    std::size_t dropped = 0;
    for (const auto& id : answered_by_the_proxy)
        dropped += delivered.contains(id) ? 0 : 1;
    std::cout << "[ figures  ] tracked " << tracked << " s; the service holds " << held << " s in " << held_rows
              << " entries; " << answered_by_the_proxy.size() << " rows met the proxy's 404, " << dropped
              << " of them never reached the session\n";

    EXPECT_TRUE(all_delivered) << said();
    EXPECT_EQ(dropped, 0u);
    for (const auto& [id, times] : delivered)
        EXPECT_EQ(times, 1) << id << " reached the session more than once";
    EXPECT_EQ(held_rows, delivered.size());
    // Each entry drops the fraction of its last second; the rest is the session.
    EXPECT_GE(static_cast<double>(held + static_cast<std::int64_t>(held_rows)), tracked - 2.0) << said();
    EXPECT_TRUE(stored_ids().empty()) << "rows are left in the store";

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), std::optional<int>(0));
}

}
