// The edits that patches are measured and checked on, each a clean image and an edited one:
//  - the five edits of the reference patcher's figures, made on the demo image as the editor
//    makes them (ROM offsets, behind the 16-byte header);
//  - every command family of the editor, run in-process on the demo image, 40 commands each;
//  - a session of 2,000 random commands of every family, with level and screen steps between;
//  - the demo image made into that of another seed.
// Used by the patch tests (every case must come back exactly) and the patch benchmark (size and
// time per case). Needs the in-process test bed (tests/harness.h).
#pragma once

#include <allegro.h>
#include <stdint.h>

#include <algorithm>
#include <random>
#include <vector>

#include "editors/editors.h"
#include "rom/level.h"
#include "rom/rom.h"
#include "tests/harness.h"
#include "tools/demo_image.h"

struct PatchCase {
    const char *name;
    std::vector<unsigned char> clean, edited;
    int reference;   // the reference patcher's BPS ("delta") size on this edit, 0 where not measured
};

namespace patch_corpus {

using Bytes = std::vector<unsigned char>;

inline Bytes demo(unsigned seed)
{
    Bytes image(ROM_FILE_SIZE);
    make_demo_image(image.data(), seed);
    return image;
}

// ---- The five edits of the reference figures -----------------------------------------------

inline unsigned char *rom_of(Bytes &image)
{
    return image.data() + ROM_HEADER_SIZE;
}

// Screen 0's 64 layout bytes of level 0 onto screen 3.
inline void copy_screen(Bytes &image)
{
    unsigned char *layout = rom_of(image) + level_table[0].layout_offset;
    std::copy(layout, layout + 64, layout + 3 * 64);
}

// The draw of the placements. Of the draws 1-200 this is the one whose old patches (SourceRead and
// TargetRead only, and IPS) come nearest to the sizes the reference figures were given with.
constexpr unsigned PLACEMENT_DRAW = 78;

// 30 layout bytes of level 0's first 20 screens, each set to the metatile 8 cells before it (the
// cell to its left) or 1 before it (above it).
inline void place_neighbours(Bytes &image, unsigned draw = PLACEMENT_DRAW)
{
    unsigned char *layout = rom_of(image) + level_table[0].layout_offset;
    std::mt19937 rng(draw);
    for (int k = 0; k < 30; k++) {
        const uint32_t cell = 8 + rng() % (20 * 64 - 8);
        layout[cell] = layout[cell - (rng() % 2 ? 8 : 1)];
    }
}

// An object inserted at the front of level 0's 256-entry list: its first 200 bytes move up by
// one, and 0x33 comes in front.
inline void insert_byte(Bytes &image)
{
    unsigned char *at = rom_of(image) + 0x3600;
    std::copy_backward(at, at + 200, at + 201);
    at[0] = 0x33;
}

// 512 bytes of level 0's tiles (from 0x2400) taken from level 1's (0x6000).
inline void copy_tiles(Bytes &image)
{
    unsigned char *rom = rom_of(image);
    std::copy(rom + 0x6000, rom + 0x6000 + 512, rom + 0x2400);
}

// ---- The editor's commands -----------------------------------------------------------------

enum Family { PLACE, INSERT, DELETE, MOVE, TYPE, COLOUR, COLOUR_LOCK, ATTRIBUTE, PICTURE, FAMILIES };

struct Driver {
    std::mt19937 rng;
    explicit Driver(unsigned seed) : rng(seed) {}
    int below(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }

    // A level step or a screen step, as F1/F2 and the screen keys make them.
    void navigate()
    {
        Session &s = session();
        if (below(4) == 0)
            step_level(s, {below(2) ? 1 : -1});
        else
            change_screen(s, {below(3) ? 1 : 0});
    }

    // Selects an object of the screen's 256-entry view, as a right click on it does, going on to
    // the next screens (and levels) for one first; false when none was found.
    bool select_object()
    {
        View &v = view();
        for (int k = 0; k < 64 && v.list256.on_screen == 0; k++) {
            if (v.cur_screen + 1 < static_cast<int>(level_table[v.cur_level].screen_count))
                change_screen(session(), {1});
            else
                step_level(session(), {v.cur_level + 1 < LEVEL_COUNT ? 1 : -v.cur_level});
        }
        if (v.list256.on_screen == 0)
            return false;
        v.obj_sel_active = 1;
        v.obj_sel_list = SEL_LIST256;
        v.obj_sel_slot = static_cast<unsigned char>(below(v.list256.on_screen));
        return true;
    }

    // A quarter step of an attribute byte, as the attribute and picture editors make it.
    void step_quarter(uint32_t at)
    {
        const int shift = 2 * below(4);
        const unsigned a = doc().byte(at);
        const unsigned n = (((a >> shift) & 3) + 1) & 3;
        Step step(doc(), edit_place(session()));
        step.write(at, static_cast<unsigned char>((a & ~(3u << shift)) | (n << shift)));
    }

    void command(Family f)
    {
        Session &s = session();
        View &v = view();
        switch (f) {
        case PLACE:
            v.cur_metatile = static_cast<unsigned char>(v.strip_start + below(v.strip_end - v.strip_start));
            pointer_now(below(256), below(256));
            place_metatile(s, {0});
            // The button let go at once: the stroke's hold ends, closing its one step.
            if (s.hold.then)
                s.hold.then(s);
            s.hold = Hold();
            break;
        case INSERT:
            key_now(KEY_LSHIFT, below(4) == 0);   // with Shift the 64-entry list
            insert_object_command(s, {0});
            key_now(KEY_LSHIFT, false);
            break;
        case DELETE:
            if (select_object())
                delete_object_command(s, {0});
            break;
        case MOVE:
            // A right click away from every object moves the selected one there.
            if (select_object()) {
                pointer_now(below(256), below(240));
                pick_on_screen(s, {0});
            }
            break;
        case TYPE:
            if (select_object())
                step_type_command(s, {below(2)});
            break;
        case COLOUR:
        case COLOUR_LOCK: {
            // The palette editor's assignment: frame 0, and with LOCK every colour-cycle frame.
            const uint32_t base = level_table[v.cur_level].palette_offset;
            const int p = below(16);
            const unsigned char colour = static_cast<unsigned char>(below(0x40));
            Step step(doc(), edit_place(s));
            write_palette_byte(step, palette_place(v, base + p), colour);
            if (f == COLOUR_LOCK)
                for (int k = 0; k < v.cycle_count; k++)
                    write_palette_byte(step, base + 32 + 16 * k + p, colour);
            break;
        }
        case ATTRIBUTE:
            // On the metatile of a cell the cursor is moved to, one of the level's set.
            step_quarter(level_table[v.cur_level].attr_offset + v.strip_start + below(v.strip_end - v.strip_start));
            break;
        case PICTURE:
            step_quarter(picture_info.attr_table_offset + below(64));
            break;
        case FAMILIES:
            break;
        }
    }
};

inline const char *family_name(Family f)
{
    static const char *const names[FAMILIES] = {
        "placements", "object inserts", "object deletes", "object moves", "object types",
        "colours", "colours with LOCK", "attribute steps", "picture attributes",
    };
    return names[f];
}

// The image after `commands` commands of family f (or of every family, with f == FAMILIES) on
// the demo image, with a level or screen step before one command in `steps_every`.
inline Bytes run_commands(Family f, int commands, int steps_every, unsigned seed)
{
    start_editor_for_test(DEMO_SEED);
    Driver d(seed);
    for (int k = 0; k < commands; k++) {
        if (d.below(steps_every) == 0)
            d.navigate();
        d.command(f == FAMILIES ? static_cast<Family>(d.below(FAMILIES)) : f);
    }
    return Bytes(doc().image(), doc().image() + ROM_FILE_SIZE);
}

} // namespace patch_corpus

// Every case, in a fixed order. The first five are those of the reference figures.
inline std::vector<PatchCase> patch_corpus_cases()
{
    using namespace patch_corpus;
    const Bytes clean = demo(DEMO_SEED);
    std::vector<PatchCase> cases;
    auto edit = [&](const char *name, int reference, std::initializer_list<void (*)(Bytes &)> edits) {
        Bytes edited = clean;
        for (auto e : edits)
            e(edited);
        cases.push_back({name, clean, edited, reference});
    };
    auto place = [](Bytes &b) { place_neighbours(b); };
    edit("screen layout copied", 32, {copy_screen});
    edit("30 placements of neighbours", 105, {place});
    edit("object list shifted by one", 38, {insert_byte});
    edit("512 tile bytes copied", 34, {copy_tiles});
    edit("all four together", 99, {copy_screen, place, insert_byte, copy_tiles});
    for (int f = 0; f < FAMILIES; f++)
        cases.push_back({family_name(static_cast<Family>(f)), clean,
                         run_commands(static_cast<Family>(f), 40, 3, 100 + f), 0});
    cases.push_back({"session of 2,000 commands", clean, run_commands(FAMILIES, 2000, 4, 99), 0});
    cases.push_back({"demo image to seed 7", clean, demo(7), 0});
    return cases;
}
