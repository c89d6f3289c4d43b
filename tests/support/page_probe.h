#pragma once
// A page script for end-to-end tests of the real binary, driven by a list of
// steps the test writes as JSON, and the wait for what it reports.

#include "fake_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

namespace tallomer::testing {

// Runs `steps` in the main window once it has loaded: "go" waits until the test
// lets GET /api/e2e/{go} answer 200; "timer" starts a timer on the service and
// records it as the app's session; "track" starts tracking for it; "invoke"
// calls a command; "quitTwice" sends two quit requests at once; "pause" lets
// the session run a while; "report" posts what it knows, with the page's time,
// to /api/e2e/report.
inline std::string page_probe(const std::string& steps)
{
    static constexpr const char* PROBE = R"JS(
(() => {
  const ipc = window.__TALLOMER_IPC__;
  if (ipc === undefined || ipc.label !== 'main') return;
  const steps = __STEPS__;
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const report = (body) => ipc.invoke('api_request', { method: 'POST', path: '/e2e/report', body }).catch(() => {});
  window.addEventListener('load', async () => {
    const state = {};
    try {
      for (const step of steps) {
        if (step.go) {
          while ((await ipc.invoke('api_request', { method: 'GET', path: '/e2e/' + step.go })).status !== 200) await pause(100);
        } else if (step.timer) {
          const started = await ipc.invoke('api_request', {
            method: 'POST',
            path: '/workspaces/ws_acme/time/timer/start',
            body: { projectCode: 'WEB', taskCode: 'WEB-14', sectionId: 'sec_web14_design' },
          });
          state.sessionId = JSON.parse(started.body).data.id;
          await ipc.invoke('start_session_tracking', { workspaceId: 'ws_acme', sessionId: state.sessionId });
        } else if (step.track) {
          await ipc.invoke('start_tracking', { sessionId: state.sessionId, taskId: 'WEB-14', workspaceId: 'ws_acme' });
        } else if (step.invoke) {
          await ipc.invoke(step.invoke, step.args ?? {});
        } else if (step.quitTwice) {
          await Promise.all([ipc.invoke('quit_app'), ipc.invoke('quit_app')]);
        } else if (step.pause) {
          await pause(step.pause);
        } else if (step.report) {
          await report({ step: step.report, at: Date.now(), ...state });
        }
      }
    } catch (e) {
      await report({ error: String(e) });
    }
  });
})();
)JS";
    return std::regex_replace(PROBE, std::regex("__STEPS__"), steps);
}

// The n-th report of the page (1-based), waited for; an empty object when it
// never came. The bound is a loaded machine's launch and more.
inline nlohmann::json page_report(const FakeService& fake, int n)
{
    auto reports = fake.wait_for_requests("/api/e2e/report", n, std::chrono::minutes(3));
    EXPECT_TRUE(reports) << (reports ? "" : reports.error());
    if (!reports || static_cast<int>(reports->size()) < n)
        return nlohmann::json::object();
    return (*reports)[n - 1]["body"];
}

}
