// The updater against the fake service's release feed over real HTTP on
// 127.0.0.1: checking, downloading, verifying and installing onto a copy of a
// binary in a temporary directory; and the same through the bridge.

#include "config/config.h"
#include "fake_service.h"
#include "host/access.h"
#include "host/app.h"
#include "host/fake/fake_backend.h"
#include "host/updater/updater.h"
#include "integration/host/minisign_signer.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using host::Json;
using host::updater::Updater;
using updater_testing::as_bytes;
using updater_testing::SigningKey;
namespace fs = std::filesystem;

namespace {

// Started on the first call and kept for the whole test process. A failed start is remembered as
// null, so later tests fail in SetUp and do not try again. Since the tests share one service, each
// has to begin with a reset.
tallomer::testing::FakeService* shared_service()
{
    static std::unique_ptr<tallomer::testing::FakeService> service = [] {
        auto started = tallomer::testing::FakeService::start();
        return started ? std::move(*started) : nullptr;
    }();
    return service.get();
}

const std::string ARTEFACT_NAME = "tallomer-1.0.0-linux-x86_64";
// The literal is split after \x7f because E is a hex digit and would be read as part of the
// escape. The length 7 counts \x7f, the three letters and the three bytes after them.
const std::string NEW_BINARY = std::string("\x7f"
                                           "ELF\x02\x01\x01",
                                   7)
    + "Tallomer 1.0.0 " + std::string(200000, 'b');

std::string read(const fs::path& path)
{
    // A missing file reads as an empty string, so comparing the result with the expected contents
    // also catches a binary that has vanished.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Gives each test a reset service and a directory holding nothing but an old "installed" binary,
// so that a test can tell from the directory alone whether an install took place and whether it
// left anything behind.
class UpdaterService : public testing::Test {
protected:
    void SetUp() override
    {
        service = shared_service();
        ASSERT_NE(service, nullptr) << "the fake service did not start";
        ASSERT_TRUE(service->reset());
        // The process id keeps test programs running at the same time apart. Tests within one
        // process use the same path in turn, which is why it is cleared before use as well as in
        // TearDown.
        dir = fs::temp_directory_path() / ("tallomer-updater-it-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        installed = dir / "tallomer";
        // The temporary stream is closed at the end of this statement, so the contents are on file
        // before the mode is set. The mode is set outright because the umask would otherwise
        // decide it, and a test compares it after the install.
        std::ofstream(installed, std::ios::binary) << "Tallomer 0.9.7";
        fs::permissions(installed, fs::perms(0755));
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string releases() const { return service->releases_base(); }
    std::string artefact_url() const { return releases() + "/" + ARTEFACT_NAME; }

    host::updater::Options options() const
    {
        host::updater::Options o;
        o.current_version = "0.9.7";
        // The key comes from the program's own configuration, so a release signed with
        // SigningKey::development() is accepted only while the two belong together.
        o.pubkey_base64 = config::build().plugins["updater"]["pubkey"].get<std::string>();
        o.endpoints = { releases() + "/latest.json" };
        // This is what lets the plain http address of the fake service through; without it the
        // updater refuses the feed.
        o.loopback_origin = service->origin();
        // The lambda holds its own copy of the path and no pointer to the fixture, so the options
        // can be copied or moved into an Updater freely.
        o.install_target = [path = installed] { return host::Result<fs::path>(path); };
        return o;
    }

    // Sets what the service answers for one release file, replacing an earlier answer. Base64 lets
    // a body of arbitrary bytes travel inside a JSON string. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    void put_release(const std::string& name, const std::string& body, int status = 200, bool base64 = false) const
    {
        auto done = service->control("PUT", "/releases/" + name,
            Json { { "body", base64 ? updater_testing::base64(as_bytes(body)) : body }, { "status", status },
                { "base64", base64 }, { "contentType", base64 ? "application/octet-stream" : "application/json" } });
        ASSERT_TRUE(done.has_value()) << done.error();
    }

    // The signature goes into the feed as given. Tests that stop at check() pass a dummy such as
    // "sig", because an offer is made without verifying it; only an install needs a real one.
    void put_feed(const std::string& version, const std::string& url, const std::string& signature) const
    {
        put_release("latest.json",
            Json { { "version", version }, { "notes", "- Faster sync\n- Quieter nudges" },
                { "pub_date", "2026-04-01T12:00:00Z" },
                { "platforms", { { "linux-x86_64", { { "url", url }, { "signature", signature } } } } } }
                .dump());
    }

    // A newer release whose artefact is signed by `signer` over `signed_bytes`.
    void publish(const SigningKey& signer, const std::string& served, const std::string& signed_bytes) const
    {
        // Served and signed bytes are separate so that a test can make them differ. The signature
        // uses sign()'s defaults, so the tests here exercise the prehashed form.
        put_release(ARTEFACT_NAME, served, 200, true);
        put_feed("1.0.0", artefact_url(), signer.sign(as_bytes(signed_bytes)));
    }

    // If the request log cannot be read the result is 0, but the EXPECT has then already failed
    // the test, so a caller that expects 0 does not pass by mistake.
    std::size_t downloads() const
    {
        auto list = service->requests("/releases/hourlooms-app/" + ARTEFACT_NAME);
        EXPECT_TRUE(list.has_value());
        return list ? list->size() : 0;
    }

    tallomer::testing::FakeService* service { nullptr };
    fs::path dir;
    fs::path installed;
};

TEST_F(UpdaterService, ANewerReleaseIsOfferedWithItsDetails)
{
    put_feed("1.0.0", artefact_url(), "sig");
    Updater updater(options());
    auto offer = updater.check();
    ASSERT_TRUE(offer.has_value()) << offer.error();
    ASSERT_TRUE(offer->is_object()) << offer->dump();
    // The rid is the handle that download_and_install() and close() take; the other tests read it
    // as a 32-bit unsigned number.
    EXPECT_TRUE((*offer)["rid"].is_number_unsigned());
    EXPECT_EQ((*offer)["currentVersion"], "0.9.7");
    EXPECT_EQ((*offer)["version"], "1.0.0");
    EXPECT_EQ((*offer)["date"], "2026-04-01T12:00:00Z");
    EXPECT_EQ((*offer)["body"], "- Faster sync\n- Quieter nudges");

    auto requests = service->requests("/releases/hourlooms-app/latest.json");
    ASSERT_TRUE(requests.has_value());
    // The log is read before the second check below, which would add a request of its own.
    ASSERT_EQ(requests->size(), 1u);
    EXPECT_EQ((*requests)[0]["headers"]["cache-control"], "no-cache");

    auto second = updater.check();
    ASSERT_TRUE(second.has_value());
    EXPECT_NE((*second)["rid"], (*offer)["rid"]) << "each check hands out its own handle";
}

// "No update" is a successful result holding JSON null, distinct from an error. Callers therefore
// have to test has_value() first and then is_object() or is_null().
TEST_F(UpdaterService, TheSameOrAnOlderReleaseIsNoUpdate)
{
    Updater updater(options());
    // The seeded feed names the running version.
    auto seeded = updater.check();
    ASSERT_TRUE(seeded.has_value()) << seeded.error();
    EXPECT_TRUE(seeded->is_null());

    put_feed("0.9.6", artefact_url(), "sig");
    auto older = updater.check();
    ASSERT_TRUE(older.has_value()) << older.error();
    EXPECT_TRUE(older->is_null());
}

TEST_F(UpdaterService, BadFeedsAreErrors)
{
    Updater updater(options());
    struct Case {
        const char* body;
        int status;
        const char* error_part;
    };
    // One Updater goes through all the cases, so a failed check must not spoil the next. The
    // bodies fail at different stages: broken JSON, then valid JSON whose version "1.0" lacks the
    // third number, then an HTTP error whose body does not matter.
    for (const auto& c : { Case { "{\"version\": ", 200, "not a JSON object" },
             Case { "{\"version\":\"1.0\"}", 200, "not a semantic version" },
             Case { "oops", 500, "500 Internal Server Error" } }) {
        put_release("latest.json", c.body, c.status);
        auto checked = updater.check();
        ASSERT_FALSE(checked.has_value()) << c.body;
        EXPECT_NE(checked.error().find(c.error_part), std::string::npos) << checked.error();
    }
    // With the seeded or replaced feed deleted, the service itself answers 404.
    ASSERT_TRUE(service->control("DELETE", "/releases/latest.json").has_value());
    auto missing = updater.check();
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("404 Not Found"), std::string::npos) << missing.error();
}

TEST_F(UpdaterService, AnUnreachableFeedIsAnError)
{
    auto o = options();
    // Nothing is expected to listen on port 1, so the connection fails. The allowed origin has to
    // change along with the endpoint, or the check would fail for using plain http and never try
    // to connect.
    o.endpoints = { "http://127.0.0.1:1/releases/hourlooms-app/latest.json" };
    o.loopback_origin = "http://127.0.0.1:1";
    Updater updater(o);
    EXPECT_FALSE(updater.check().has_value());
}

TEST_F(UpdaterService, PlainHttpIsRefusedOutsideTheDevelopmentLoopbackFeed)
{
    auto o = options();
    // With no allowed origin, the plain http feed is refused before anything is sent; the empty
    // request log below shows that.
    o.loopback_origin.reset();
    Updater strict(o);
    auto checked = strict.check();
    ASSERT_FALSE(checked.has_value());
    EXPECT_NE(checked.error().find("not an https address"), std::string::npos) << checked.error();
    auto requests = service->requests("/releases/hourlooms-app/latest.json");
    ASSERT_TRUE(requests.has_value());
    EXPECT_TRUE(requests->empty());

    // A feed on the allowed origin that points the download elsewhere over http.
    put_feed("1.0.0", "http://127.0.0.2:" + std::to_string(service->port()) + "/x", "sig");
    // The download address has the service's port but another loopback host, so the exception
    // covers one exact origin and not loopback as a whole. check() still makes the offer, since
    // the download address is judged only at install time.
    Updater dev(options());
    auto offer = dev.check();
    ASSERT_TRUE(offer.has_value() && offer->is_object()) << (offer ? offer->dump() : offer.error());
    auto installed_result = dev.download_and_install((*offer)["rid"].get<std::uint32_t>());
    ASSERT_FALSE(installed_result.has_value());
    EXPECT_NE(installed_result.error().find("not an https address"), std::string::npos);
    EXPECT_EQ(read(installed), "Tallomer 0.9.7");
}

TEST_F(UpdaterService, AVerifiedDownloadReplacesTheInstalledBinary)
{
    publish(SigningKey::development(), NEW_BINARY, NEW_BINARY);
    Updater updater(options());
    auto offer = updater.check();
    ASSERT_TRUE(offer.has_value() && offer->is_object()) << (offer ? offer->dump() : offer.error());
    auto done = updater.download_and_install((*offer)["rid"].get<std::uint32_t>());
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(read(installed), NEW_BINARY);
    // The new binary has to carry the old one's mode, or the program could no longer be started.
    EXPECT_EQ(fs::status(installed).permissions(), fs::perms(0755));
    // Listing the directory shows that no working file or backup remains beside the binary after a
    // successful install.
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(dir))
        left.push_back(entry.path());
    EXPECT_EQ(left, (std::vector<fs::path> { installed }));
}

TEST_F(UpdaterService, AnUnverifiedDownloadIsNeverInstalled)
{
    struct Case {
        const char* name;
        SigningKey signer;
        std::string served;
        std::string signed_bytes;
        const char* error_part;
    };
    // The stranger's key id differs from the configured one, so the id comparison refuses it.
    const auto stranger = SigningKey::generate({ 1, 1, 2, 3, 5, 8, 13, 21 });
    // The impostor copies the development key's id but has another key. The id comparison passes
    // and only the signature check can refuse it, hence the same error as for a tampered file.
    const auto impostor = SigningKey::generate(SigningKey::development().key_id());
    for (const auto& c : {
             Case { "tampered file", SigningKey::development(), NEW_BINARY + "!", NEW_BINARY, "does not match" },
             Case { "wrong key id", stranger, NEW_BINARY, NEW_BINARY, "not with the configured key" },
             Case { "untrusted key", impostor, NEW_BINARY, NEW_BINARY, "does not match" },
         }) {
        // In the tampered case the served file is the signed one plus a single "!", so one added
        // byte must be enough for a refusal.
        publish(c.signer, c.served, c.signed_bytes);
        Updater updater(options());
        auto offer = updater.check();
        ASSERT_TRUE(offer.has_value() && offer->is_object()) << c.name;
        auto done = updater.download_and_install((*offer)["rid"].get<std::uint32_t>());
        ASSERT_FALSE(done.has_value()) << c.name;
        EXPECT_NE(done.error().find(c.error_part), std::string::npos) << c.name << ": " << done.error();
        // Checked within the loop, so that a wrong install is reported under the case that caused
        // it.
        EXPECT_EQ(read(installed), "Tallomer 0.9.7") << c.name;
    }
    // Counts the directory's entries: after three refused downloads only the binary may be there.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(UpdaterService, AFailedDownloadLeavesTheBinary)
{
    publish(SigningKey::development(), NEW_BINARY, NEW_BINARY);
    // Only the artefact is deleted. The feed still names it, so the check succeeds and the 404
    // comes from the download.
    ASSERT_TRUE(service->control("DELETE", "/releases/" + ARTEFACT_NAME).has_value());
    Updater updater(options());
    auto offer = updater.check();
    ASSERT_TRUE(offer.has_value() && offer->is_object());
    auto done = updater.download_and_install((*offer)["rid"].get<std::uint32_t>());
    ASSERT_FALSE(done.has_value());
    EXPECT_NE(done.error().find("404 Not Found"), std::string::npos) << done.error();
    EXPECT_EQ(read(installed), "Tallomer 0.9.7");
}

TEST_F(UpdaterService, AClosedHandleCanNoLongerBeInstalled)
{
    // The release is newer and properly signed, so the closed handle is the only reason left for
    // the install to fail.
    publish(SigningKey::development(), NEW_BINARY, NEW_BINARY);
    Updater updater(options());
    auto offer = updater.check();
    ASSERT_TRUE(offer.has_value() && offer->is_object());
    const auto rid = (*offer)["rid"].get<std::uint32_t>();
    ASSERT_TRUE(updater.close(rid).has_value());
    // A handle can be closed once; the second close is an error and not a silent success.
    EXPECT_FALSE(updater.close(rid).has_value());
    auto done = updater.download_and_install(rid);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), "unknown resource id " + std::to_string(rid));
    // The unknown handle is refused before any download starts.
    EXPECT_EQ(downloads(), 0u);
    EXPECT_EQ(read(installed), "Tallomer 0.9.7");
}

// ---- through the bridge -------------------------------------------------------------

class BridgeHarness {
public:
    // Runs a whole app on the fake backend, with its loop on a thread of its own so that the test
    // thread can send commands and wait for replies.
    explicit BridgeHarness(host::updater::Options options)
    {
        auto backend = std::make_unique<host::fake::FakeBackend>();
        // The app takes over the backend below, so the pointer is taken before the move. It is
        // valid only as long as the app is.
        fake = backend.get();
        host::Context context;
        context.settings = std::make_shared<host::Settings>(config::build());
        context.access = std::make_shared<host::AccessTable>(host::AccessTable::build());
        app = host::App::create(std::move(context), std::move(backend), std::make_shared<platform::Platform>());
        // The updater is handed over before the loop starts, so it is in place for the first
        // command.
        app->manage(std::make_shared<Updater>(std::move(options)));
        loop = std::thread([this] { app->run({}); });
        // Blocks until the backend is ready, so invoke() can be called as soon as the constructor
        // returns.
        fake->wait_ready();
    }
    ~BridgeHarness()
    {
        // quit() ends the loop and has to come first: join() would otherwise wait forever, and
        // destroying a thread that was not joined terminates the program.
        fake->quit();
        loop.join();
    }

    // Sends a command as the window with this label, creating the window on first use. The label
    // matters because access depends on it. A reply that does not come within 30 s is returned as
    // an error, so a stuck command fails the test without hanging it.
    host::Reply invoke(const std::string& label, const std::string& name, Json args = Json::object())
    {
        host::WindowConfig config;
        config.label = label;
        if (!app->window(label))
            (void)app->create_window(config);
        auto reply = fake->invoke(label, name, std::move(args));
        if (reply.wait_for(30s) != std::future_status::ready)
            return std::unexpected("no reply within 30 s");
        return reply.get();
    }

    host::fake::FakeBackend* fake { nullptr };
    host::AppHandle app;
    std::thread loop;
};

TEST_F(UpdaterService, ThePageChecksInstallsAndReleasesThroughTheBridge)
{
    publish(SigningKey::development(), NEW_BINARY, NEW_BINARY);
    BridgeHarness h(options());

    auto offer = h.invoke("main", "plugin:updater|check");
    ASSERT_TRUE(offer.has_value()) << offer.error();
    ASSERT_TRUE(offer->is_object());
    EXPECT_EQ((*offer)["version"], "1.0.0");
    // Kept as JSON and passed back unchanged, as a page would do with the handle it received.
    const Json rid = (*offer)["rid"];

    // A rid of the wrong type is refused without using up the real handle, which the next call
    // installs from.
    auto bad_args = h.invoke("main", "plugin:updater|download_and_install", Json { { "rid", "one" } });
    ASSERT_FALSE(bad_args.has_value());

    auto done = h.invoke("main", "plugin:updater|download_and_install", Json { { "rid", rid } });
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_TRUE(done->is_null());
    EXPECT_EQ(read(installed), NEW_BINARY);

    // Installing does not close the handle. The page has to release it, which works once and then
    // fails.
    auto closed = h.invoke("main", "plugin:resources|close", Json { { "rid", rid } });
    ASSERT_TRUE(closed.has_value()) << closed.error();
    EXPECT_FALSE(h.invoke("main", "plugin:resources|close", Json { { "rid", rid } }).has_value());
}

TEST_F(UpdaterService, NudgeWindowsMayNotUseTheUpdater)
{
    // A newer release is on offer, so a check that got through would have something to find. The
    // refusal comes before the updater sends anything, as the empty request log shows.
    put_feed("1.0.0", artefact_url(), "sig");
    BridgeHarness h(options());
    auto refused = h.invoke("nudge-1", "plugin:updater|check");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Command plugin:updater|check not allowed by ACL");
    auto requests = service->requests("/releases/hourlooms-app/latest.json");
    ASSERT_TRUE(requests.has_value());
    EXPECT_TRUE(requests->empty());
}

}
