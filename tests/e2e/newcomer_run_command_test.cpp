// A newcomer's first two days with the run command: tools/run.sh (the build
// already made) starts the local service and the app; the newcomer signs in with
// their own e-mail on the service's page in Debian's chromium, picks an open task
// and starts the timer; Ctrl+C in the terminal quits. The service's world file
// then holds the timer's stop and the session's entries, and the next run comes
// up signed in with the same total on the task.

#include "app_process.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Last: it brings in Xlib, whose macros (None, Bool) clash with GoogleTest's names.
#include "x_client.h"

using namespace std::chrono_literals;
using nlohmann::json;
using tallomer::testing::run_command;
using tallomer::testing::TempDir;

// POSIX leaves this declaration to the program. RunCommand's constructor reads the block as the
// base for the child's environment.
extern char** environ;

namespace {

// The same text is typed into the page and later matched against the accounts' "email" fields, so
// both must stay identical. probe() puts it inside a single-quoted JavaScript string, so it must
// hold no single quote.
constexpr const char* NEWCOMER = "margaret.hamilton@example.com";
// Goes into the shell command unquoted on purpose: the shell splits it into two attribute and
// value pairs, service and account. The test clears the item before the first run and after the
// second, but not between them, because the second run has to come up signed in.
const char* const KEYRING_ITEM = "service Hourlooms account Hourlooms/auth_token";

// Shared by both runs' page probes: waiting, clicking, and reporting to the service.
constexpr const char* PROBE_HELPERS = R"JS(
  const ipc = window.__TALLOMER_IPC__;
  const report = (path, body) => ipc.invoke('api_request', { method: 'POST', path, body });
  const pause = () => new Promise((r) => setTimeout(r, 100));
  const settings = () => document.querySelector('button[aria-label="Settings"]');
  const until = async (find, tries = 600) => {
    for (let i = 0; i < tries; i++) {
      const found = find();
      if (found) return found;
      await pause();
    }
    return null;
  };
  const byText = (selector, text) => [...document.querySelectorAll(selector)].find((e) => e.textContent.includes(text));
  const taskTotal = () => {
    const cell = [...document.querySelectorAll('.hl-counters > div')].find((d) => d.querySelector('span')?.textContent === 'Total on task');
    return cell?.querySelector('b')?.textContent ?? null;
  };
)JS";

// The first run: signs in with the newcomer's e-mail, waits for the test's go (it
// adds the newcomer's earlier work on the web), then picks Website Relaunch's
// "Landing page hero" in the task picker and starts the timer, answering what a
// first start asks.
constexpr const char* FIRST_RUN = R"JS(
(() => {
  if (window.__TALLOMER_IPC__ === undefined || window.__TALLOMER_IPC__.label !== 'main') return;
  __HELPERS__
  window.addEventListener('load', async () => {
    const input = await until(() => document.querySelector('input[type=email]') ?? settings());
    if (input && input !== settings()) {
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      setValue.call(input, '__NEWCOMER__');
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.form.requestSubmit();
      await report('/e2e/asked', {});
    }
    if (!(await until(settings, 1200))) return report('/e2e/started', { error: 'never signed in', text: document.body.innerText });
    for (let i = 0; i < 1200; i++) {
      if ((await ipc.invoke('api_request', { method: 'GET', path: '/e2e/go' })).status === 200) break;
      await pause();
    }
    (await until(() => document.querySelector('button[title="Change project & task"]')))?.click();
    const acme = await until(() => byText('.hl-picker button.hl-chip', 'Acme Studio'));
    if (acme && acme.getAttribute('aria-pressed') !== 'true') acme.click();
    (await until(() => byText('.hl-picker button.hl-pick-row', 'Website Relaunch')))?.click();
    const task = await until(() => byText('.hl-picker button.hl-pick-row', 'Landing page hero') ?? byText('.hl-picker p', 'No open tasks'));
    if (!task || task.tagName !== 'BUTTON') return report('/e2e/started', { error: 'no task to pick', text: document.body.innerText });
    task.click();
    const start = await until(() => {
      const button = byText('button.hl-plate', 'Start timer');
      return button && !button.disabled ? button : null;
    });
    if (!start) return report('/e2e/started', { error: 'Start timer stays disabled', text: document.body.innerText });
    start.click();
    // A first start asks first: what is noted while the timer runs, and the day's mood.
    let tracking = null;
    for (let i = 0; i < 600 && !tracking; i++) {
      tracking = byText('.hl-status', 'Tracking');
      const question = byText('button', 'Start the timer') ?? byText('[data-testid="mood-sheet"] button', 'Save mood');
      if (!tracking && question) question.click();
      await pause();
    }
    // The session runs a few seconds, so that it has entries to send.
    await new Promise((r) => setTimeout(r, 3000));
    await report('/e2e/started', { tracking: tracking !== null, total: taskTotal(), text: document.body.innerText });
  });
})();
)JS";

// The next run: what the window shows once it has come up.
constexpr const char* NEXT_RUN = R"JS(
(() => {
  if (window.__TALLOMER_IPC__ === undefined || window.__TALLOMER_IPC__.label !== 'main') return;
  __HELPERS__
  window.addEventListener('load', async () => {
    const shown = await until(() => settings() ?? document.querySelector('input[type=email]'));
    const signedIn = shown !== null && shown === settings();
    // The remembered task knows only its code until the project's tasks, with their
    // totals, have come from the service.
    const named = signedIn ? await until(() => byText('.hl-task-row', 'Landing page hero')) : null;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await report('/e2e/shown', { signedIn, named: named !== null, total: taskTotal(), text: document.body.innerText });
  });
})();
)JS";

// The helpers go in first, so a __NEWCOMER__ inside them would be filled in as well.
// std::regex_replace reads "$" in a replacement as a format sign ("$&" is the whole match), so
// neither the helpers nor the e-mail may contain one that is meant literally.
std::string probe(std::string text)
{
    text = std::regex_replace(text, std::regex("__HELPERS__"), PROBE_HELPERS);
    return std::regex_replace(text, std::regex("__NEWCOMER__"), NEWCOMER);
}

// A text field of a JSON object; empty when absent or not text.
std::string text_of(const json& object, const char* key)
{
    // The contains() test must come before the lookup: operator[] on a const json object has
    // undefined behaviour for a missing key. A field that is present but null, such as "sectionId"
    // in the session added below, gives an empty string too.
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return {};
    return object[key].get<std::string>();
}

// A file that does not exist yet reads as an empty string, not as an error. The polling loops
// depend on this, since they start reading before the run or the opener has written anything.
std::string read_file(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string shell_quoted(const std::string& text)
{
    // Nothing is special to the shell inside single quotes except the closing quote itself. That
    // one is written as: close, escaped quote, reopen. So it's becomes 'it'\''s', and an empty
    // text becomes '', which still counts as an argument.
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::filesystem::path artifacts()
{
    auto dir = std::filesystem::path(TALLOMER_ARTIFACTS) / "e2e" / "newcomer-run";
    std::filesystem::create_directories(dir);
    return dir;
}

// One run of tools/run.sh as a terminal runs it: a foreground job, its own process
// group, which is where a Ctrl+C goes.
class RunCommand {
public:
    // Everything the child needs is built before the fork, leaving it with little more than system
    // calls. A forked child has just the one thread, so allocating there could wait forever on a
    // lock that another thread held at the fork.
    RunCommand(const std::map<std::string, std::string>& env, const std::filesystem::path& output)
        : m_output(output)
    {
        // A map, so that a variable from `env` replaces the inherited one instead of standing
        // beside it as a duplicate.
        std::map<std::string, std::string> all;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            // Splits at the first "=", since a value may contain more of them: "A=b=c" gives the
            // name A and the value "b=c".
            if (const auto eq = entry.find('='); eq != std::string::npos)
                all[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        // Removed before `env` is laid over the rest, so a value inherited from the test's own
        // surroundings does not reach the run, while one given in `env` would.
        all.erase("TALLOMER_FAKE_WORLD");
        for (const auto& [k, v] : env)
            all[k] = v;
        std::vector<std::string> strings;
        for (const auto& [k, v] : all)
            strings.push_back(k + "=" + v);
        // Pointers are taken once `strings` is complete. Adding to it afterwards could move the
        // strings and leave these pointers dangling.
        std::vector<char*> envp;
        for (auto& s : strings)
            envp.push_back(s.data());
        // execve finds the end of the environment by this null pointer.
        envp.push_back(nullptr);
        const std::string script = std::string(TALLOMER_SOURCE_DIR) + "/tools/run.sh";

        // Parent and child both call setpgid, because either may run first after the fork.
        // Whichever does, the group exists before the script starts and before interrupt() or the
        // destructor signals it. The later call changes nothing, so its result is ignored.
        m_pid = ::fork();
        if (m_pid == 0) {
            (void)::setpgid(0, 0);
            // As a terminal's shell starts a command in the foreground: Ctrl+C is
            // heard, whatever this process was started with.
            (void)::signal(SIGINT, SIG_DFL);
            (void)::signal(SIGQUIT, SIG_DFL);
            // Standard output and standard error share one open file and so one write position,
            // which keeps them from overwriting each other. service_origin() reads this file while
            // the run is still writing it.
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            // Reading standard input meets end of file at once. The child's group is not the
            // foreground group of the terminal the tests may run in, so a read from that terminal
            // could stop it.
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            // bash is given the script as an argument, so the script needs no execute permission.
            // If execve fails, _exit(127) ends the child at once, with the status shells use for a
            // command not found, and keeps it from running on into the test's own code.
            const char* argv[] = { "bash", script.c_str(), "--no-build", nullptr };
            ::execve("/bin/bash", const_cast<char* const*>(argv), envp.data());
            ::_exit(127);
        }
        (void)::setpgid(m_pid, m_pid);
    }

    ~RunCommand()
    {
        // Once m_status is set the child has been reaped and its pid may belong to another
        // process, so it is no longer signalled. Otherwise the whole group is killed, and waitpid
        // keeps the script from staying behind as a zombie.
        if (m_pid > 0 && !m_status) {
            (void)::kill(-m_pid, SIGKILL);
            (void)::waitpid(m_pid, nullptr, 0);
        }
        // The service is also killed by its own pid, as the group kill reaches just the processes
        // in the script's group. The pid stays -1 until service_origin() finds it, and the test
        // for a positive number matters: kill(-1, ...) would signal every process the user may
        // signal.
        if (m_service_pid > 0)
            (void)::kill(m_service_pid, SIGKILL);
    }

    // A copy would kill and reap the same child a second time.
    RunCommand(const RunCommand&) = delete;
    RunCommand& operator=(const RunCommand&) = delete;

    // The origin of the service it started, once it says so.
    std::optional<std::string> service_origin(std::chrono::milliseconds timeout)
    {
        const std::regex line(R"(fake Tallomer service \(pid (\d+)\) on (http://127\.0\.0\.1:\d+))");
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // running() ends the wait early when the script has already exited, so a failed start is
        // reported without sitting out the whole timeout.
        while (std::chrono::steady_clock::now() < deadline && running()) {
            const std::string text = read_file(m_output);
            std::smatch found;
            if (std::regex_search(text, found, line)) {
                m_service_pid = std::stoi(found[1]);
                return found[2].str();
            }
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    // Ctrl+C in its terminal.
    void interrupt() const { (void)::kill(-m_pid, SIGINT); }

    // A zero timeout still makes one waitpid call, so asking this also reaps a child that has
    // ended and records its status.
    bool running() { return !wait(0ms); }

    // Gives the exit status as a shell would: the exit code, or 128 plus the signal number, so a
    // death by SIGKILL (9) is 137. Empty means the child was still running at the deadline. The
    // status is kept, since a second waitpid on a reaped child would fail; later calls return it
    // at once.
    std::optional<int> wait(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_status) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else if (std::chrono::steady_clock::now() >= deadline)
                break;
            else
                std::this_thread::sleep_for(50ms);
        }
        return m_status;
    }

    int service_pid() const { return m_service_pid; }

private:
    std::filesystem::path m_output;
    pid_t m_pid { -1 };
    int m_service_pid { -1 };
    // Empty while the child has not been reaped; set once by wait().
    std::optional<int> m_status;
};

// Talks to the service the run command started (the control interface and the REST API).
json http(const std::string& method, const std::string& url, const std::optional<json>& body = std::nullopt,
    const std::string& bearer = {})
{
    // The 150 s limit is longer than the 120 s that the callers of requests() let the service hold
    // an answer, so the service's own timeout comes first and curl does not cut the wait short.
    std::string command = "curl -sS -m 150 -X " + method + " " + shell_quoted(url);
    if (body)
        command += " -H 'content-type: application/json' --data-binary " + shell_quoted(body->dump());
    if (!bearer.empty())
        command += " -H " + shell_quoted("authorization: Bearer " + bearer);
    // curl's error text is merged into the output and is not JSON. Parsing without exceptions then
    // yields a discarded value, for which is_object() is false, and callers check that instead of
    // catching.
    return json::parse(run_command(command + " 2>&1"), nullptr, false);
}

// Waits for `path` to have been asked of the service; its request bodies.
json requests(const std::string& origin, const std::string& path, std::chrono::seconds timeout)
{
    // The service holds this request open until one matching request has come in or the time is
    // up; 120 s is sent as timeoutMs=120000.
    const json got = http("GET",
        origin + "/__control/requests/wait?path=" + path
            + "&count=1&timeoutMs=" + std::to_string(std::chrono::milliseconds(timeout).count()));
    // Stays an empty array when the service gave no usable answer or no request came, so callers
    // need just the one empty() check.
    json bodies = json::array();
    if (got.is_object())
        for (const auto& request : got.value("requests", json::array()))
            bodies.push_back(request["body"]);
    return bodies;
}

TEST(NewcomerRunCommand, SignsInTimesAnOpenTaskQuitsWithCtrlCAndComesBackSignedInWithTheSameTotal)
{
    // The session's entries are of the window the window manager makes active.
    if (tallomer::testing::XClient x; !x.ok() || !x.managed())
        GTEST_SKIP() << "this test needs a window manager (the --wm session)";
    // Lives outside the blocks of both runs, so the second run finds the state and data
    // directories the first one left.
    TempDir home("tallomer-e2e-newcomer-run-");
    (void)run_command(std::string("secret-tool clear ") + KEYRING_ITEM + " 2>/dev/null");
    // Lies under the XDG_STATE_HOME given to the runs below; the two paths must change together.
    const auto world_file = home.path() / "state" / "tallomer" / "fake-service-world.json";

    // The desktop's opener hands the address over and returns; the test then plays
    // the person at the browser with that address.
    const auto bin = home.path() / "bin";
    const auto address_file = home.path() / "opened.txt";
    std::filesystem::create_directories(bin);
    // The address is written to a ".part" file and then renamed, so the polling loop below sees
    // either no file or the complete address. The temporary stream closes at the end of the
    // statement, before the script can be run.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > "
                                    << shell_quoted(address_file.string() + ".part") << " && mv "
                                    << shell_quoted(address_file.string() + ".part") << ' '
                                    << shell_quoted(address_file.string()) << "\n";
    // Without the execute permission the PATH search would pass over this file and find the
    // system's own xdg-open.
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    std::ofstream(home.path() / "first.js") << probe(FIRST_RUN);
    std::ofstream(home.path() / "next.js") << probe(NEXT_RUN);
    // `bin` comes first in PATH so that its xdg-open is the one found. The second run reuses this
    // map and changes just the page script.
    std::map<std::string, std::string> env {
        { "TALLOMER_BUILD_DIR", std::filesystem::path(TALLOMER_BINARY).parent_path().string() },
        { "HOME", home.path().string() },
        { "XDG_STATE_HOME", (home.path() / "state").string() },
        { "XDG_DATA_HOME", (home.path() / "data").string() },
        { "PATH", bin.string() + ":" + std::getenv("PATH") },
        { "TALLOMER_E2E_SCRIPT", (home.path() / "first.js").string() },
    };
    const auto shots = artifacts();

    std::string first_total;
    {
        RunCommand run(env, home.path() / "first-run.txt");
        const auto origin = run.service_origin(120s);
        ASSERT_TRUE(origin) << read_file(home.path() / "first-run.txt");
        // The page reports to "/e2e/asked", while the service sees "/api/e2e/asked"; the other
        // reports differ by the same prefix.
        ASSERT_FALSE(requests(*origin, "/api/e2e/asked", 120s).empty())
            << "the sign-in screen never asked for the browser\n"
            << read_file(home.path() / "first-run.txt");
        std::string address;
        // The page's report and the opener's file arrive independently, so the file gets up to 300
        // rounds of 100 ms, about 30 s.
        for (int i = 0; i < 300 && address.empty(); ++i) {
            address = read_file(address_file);
            if (address.empty())
                std::this_thread::sleep_for(100ms);
        }
        // rfind with position 0 tests for a prefix. An address that never came is empty and fails
        // here too.
        ASSERT_EQ(address.rfind(*origin + "/desktop-auth?", 0), 0u) << "opened: " << address;
        const std::string browser_output = run_command("node "
            + shell_quoted(std::string(TALLOMER_SOURCE_DIR) + "/tests/support/sign_in_browser.mjs") + ' '
            + shell_quoted(address) + ' ' + shell_quoted("Continue with this email") + ' '
            + shell_quoted(shots.string()));
        const json browser = json::parse(browser_output, nullptr, false);
        ASSERT_TRUE(browser.is_object() && browser.value("ok", false)) << browser_output;

        // Two hours the newcomer logged on the web before, so the task's total says something.
        json state = http("GET", *origin + "/__control/state");
        ASSERT_TRUE(state.is_object()) << state.dump();
        // Accounts are keyed by id, so the newcomer's is found by e-mail. The added session needs
        // that id to count as theirs.
        std::string user_id;
        for (const auto& [id, user] : state["users"].items())
            if (text_of(user, "email") == NEWCOMER)
                user_id = id;
        ASSERT_FALSE(user_id.empty()) << "no account for " << NEWCOMER;
        // 09:00 to 11:00 makes the two hours expected as "2h 00m" below. The id "ses_earlier"
        // later tells this session apart from the one the app records.
        state["sessions"].push_back({ { "id", "ses_earlier" }, { "workspaceId", "ws_acme" }, { "userId", user_id },
            { "projectCode", "WEB" }, { "taskCode", "WEB-12" }, { "taskTitle", "Landing page hero" },
            { "sectionId", nullptr }, { "sectionName", nullptr }, { "startedAt", "2026-01-05T09:00:00.000Z" },
            { "endedAt", "2026-01-05T11:00:00.000Z" }, { "endReason", "stopped" }, { "source", "web" },
            { "notes", nullptr }, { "idleSeconds", 0 }, { "keptSeconds", 0 }, { "lastHeartbeatAt", nullptr },
            { "entries", json::array() } });
        ASSERT_EQ(http("PUT", *origin + "/__control/state", state).value("ok", false), true);
        // Answers the page's polling of "/e2e/go". It has to come after the state is put back: the
        // page opens the task picker once it gets this answer, and the total must already include
        // the earlier session.
        ASSERT_TRUE(http("POST", *origin + "/__control/scripts",
            json { { "method", "GET" }, { "path", "/api/e2e/go" }, { "times", nullptr }, { "body", json::object() } })
                        .is_object());

        const auto started = requests(*origin, "/api/e2e/started", 120s);
        (void)tallomer::testing::screenshot(shots / "first-run.png");
        ASSERT_FALSE(started.empty()) << "the page never reported\n" << read_file(home.path() / "first-run.txt");
        // When a step fails, the page reports to this same path with an "error" and no "tracking",
        // so the default of false fails the test and the dump shows the reason.
        ASSERT_TRUE(started[0].value("tracking", false)) << started[0].dump();
        first_total = text_of(started[0], "total");
        // The new session has run for a few seconds at this point, too little to change the
        // minutes shown.
        EXPECT_EQ(first_total, "2h 00m") << started[0].dump();

        // The timer is still running here, which is what makes the session end with "quit" and not
        // "stopped".
        run.interrupt();
        const auto status = run.wait(90s);
        ASSERT_TRUE(status) << "the run command did not end after Ctrl+C\n" << read_file(home.path() / "first-run.txt");
        errno = 0;
        // Signal 0 delivers nothing and just checks that the process exists; -1 means it is gone.
        EXPECT_EQ(::kill(run.service_pid(), 0), -1) << "the service outlived the run command";
    }

    // The world file holds the newcomer's session, stopped on the quit, with its entries.
    const json world = json::parse(read_file(world_file), nullptr, false);
    ASSERT_TRUE(world.is_object()) << "no readable " << world_file;
    // Starts as null and stays so when nothing matches, which the is_object() check below catches.
    json session;
    // An unknown user id falls back to an empty object, whose e-mail reads as empty and so does
    // not match.
    for (const auto& s : world["sessions"])
        if (text_of(s, "taskCode") == "WEB-12" && text_of(s, "id") != "ses_earlier"
            && text_of(world["users"].value(text_of(s, "userId"), json::object()), "email") == NEWCOMER)
            session = s;
    ASSERT_TRUE(session.is_object()) << "no session of the newcomer on WEB-12 in the file";
    EXPECT_EQ(text_of(session, "endReason"), "quit") << world["sessions"].dump();
    EXPECT_FALSE(session["endedAt"].is_null()) << session.dump();
    EXPECT_GE(session["entries"].size(), 1u) << session.dump();

    env["TALLOMER_E2E_SCRIPT"] = (home.path() / "next.js").string();
    {
        RunCommand run(env, home.path() / "next-run.txt");
        // The second run writes to its own file, so the first run's line, with its old pid and
        // origin, cannot be matched here.
        const auto origin = run.service_origin(120s);
        ASSERT_TRUE(origin) << read_file(home.path() / "next-run.txt");
        const auto shown = requests(*origin, "/api/e2e/shown", 120s);
        (void)tallomer::testing::screenshot(shots / "next-run.png");
        ASSERT_FALSE(shown.empty()) << "the page never reported\n" << read_file(home.path() / "next-run.txt");
        EXPECT_TRUE(shown[0].value("signedIn", false)) << shown[0].dump();
        EXPECT_TRUE(shown[0].value("named", false)) << shown[0].dump();
        // The page reads the total after the task's title has appeared, because until then the
        // remembered task has no totals from the service. Both totals are compared as displayed
        // text.
        EXPECT_EQ(text_of(shown[0], "total"), first_total) << shown[0].dump();
        run.interrupt();
        EXPECT_TRUE(run.wait(90s)) << "the run command did not end after Ctrl+C";
    }
    (void)run_command(std::string("secret-tool clear ") + KEYRING_ITEM + " 2>/dev/null");
}

}
