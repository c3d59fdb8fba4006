// The edit journal: the memory that 10,000 steps take, for a mixed session and for the heaviest
// steps there are (object inserts and deletes that shift a long list), and the time of one undo,
// alone and with the display of its place. Run: build/brimox_bench --benchmark_filter=journal
#include <benchmark/benchmark.h>

#include "editors/editors.h"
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

// A step of the session at its place now.
struct Edit : Step {
    Edit() : Step(::doc(), edit_place(session())) {}
};

void insert_step(Rng &rng)
{
    View &v = view();
    if (v.list256.used > 250)
        return;
    Edit step;
    insert_object(step, v, v.list256, rng.below(20));
}

void delete_step()
{
    View &v = view();
    if (v.list256.on_screen == 0)
        return;
    v.obj_sel_slot = 0;
    Edit step;
    delete_object(step, v, v.list256);
}

// One step of the kind the user makes most, by weight: placements, object commands, colour
// assignments (half of them with LOCK into every frame), attribute quarter steps.
void mixed_step(Rng &rng)
{
    View &view_now = view();
    ObjectList &list = view_now.list256;
    const int r = rng.below(100);
    const unsigned char v = static_cast<unsigned char>(rng.below(256));
    if (r < 40) {
        Edit step;
        set_layout_cell(step, view_now.cur_level, 64 * rng.below(20) + rng.below(64), v);
    } else if (r < 50) {
        insert_step(rng);
    } else if (r < 60) {
        delete_step();
    } else if (r < 70 && list.on_screen > 0) {
        const int i = list.slots[0].index;
        Edit step;
        step.write(list.offset + list.capacity + i, v);
        step.write(list.offset + 2 * list.capacity + i, static_cast<unsigned char>(v ^ 0x55));
    } else if (r < 80 && list.on_screen > 0) {
        view_now.obj_sel_slot = 0;
        Edit step;
        step_object_type(step, view_now, list, v & 1);
    } else if (r < 90) {
        const uint32_t base = level_table[view_now.cur_level].palette_offset;
        const int p = rng.below(16);
        Edit step;
        write_palette_byte(step, base + p, v & 0x3F);
        if (v & 1)
            for (int k = 0; k < view_now.cycle_count; k++)
                write_palette_byte(step, base + 32 + 16 * k + p, v & 0x3F);
    } else {
        const uint32_t attr = level_table[view_now.cur_level].attr_offset + v;
        Edit step;
        step.write(attr, static_cast<unsigned char>(doc().byte(attr) + 1));
    }
    build_object_views(view_now, view_now.cur_screen);
}

// Heavy: inserts at screen 0 and deletes of the first entry, each moving the whole list.
void heavy_step(Rng &rng)
{
    View &v = view();
    if (v.list256.used > 200 || rng.below(2)) {
        build_object_views(v, 0);
        delete_step();
    } else {
        Edit step;
        insert_object(step, v, v.list256, 0);
    }
    build_object_views(v, v.cur_screen);
}

void fill_journal(void (*step)(Rng &))
{
    start_editor_for_test();
    Rng rng;
    while (journal_step_count(doc()) < static_cast<size_t>(STEPS))
        step(rng);
}

void report(benchmark::State &state)
{
    state.counters["steps"] = static_cast<double>(journal_step_count(doc()));
    state.counters["journal_bytes"] = static_cast<double>(journal_memory(doc()));
    state.counters["journal_MiB"] = static_cast<double>(journal_memory(doc())) / (1024.0 * 1024.0);
    state.counters["bytes_per_step"] = static_cast<double>(journal_memory(doc())) / journal_step_count(doc());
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
    if (undo_step(doc(), 0, &at))
        return;
    state.PauseTiming();
    while (redo_step(doc(), 0, &at)) {
    }
    state.ResumeTiming();
    undo_step(doc(), 0, &at);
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
        show_edit_place(session(), at);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_journal_undo_and_show)->Unit(benchmark::kMicrosecond);

} // namespace
