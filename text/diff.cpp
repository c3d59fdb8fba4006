// What differs between two images, in the words of the editor: their dumps compared line by line,
// each line of the plan with its counterpart (the object lines of a screen matched as lines), and
// then the bytes that no line stands for, a line per run of them.
#include <string.h>

#include "rom/level.h"
#include "rom/rom.h"
#include "text/dump_file.h"
#include "text/text.h"

namespace {

// Changed bytes closer than this are one run of the bytes outside the dump.
constexpr int RUN_GAP = 16;

// The copy of level 12's colours 9-11 belongs to their line when it follows them in `after`, and
// they changed.
bool copy_follows(const unsigned char *before, const unsigned char *after)
{
    const uint32_t own = level_table[12].palette_offset + 9;
    return memcmp(after + own, after + LEVEL12_SYNC_COLOURS, 3) == 0 && memcmp(before + own, after + own, 3) != 0;
}

void diff_dump_lines(const Document &a, const Document &b, std::vector<std::string> &out)
{
    DumpFile fa, fb;
    std::vector<std::string> places;
    std::vector<bool> differ;
    for (int file = 0; file < TEXT_FILE_COUNT; file++) {
        // Only the lines whose bytes differ are written out, and those without bytes of their own.
        const std::vector<PlanLine> &plan = file_plan(file);
        differ.assign(plan.size(), false);
        for (size_t i = 0; i < plan.size(); i++) {
            ByteField fields[MAX_LINE_FIELDS];
            const int n = line_fields(plan[i], fields);
            differ[i] = n == 0;
            for (int k = 0; k < n && !differ[i]; k++)
                differ[i] = ((a.byte(fields[k].offset) ^ b.byte(fields[k].offset)) & fields[k].mask) != 0;
        }
        dump_file(a, file, fa, &differ);
        dump_file(b, file, fb, &differ);
        line_places(fa, places);
        for (size_t i = 0; i < fa.plan->size(); i++) {
            const PlanLine &p = (*fa.plan)[i];
            const std::vector<std::string> &la = fa.lines[i], &lb = fb.lines[i];
            if (la == lb)
                continue;
            if (p.kind == LINE_OBJECTS || p.kind == LINE_STORED_OBJECTS)
                changed_objects(places[i], la, lb, out);
            else if (!la.empty() && !lb.empty())
                out.push_back(changed_line(places[i], p, la[0], lb[0]));
        }
    }
}

void diff_outside_lines(const Document &a, const Document &b, std::vector<std::string> &out)
{
    std::vector<unsigned char> ma, mb;
    dump_coverage(a, ma);
    dump_coverage(b, mb);
    const unsigned char *ia = a.image(), *ib = b.image();
    const bool copy = copy_follows(a.rom(), b.rom());
    // The changed bits of each file byte that no line stands for.
    auto outside = [&](size_t i) -> bool {
        if (i < static_cast<size_t>(ROM_HEADER_SIZE))
            return ia[i] != ib[i];
        const size_t o = i - ROM_HEADER_SIZE;
        if (copy && o >= LEVEL12_SYNC_COLOURS && o < LEVEL12_SYNC_COLOURS + 3)
            return false;
        return ((ia[i] ^ ib[i]) & ~(ma[o] | mb[o])) != 0;
    };
    for (size_t i = 0; i < static_cast<size_t>(ROM_FILE_SIZE); i++) {
        if (!outside(i))
            continue;
        size_t last = i, changed = 1;
        for (size_t j = i + 1; j < static_cast<size_t>(ROM_FILE_SIZE) && j <= last + RUN_GAP; j++)
            if (outside(j))
                last = j, changed++;
        out.push_back(last == i ? string_printf("byte 0x%05zX: changed, outside the editor's data", i)
                                : string_printf("bytes 0x%05zX-0x%05zX: %zu changed, outside the editor's data", i,
                                                last, changed));
        i = last;
    }
}

} // namespace

void diff_images(const Document &a, const Document &b, std::vector<std::string> &out)
{
    out.clear();
    diff_dump_lines(a, b, out);
    diff_outside_lines(a, b, out);
}

std::string dump_stream(const Document &doc)
{
    std::vector<std::string> texts;
    dump_texts(doc, texts);
    std::string s;
    for (int f = 0; f < TEXT_FILE_COUNT; f++)
        s += std::string("==== ") + text_file_name(f) + "\n" + texts[f];
    return s;
}
