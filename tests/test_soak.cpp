// A long random session: 100,000 valid key and mouse events through the loop, into the editors'
// modes, saves, undo and redo included. Afterwards the image may differ from the one loaded only
// where some command may write, the object lists are still sorted and packed, and a save writes
// exactly the image in memory.
#include <allegro.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/harness.h"
#include "tests/temp_tree.h"

namespace {

struct Rng {
    uint32_t s;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// Keys of the main loop and the editors; Escape is left out so the session runs to its end.
struct KeyWeight {
    int key;
    int weight;
};
const KeyWeight soak_keys[] = {
    {KEY_F1, 3},    {KEY_F2, 3},    {KEY_PGUP, 8},  {KEY_PGDN, 8},    {KEY_INSERT, 6},
    {KEY_DEL, 6},   {KEY_HOME, 4},  {KEY_END, 4},   {KEY_LEFT, 5},    {KEY_RIGHT, 5},
    {KEY_UP, 5},    {KEY_DOWN, 5},  {KEY_F5, 1},    {KEY_TAB, 5},     {KEY_TILDE, 5},
    {KEY_F9, 2},    {KEY_F10, 2},   {KEY_F11, 2},   {KEY_A, 3},       {KEY_F12, 2},
    {KEY_ENTER, 12}, {KEY_Z, 3},    {KEY_Y, 2},
};

int random_key(Rng &rng)
{
    int total = 0;
    for (const KeyWeight &k : soak_keys)
        total += k.weight;
    int r = rng.below(total);
    for (const KeyWeight &k : soak_keys) {
        if (r < k.weight)
            return k.key;
        r -= k.weight;
    }
    return KEY_ENTER;
}

void script_random_session(Rng &rng, int events)
{
    while (script_left() < events) {
        const int r = rng.below(100);
        if (r < 45) {
            const int k = random_key(rng);
            script_key_down(k);
            script_nothing(rng.below(3));
            script_key_up(k);
        } else if (r < 48) {
            script_shift(rng.below(2));
        } else if (r < 50) {
            script_ctrl(rng.below(2));   // with Z and Y: undo and redo
        } else if (r < 90) {
            script_move(rng.below(320), rng.below(240));
            script_buttons(1 + rng.below(3));
            script_nothing(rng.below(2));
            script_buttons(0);
        } else {
            script_move(rng.below(320), rng.below(240));
        }
    }
    // Leave every editor: each level of nesting takes at most two presses of Enter.
    script_shift(0);
    script_ctrl(0);
    script_buttons(0);
    for (int i = 0; i < 20; i++)
        script_key(KEY_ENTER);
    script_nothing(5);
}

// ROM ranges that some command may write.
struct Range {
    uint32_t start;
    uint32_t size;
};

std::vector<Range> writable_ranges()
{
    std::vector<Range> r;
    for (int l = 0; l < LEVEL_COUNT; l++) {
        const LevelInfo &row = level_table[l];
        const uint32_t screens = l == 12 ? 19 : row.screen_count;
        r.push_back({row.layout_offset, 64 * screens});
        r.push_back({row.attr_offset, 256});
        r.push_back({row.palette_offset, 32u + 16u * cycle_frame_count[l]});
        const uint32_t t = level_table[bank_row(l)].tiles_offset;
        r.push_back({t + 0x1600, 0x500});   // both object lists
    }
    r.push_back({LEVEL10_ALT_PALETTE, 32 + 16 * 2});
    r.push_back({LEVEL12_ALT_COLOURS, 6});
    r.push_back({picture_info.attr_table_offset, 64});
    r.push_back({picture_info.palette_offset, 32});
    return r;
}

void expect_lists_sorted_and_packed(const unsigned char *image)
{
    const unsigned char *r = image + ROM_HEADER_SIZE;
    for (int b = 0; b < 8; b++) {
        const uint32_t t = level_table[b].tiles_offset;
        const struct {
            uint32_t screen, x, y, type;
            int n;
        } lists[2] = {{t + 0x1600, t + 0x1700, t + 0x1800, t + 0x1900, 256},
                      {t + 0x1A00, t + 0x1A40, t + 0x1A80, t + 0x1AC0, 64}};
        for (const auto &l : lists) {
            bool unused_seen = false;
            for (int i = 0; i < l.n; i++) {
                const bool unused = r[l.type + i] == 0xFF;
                if (unused) {
                    unused_seen = true;
                    EXPECT_EQ(r[l.screen + i], 0xFF) << "region " << b << " entry " << i;
                    EXPECT_EQ(r[l.x + i], 0xFF) << "region " << b << " entry " << i;
                    EXPECT_EQ(r[l.y + i], 0xFF) << "region " << b << " entry " << i;
                } else {
                    EXPECT_FALSE(unused_seen) << "region " << b << ": entry " << i << " in use behind an unused one";
                    if (i > 0 && r[l.type + i - 1] != 0xFF) {
                        EXPECT_LE(r[l.screen + i - 1], r[l.screen + i]) << "region " << b << " entry " << i;
                    }
                }
            }
        }
    }
}

// The session in a folder of its own, where its saves write the image and their restore points.
class Soak : public ::testing::Test {
protected:
    InTempFolder folder{"brimox-soak"};
    void SetUp() override { start_editor_for_test(7); }
};

TEST_F(Soak, HundredThousandRandomEventsKeepTheImageSound)
{
    const std::vector<unsigned char> before = image_copy();
    Rng rng{0x2545F491u};
    script_random_session(rng, 100000);
    ASSERT_EQ(run_main_loop(), 0);
    ASSERT_EQ(script_left(), 0);
    ASSERT_EQ(session().mode_count, 1) << "the session did not get back to the main display";

    // The image is always what a save writes: it is compared whole, and then saved.
    const unsigned char *image = doc().image();
    EXPECT_EQ(memcmp(before.data(), image, ROM_HEADER_SIZE), 0) << "header changed";
    std::vector<bool> writable(ROM_SIZE, false);
    for (const Range &w : writable_ranges())
        for (uint32_t i = 0; i < w.size; i++)
            writable[w.start + i] = true;
    int changed = 0, outside = 0;
    for (int i = 0; i < ROM_SIZE; i++) {
        if (before[ROM_HEADER_SIZE + i] == image[ROM_HEADER_SIZE + i])
            continue;
        changed++;
        if (!writable[i] && outside++ < 10)
            ADD_FAILURE() << "ROM byte 0x" << std::hex << i << " changed outside every editable area";
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(changed, 100) << "the session edited next to nothing";
    expect_lists_sorted_and_packed(image);

    script_key(KEY_F5);
    script_key(KEY_ENTER);   // ends the save's message
    run_main_loop();
    EXPECT_TRUE(saved_file_equals_memory());
    EXPECT_FALSE(doc().differs_from_file());
}

} // namespace
