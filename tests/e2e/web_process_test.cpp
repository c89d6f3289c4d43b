// The app's windows on the real GTK backend share one web process and one web
// context: a second window (a nudge popup) adds no WebKit web process of its
// own, and every view caches as a single-page viewer does. GTK runs once
// per process, so the windows live in a child run of this same test program,
// which reports through its exit status.

#include "app_process.h"
#include "coaching/nudge_popup.h"
#include "gtk_child_app.h"
#include "page_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <dirent.h>
#include <fstream>
#include <future>
#include <unistd.h>

using namespace std::chrono_literals;
using tallomer::testing::eventually;

namespace {

constexpr const char* CHILD_ENV = "TALLOMER_WEB_PROCESS_E2E_CHILD";

// WebKit web processes started by this process.
int web_processes()
{
    int count = 0;
    DIR* dir = opendir("/proc");
    if (!dir)
        return -1;
    while (dirent* entry = readdir(dir)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        const auto open = text.find('(');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string comm = text.substr(open + 1, close - open - 1);
        int ppid = 0;
        char state = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid()
            && comm.starts_with("WebKitWebProces"))
            ++count;
    }
    closedir(dir);
    return count;
}

// Shows a nudge popup and waits until its page reports ready; its label.
std::string shown_nudge(tallomer::testing::GtkChildApp& child)
{
    using namespace coaching::nudge_popup;
    show(child.app);
    EXPECT_TRUE(eventually([] { return NUDGES.read()->phase == NudgePhase::Shown; }, 45s))
        << "the nudge page never reported ready";
    return label_for(NUDGES.read()->generation);
}

// Lets the popup's life run out (60 s after the build), which ends it and its timers.
void end_nudge(tallomer::testing::GtkChildApp& child, const std::string& label)
{
    using namespace coaching::nudge_popup;
    child.clock.advance(LIFETIME);
    EXPECT_TRUE(eventually([&] { return child.app->window(label) == nullptr; }, 10s));
    EXPECT_TRUE(eventually([] { return timers_alive() == 0; }, 10s));
}

// What one window's web view runs with.
struct ViewSetup {
    WebKitWebContext* context { nullptr };
    WebKitCacheModel cache_model { WEBKIT_CACHE_MODEL_WEB_BROWSER };
    bool page_cache { true };
};

void collect_views(GtkWidget* widget, std::vector<ViewSetup>& views)
{
    if (WEBKIT_IS_WEB_VIEW(widget)) {
        WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
        WebKitWebContext* context = webkit_web_view_get_context(view);
        WebKitSettings* settings = webkit_web_view_get_settings(view);
        views.push_back({ context, webkit_web_context_get_cache_model(context),
            webkit_settings_get_enable_page_cache(settings) != FALSE });
    } else if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) { collect_views(child, *static_cast<std::vector<ViewSetup>*>(data)); },
            &views);
    }
}

// The web views of every open window, read on the UI thread.
std::vector<ViewSetup> view_setups()
{
    std::promise<std::vector<ViewSetup>> done;
    auto read = [&] {
        std::vector<ViewSetup> views;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next)
            collect_views(GTK_WIDGET(item->data), views);
        g_list_free(toplevels);
        done.set_value(std::move(views));
    };
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            (*static_cast<decltype(read)*>(data))();
            return G_SOURCE_REMOVE;
        },
        &read);
    return done.get_future().get();
}

TEST(WebProcessChild, SecondWindowsShareTheMainWindowsWebProcess)
{
    if (!std::getenv(CHILD_ENV))
        GTEST_SKIP() << "runs as the child of WebProcessE2E";

    tallomer::testing::GtkChildApp child;
    ASSERT_TRUE(child.main_window(30s));
    ASSERT_TRUE(eventually([] { return web_processes() == 1; }, 30s)) << web_processes();

    // The nudge page reports ready once it has loaded: by then its process would be there.
    const std::string label = shown_nudge(child);
    EXPECT_EQ(web_processes(), 1) << "one web process for the main window and the nudge";
    end_nudge(child, label);
}

// A single-page app navigates nowhere: its views keep no pages and no resources for a way back.
TEST(WebProcessChild, EveryWindowRunsInOneDocumentViewerContextWithoutAPageCache)
{
    if (!std::getenv(CHILD_ENV))
        GTEST_SKIP() << "runs as the child of WebProcessE2E";

    tallomer::testing::GtkChildApp child;
    ASSERT_TRUE(child.main_window(30s));
    const std::string label = shown_nudge(child);

    const auto views = view_setups();
    ASSERT_EQ(views.size(), 2u) << "the main window and the nudge";
    for (const auto& view : views) {
        EXPECT_EQ(view.context, views[0].context) << "one context for every window";
        EXPECT_EQ(view.cache_model, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        EXPECT_FALSE(view.page_cache);
    }
    end_nudge(child, label);
}

WebKitWebView* first_view(GtkWidget* widget)
{
    if (WEBKIT_IS_WEB_VIEW(widget))
        return WEBKIT_WEB_VIEW(widget);
    WebKitWebView* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) {
                auto& view = *static_cast<WebKitWebView**>(data);
                if (!view)
                    view = first_view(child);
            },
            &found);
    }
    return found;
}

// Ends the web process that every open view shares; on the UI thread.
void end_web_process()
{
    GList* toplevels = gtk_window_list_toplevels();
    WebKitWebView* view = nullptr;
    for (GList* item = toplevels; item && !view; item = item->next)
        view = first_view(GTK_WIDGET(item->data));
    g_list_free(toplevels);
    ASSERT_NE(view, nullptr);
    webkit_web_view_terminate_web_process(view);
}

// A web process may end (crash, or be killed for memory) while a window's page is
// still loading; the window then loads its page again, not the blank page the view starts with.
TEST(WebProcessChild, APageWhoseWebProcessEndsBeforeItLoadedLoadsAgain)
{
    if (!std::getenv(CHILD_ENV))
        GTEST_SKIP() << "runs as the child of WebProcessE2E";
    using namespace coaching::nudge_popup;

    tallomer::testing::GtkChildApp child;
    ASSERT_TRUE(child.main_window(30s));
    ASSERT_TRUE(eventually([] { return web_processes() == 1; }, 30s)) << web_processes();

    // The popup's view is made and its process ended in one turn of the UI loop,
    // so its page cannot have arrived yet.
    std::promise<void> done;
    child.app->post([&] {
        show(child.app);
        end_web_process();
        done.set_value();
    });
    done.get_future().get();

    const std::string label = label_for(NUDGES.read()->generation);
    EXPECT_TRUE(eventually([] { return NUDGES.read()->phase == NudgePhase::Shown; }, 45s))
        << "the nudge page never reported ready; " << tallomer::testing::page_state(*child.backend, label);
    end_nudge(child, label);
}

// Runs the child tests matching `filter` in a child run of this program; its exit status and output.
void run_child(const std::string& filter)
{
    tallomer::testing::TempDir home("tallomer-web-process-e2e-");
    const auto log = home.path() / "child.txt";
    tallomer::testing::AppProcess child(
        "/proc/self/exe", { { CHILD_ENV, "1" }, { "GTEST_FILTER", filter }, { "GTEST_BRIEF", "0" } }, log);
    const auto status = child.wait(120s);
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(status) << "the child did not finish\n" << output;
    EXPECT_EQ(*status, 0) << output;
}

TEST(WebProcessE2E, SecondWindowsShareTheMainWindowsWebProcess)
{
    if (std::getenv(CHILD_ENV))
        GTEST_SKIP();
    run_child("WebProcessChild.SecondWindowsShareTheMainWindowsWebProcess");
}

TEST(WebProcessE2E, EveryWindowRunsInOneDocumentViewerContextWithoutAPageCache)
{
    if (std::getenv(CHILD_ENV))
        GTEST_SKIP();
    run_child("WebProcessChild.EveryWindowRunsInOneDocumentViewerContextWithoutAPageCache");
}

TEST(WebProcessE2E, APageWhoseWebProcessEndsBeforeItLoadedLoadsAgain)
{
    if (std::getenv(CHILD_ENV))
        GTEST_SKIP();
    run_child("WebProcessChild.APageWhoseWebProcessEndsBeforeItLoadedLoadsAgain");
}

}
