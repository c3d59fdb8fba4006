// The edit journal: the memory that 10,000 steps take, for a mixed session and for the heaviest
// steps there are (object inserts and deletes that shift a long list), and the time of one undo,
// alone and with the display of its place. Run: build/brimox_bench --benchmark_filter=journal
#include <benchmark/benchmark.h>

#include "editors/editors.h"
#include "objects/objects.h"
#include "rom/journal.h"
#include "rom/rom.h"
#include "tests/harness.h"

namespace {

constexpr int STEPS = 10000;

struct Rng {
    uint32_t s = 0x9E3779B9u;
    int below(int n)
    {
        s = s * 1664525u + 1013904223u;
        return static_cast<int>((s >> 8) % static_cast<uint32_t>(n));
    }
};

void insert_step(Rng &rng)
{
    if (list256.used > 250)
        return;
    edit_begin();
    insert_object(&list256, rng.below(20));
    edit_end();
}

void delete_step()
{
    if (list256.on_screen == 0)
        return;
    obj_sel_slot = 0;
    edit_begin();
    delete_object(&list256);
    edit_end();
}

// One step of the kind the user makes most, by weight: placements, object commands, colour
// assignments (half of them with LOCK into every frame), attribute quarter steps.
void mixed_step(Rng &rng)
{
    const int r = rng.below(100);
    const unsigned char v = static_cast<unsigned char>(rng.below(256));
    if (r < 40) {
        set_layout_cell(64 * rng.below(20) + rng.below(64), v);
    } else if (r < 50) {
        insert_step(rng);
    } else if (r < 60) {
        delete_step();
    } else if (r < 70 && list256.on_screen > 0) {
        const int i = list256.slots[0].index;
        edit_begin();
        rom_write(&list256.x[i], v);
        rom_write(&list256.y[i], static_cast<unsigned char>(v ^ 0x55));
        edit_end();
    } else if (r < 80 && list256.on_screen > 0) {
        obj_sel_slot = 0;
        step_object_type(&list256, v & 1);
    } else if (r < 90) {
        unsigned char *base = rom + level_table[cur_level].palette_offset;
        const int p = rng.below(16);
        edit_begin();
        rom_write(&base[p], v & 0x3F);
        if (v & 1)
            for (int k = 0; k < cycle_count; k++)
                rom_write(&base[32 + 16 * k + p], v & 0x3F);
        edit_end();
    } else {
        rom_write(&metatile_attrs[v], static_cast<unsigned char>(metatile_attrs[v] + 1));
    }
    build_object_views(&list256, &list64, cur_screen);
}

// Heavy: inserts at screen 0 and deletes of the first entry, each moving the whole list.
void heavy_step(Rng &rng)
{
    if (list256.used > 200 || rng.below(2)) {
        build_object_views(&list256, &list64, 0);
        delete_step();
    } else {
        edit_begin();
        insert_object(&list256, 0);
        edit_end();
    }
    build_object_views(&list256, &list64, cur_screen);
}

void fill_journal(void (*step)(Rng &))
{
    start_editor_for_test();
    Rng rng;
    while (journal_step_count() < static_cast<size_t>(STEPS))
        step(rng);
}

void report(benchmark::State &state)
{
    state.counters["steps"] = static_cast<double>(journal_step_count());
    state.counters["journal_bytes"] = static_cast<double>(journal_memory());
    state.counters["journal_MiB"] = static_cast<double>(journal_memory()) / (1024.0 * 1024.0);
    state.counters["bytes_per_step"] = static_cast<double>(journal_memory()) / journal_step_count();
}

void bm_journal_memory_mixed(benchmark::State &state)
{
    for (auto _ : state)
        fill_journal(mixed_step);
    report(state);
}
BENCHMARK(bm_journal_memory_mixed)->Unit(benchmark::kMillisecond);

void bm_journal_memory_heavy(benchmark::State &state)
{
    for (auto _ : state)
        fill_journal(heavy_step);
    report(state);
}
BENCHMARK(bm_journal_memory_heavy)->Unit(benchmark::kMillisecond);

// One undo of the 10,000 steps of the mixed session; when all are undone they are redone outside
// the timing.
void undo_next(benchmark::State &state, EditPlace &at)
{
    if (undo_step(&at))
        return;
    state.PauseTiming();
    while (redo_step(&at)) {
    }
    state.ResumeTiming();
    undo_step(&at);
}

void bm_journal_undo_step(benchmark::State &state)
{
    fill_journal(mixed_step);
    EditPlace at;
    for (auto _ : state) {
        undo_next(state, at);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_journal_undo_step);

void bm_journal_undo_and_show(benchmark::State &state)
{
    fill_journal(mixed_step);
    EditPlace at;
    for (auto _ : state) {
        undo_next(state, at);
        show_edit_place(at.level, at.screen);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_journal_undo_and_show)->Unit(benchmark::kMicrosecond);

} // namespace
