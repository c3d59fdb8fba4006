// Export speed: the whole export of the demo image (14 levels, every screen navigation reaches and
// every map, PNG files in a temporary folder) against the same number of render_screen calls alone,
// which is what the pictures cost without the walk, the encoding and the files.
// Run: build/brimox_bench --benchmark_filter=export
#include <allegro.h>
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "app/export.h"
#include "editors/editors.h"
#include "render/render.h"
#include "tests/harness.h"

namespace {

// The screens Page Up reaches on every level: all of them, less level 12's 2-15.
int reached_screen_count()
{
    int n = 0;
    for (int level = 0; level < LEVEL_COUNT; level++) {
        const int count = static_cast<unsigned char>(level_table[level].screen_count);
        n += count > 0 ? count : 1;
        if (level == 12 && count > 16)
            n -= 14;
    }
    return n;
}

void bm_export_all_levels(benchmark::State &state)
{
    start_editor_for_test();
    char dir[] = "/tmp/brimox-bench-export-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    char err[512];
    for (auto _ : state) {
        if (!export_levels(session(), dir, -1, false, err, sizeof err)) {
            state.SkipWithError(err);
            break;
        }
    }
    state.counters["screens"] = reached_screen_count();
    const std::string command = std::string("rm -rf '") + dir + "'";
    if (system(command.c_str()) != 0)
        fprintf(stderr, "cannot remove %s\n", dir);
}
BENCHMARK(bm_export_all_levels)->Unit(benchmark::kMillisecond);

void bm_render_screen_as_often(benchmark::State &state)
{
    start_editor_for_test();
    const int n = reached_screen_count();
    for (auto _ : state) {
        for (int i = 0; i < n; i++)
            render_screen(view());
        benchmark::ClobberMemory();
    }
    state.counters["screens"] = n;
}
BENCHMARK(bm_render_screen_as_often)->Unit(benchmark::kMillisecond);

} // namespace
