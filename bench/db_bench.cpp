#include "db/activity_store.h"
#include "db/entry_id.h"
#include "runtime/clock.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

struct TempStore {
    TempStore()
    {
        std::string pattern = (fs::temp_directory_path() / "tallomer-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
    }
    ~TempStore() { fs::remove_all(dir); }
    fs::path dir;
};

db::ActivityEntry make_entry(int i)
{
    const runtime::WallTime start = runtime::WallTime { seconds { 1'765'000'000 } } + milliseconds { i * 3001 };
    const auto start_text = runtime::to_rfc3339(start);
    return db::ActivityEntry {
        .id = db::new_entry_id(),
        .session_id = "sess-1",
        .task_id = "task-1",
        .app_name = "Code",
        .window_title = "activity_store.cpp — tallomer",
        .started_at = start_text,
        .ended_at = runtime::to_rfc3339(start + 3s),
        .duration = 3,
        .metadata_json = R"({"exe_path":"/usr/bin/code","workspace_id":"ws-1"})",
        .created_at = start_text,
    };
}

// One upload pass's worth: 200 single-row inserts (as the tracking task writes
// them, each its own transaction), then the fetch of unsent rows and the delete.
void BM_Insert200FetchDelete(benchmark::State& state)
{
    TempStore temp;
    auto app = db::init_db(temp.dir);
    if (!app) {
        state.SkipWithError(app.error().c_str());
        return;
    }
    const auto file = temp.dir / db::DATABASE_FILE_NAME;
    int next = 0;
    for (auto _ : state) {
        auto tracking = db::open(file);
        auto fetch = db::open(file);
        auto remove = db::open(file);
        if (!tracking || !fetch || !remove) {
            state.SkipWithError("could not open the database");
            return;
        }
        for (int i = 0; i < 200; ++i)
            (void)db::insert_entry(**tracking, make_entry(next++));
        auto rows = db::fetch_unsent(**fetch);
        if (!rows || rows->size() != 200) {
            state.SkipWithError("fetch did not return 200 rows");
            return;
        }
        std::vector<std::string> ids;
        for (const auto& row : *rows)
            ids.push_back(row.id);
        benchmark::DoNotOptimize(db::delete_entries(**remove, ids));
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_Insert200FetchDelete)->Unit(benchmark::kMillisecond);

}
