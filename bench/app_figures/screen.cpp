#include "screen.h"

#include <thread>

using namespace std::chrono_literals;

namespace tallomer::bench {

// The screens by what only each of them shows: the e-mail field of the sign-in
// form; the start/stop plate of the signed-in screen, marked while a timer runs
// and then beside the running clock; the clock canvas, marked live once its
// animation is bound. Looks four times a second until two looks in a row show
// the screen the bench waits for (a start passes through others: loading, the
// screen at rest before a timer is taken over), or for 40 s, then reports and
// stops looking, so that nothing of it runs in a measured window.
constexpr const char* SCREEN_LOOK = R"JS(
(() => {
  const ipc = window.__TALLOMER_IPC__;
  if (ipc === undefined || ipc.label !== 'main') return;
  const look = () => {
    const d = document;
    const plate = d.querySelector('button.hl-plate');
    const live = d.querySelector('canvas[data-testid="clock-canvas"][data-live="true"]');
    let screen = 'unknown';
    if (d.querySelector('input[type=email]')) screen = 'sign-in';
    else if (plate && plate.hasAttribute('data-stop') && d.querySelector('b[data-live]')) screen = 'tracking';
    else if (plate && !plate.hasAttribute('data-stop')) screen = 'idle';
    return { screen, face: live ? live.dataset.face || '' : '', focused: d.hasFocus(), visible: d.visibilityState === 'visible' };
  };
  const send = () => ipc.invoke('api_request', { method: 'POST', path: '/e2e/screen', body: look() }).catch(() => {});
  const wanted = (now) => now.screen === WANT.screen && (WANT.face === null ? now.screen !== 'tracking' || now.face : now.face === WANT.face);
  window.addEventListener('load', () => {
    let before = false;
    let tries = 0;
    const poll = () => {
      const now = wanted(look());
      if ((now && before) || ++tries > 160) return send();
      before = now;
      setTimeout(poll, 250);
    };
    poll();
  });
  // A change of focus or visibility is reported as it comes.
  const later = () => setTimeout(send, 50);
  window.addEventListener('focus', later);
  window.addEventListener('blur', later);
  document.addEventListener('visibilitychange', later);
})();
)JS";

std::string screen_probe(const Expected& expected)
{
    const std::string face = expected.face ? "'" + *expected.face + "'" : "null";
    return "\n{ const WANT = { screen: '" + expected.screen + "', face: " + face + " };" + SCREEN_LOOK + "}\n";
}

std::string describe(const Screen& screen)
{
    return screen.name + (screen.face.empty() ? "" : ", " + screen.face + " live") + ", "
        + (screen.focused ? "focused" : "unfocused") + ", " + (screen.visible ? "visible" : "hidden");
}

std::optional<Screen> latest_screen(const tallomer::testing::FakeService& fake)
{
    const auto reports = fake.requests("/api/e2e/screen");
    if (!reports || reports->empty())
        return std::nullopt;
    const auto& body = reports->back()["body"];
    if (!body.is_object())
        return std::nullopt;
    return Screen { body.value("screen", "unknown"), body.value("face", ""), body.value("focused", false),
        body.value("visible", false) };
}

std::string wait_for_screen(
    const tallomer::testing::FakeService& fake, const Expected& expected, std::chrono::seconds timeout)
{
    const auto matches = [&](const Screen& s) {
        return s.name == expected.screen && (!expected.face || s.face == *expected.face)
            && s.focused == expected.focused && s.visible == expected.visible;
    };
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<Screen> seen;
    for (;;) {
        seen = latest_screen(fake);
        if (seen && matches(*seen))
            return {};
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(200ms);
    }
    const Screen want { expected.screen, expected.face.value_or(""), expected.focused, expected.visible };
    return "not reached: wanted " + describe(want) + "; the page "
        + (seen ? "showed " + describe(*seen) : "never reported");
}

}
