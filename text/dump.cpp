// The dump: each file's plan written with the image's values. Objects stand in their screen's block
// when the level's part of the list is in screen order, as the editors keep it; a part that is not
// (an image the editors never made) is written as the list holds it, after the screens, so that its
// order survives.
#include <stdio.h>
#include <string.h>

#include "objects/objects.h"
#include "rom/graphics.h"
#include "rom/level.h"
#include "rom/rom.h"
#include "text/dump_file.h"
#include "text/text.h"

namespace {

constexpr int NOTE_WIDTH = 100;

struct ObjectEntry {
    int screen;   // as the level numbers its screens
    unsigned char x, y, type;
};

// A level's entries of one list, in list order.
struct ObjectPart {
    std::vector<ObjectEntry> entries;
    bool in_order = true;   // every screen within the level, in screen order
};

// The entries of `level` in both lists of its bank row: levels 0-5 own the entries before the
// split, levels 8-13 those from the split up to the last entry in use; behind it all is 0xFF.
void object_parts(const Document &doc, int level, ObjectPart parts[OBJECT_LISTS])
{
    const int k = bank_row(level);
    ObjectState o;
    setup_bank_row_lists(doc, o, k);
    const int screen_offset = level >= 8 ? o.bank_screen_offset : 0;
    for (int li = 0; li < OBJECT_LISTS; li++) {
        const ObjectList &a = li == 0 ? o.list256 : o.list64;
        const int split = li == 0 ? o.first_index_256 : o.first_index_64;
        int end = 0;   // one past the last entry with any byte but 0xFF
        for (int i = 0; i < a.capacity; i++)
            if ((a.screen[i] & a.x[i] & a.y[i] & a.type[i]) != OBJECT_UNUSED)
                end = i + 1;
        int first = 0, last = end;
        if (partner_level(k) >= 0 && level < 8)
            last = split;
        else if (level >= 8)
            first = split;
        ObjectPart &p = parts[li];
        p = ObjectPart();
        for (int i = first; i < last; i++) {
            const ObjectEntry e = {a.screen[i] - screen_offset, a.x[i], a.y[i], a.type[i]};
            if (e.screen >= static_cast<int>(level_table[level].screen_count) ||
                (!p.entries.empty() && e.screen < p.entries.back().screen))
                p.in_order = false;
            p.entries.push_back(e);
        }
    }
}

const char *const list_names[OBJECT_LISTS] = {"256", "64"};

class Writer {
public:
    Writer(std::string &out, std::vector<int> *slots) : out_(out), slots_(slots) {}

    void line(const std::string &text, int slot)
    {
        out_ += text;
        out_ += '\n';
        blank_ = false;
        if (slots_)
            slots_->push_back(slot);
    }
    void gap()
    {
        if (!blank_ && !out_.empty()) {
            out_ += '\n';
            if (slots_)
                slots_->push_back(-1);
        }
        blank_ = true;
    }
    // A comment, its words wrapped to lines of NOTE_WIDTH.
    void note(const std::string &text, int slot)
    {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.size();
            if (end - start > NOTE_WIDTH - 2) {
                end = text.rfind(' ', start + NOTE_WIDTH - 2);
                if (end == std::string::npos || end <= start)
                    end = text.find(' ', start + NOTE_WIDTH - 2);
                if (end == std::string::npos)
                    end = text.size();
            }
            line("# " + text.substr(start, end - start), slot);
            start = end + 1;
        }
    }

private:
    std::string &out_;
    std::vector<int> *slots_;
    bool blank_ = true;
};

std::string object_line(int list, const ObjectEntry &e, bool with_screen)
{
    char screen[24] = "";
    if (with_screen)
        snprintf(screen, sizeof screen, "  screen %d", e.screen);
    return string_printf("  object %-3s%s  x %3d  y %3d  type %02X", list_names[list], screen, e.x, e.y, e.type);
}

// A run as the path line writes it: its screen count, the word of the bit that decodes, and the
// other set bits, so that the words give back the byte.
std::string run_words(unsigned char b)
{
    std::string s = std::to_string((b & 0x0F) + 1);
    const bool turns = (b & 0xC0) != 0;
    s += b & 0x40 ? " down" : b & 0x80 ? " up" : b & 0x20 ? " h-roll" : "";
    if (b & 0x10)
        s += " +bit4";
    if ((b & 0x20) && turns)
        s += " +bit5";
    if ((b & 0xC0) == 0xC0)
        s += " +bit7";
    return s;
}

// The lines of text of a plan line with the image's values.
void value_lines(const PlanLine &l, const Document &doc, const ObjectPart parts[OBJECT_LISTS],
                 std::vector<std::string> &out)
{
    const unsigned char *rom = doc.rom();
    switch (l.kind) {
    case LINE_NOTE:
    case LINE_HEADING:
        out.push_back(l.words);
        break;
    case LINE_GAP:
        break;
    case LINE_COLOURS: {
        std::string values;
        for (int i = 0; i < l.count; i++) {
            char v[8];
            snprintf(v, sizeof v, "%s%02X", i == 0 ? "" : i % 4 == 0 ? "  " : " ", rom[l.offset + i]);
            values += v;
        }
        out.push_back(string_printf("  %-11s  %s", l.words.c_str(), values.c_str()));
        break;
    }
    case LINE_LAYOUT_ROW: {
        const unsigned char *s = rom + l.offset + l.count;
        out.push_back(string_printf("  %02X %02X %02X %02X %02X %02X %02X %02X", s[0], s[8], s[16], s[24], s[32],
                                    s[40], s[48], s[56]));
        break;
    }
    case LINE_METATILE: {
        const unsigned char *d = rom + l.offset;
        const int a = rom[l.second];
        out.push_back(string_printf("  %s  %02X %02X / %02X %02X  %d %d / %d %d", l.words.c_str(), d[0], d[2], d[1],
                                    d[3], a & 3, a >> 2 & 3, a >> 4 & 3, a >> 6 & 3));
        break;
    }
    case LINE_TILE_ROW: {
        char row[9];
        for (int x = 0; x < 8; x++)
            row[x] = static_cast<char>('0' + tile_pixel(rom + l.offset, x, l.count));
        row[8] = '\0';
        out.push_back(string_printf("  %s", row));
        break;
    }
    case LINE_PICTURE_ROW: {
        const int shift = l.count % 2 ? 4 : 0;
        std::string row;
        for (int c = 0; c < 8; c++) {
            const int a = rom[l.offset + 8 * (l.count / 2) + c] >> shift;
            char pair[4];
            snprintf(pair, sizeof pair, " %d%d", a & 3, a >> 2 & 3);
            row += pair;
        }
        out.push_back(string_printf(" %s", row.c_str()));
        break;
    }
    case LINE_OBJECTS:
        for (int li = 0; li < OBJECT_LISTS; li++)
            if (parts[li].in_order)
                for (const ObjectEntry &e : parts[li].entries)
                    if (e.screen == l.count)
                        out.push_back(object_line(li, e, false));
        break;
    case LINE_STORED_OBJECTS:
        for (int li = 0; li < OBJECT_LISTS; li++)
            if (!parts[li].in_order)
                for (const ObjectEntry &e : parts[li].entries)
                    out.push_back(object_line(li, e, true));
        break;
    case LINE_PATH: {
        PathBytes p;
        path_bytes(doc, l.level, p);
        std::string words = "path";
        for (unsigned char b : p.runs)
            words += " " + run_words(b) + ",";
        out.push_back(words + " boss");
        break;
    }
    }
}

} // namespace

void dump_file(const Document &doc, int file, DumpFile &out, const std::vector<bool> *only)
{
    out.file = file;
    ObjectPart parts[OBJECT_LISTS];
    if (file < LEVEL_COUNT)
        object_parts(doc, file, parts);
    out.plan = &file_plan(file);
    out.lines.assign(out.plan->size(), std::vector<std::string>());
    for (size_t i = 0; i < out.plan->size(); i++)
        if (!only || (*only)[i])
            value_lines((*out.plan)[i], doc, parts, out.lines[i]);
}

std::string file_text(const DumpFile &f, std::vector<int> *slots)
{
    std::string text;
    if (slots)
        slots->clear();
    Writer w(text, slots);
    for (size_t i = 0; i < f.plan->size(); i++) {
        const int slot = static_cast<int>(i);
        const std::vector<std::string> &lines = f.lines[i];
        switch ((*f.plan)[i].kind) {
        case LINE_NOTE:
            for (const std::string &l : lines)
                w.note(l, slot);
            break;
        case LINE_GAP:
            w.gap();
            break;
        case LINE_STORED_OBJECTS:
            if (lines.empty())
                break;
            w.note("Objects that are not in screen order, as the lists hold them; the screen of each as the level "
                   "numbers its screens.",
                   slot);
            w.line("objects as stored", slot);
            for (const std::string &l : lines)
                w.line(l, slot);
            w.gap();
            break;
        default:
            for (const std::string &l : lines)
                w.line(l, slot);
            break;
        }
    }
    return text;
}

void dump_texts(const Document &doc, std::vector<std::string> &texts)
{
    texts.assign(TEXT_FILE_COUNT, std::string());
    DumpFile f;
    for (int file = 0; file < TEXT_FILE_COUNT; file++) {
        dump_file(doc, file, f);
        texts[file] = file_text(f);
    }
}
