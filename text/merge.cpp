// A three-way merge of images through their dumps. Each line of the plan merges on its own: a line
// changed on one side only takes that side, the same change on both sides is taken once, and
// different changes are a conflict. The object lines of a screen merge as lines of text do, with
// changes of neighbouring lines kept apart: an object added on one side and the next one moved on
// the other both stay. The merged files are then built onto the base, where the values of either
// side pass as the base's do; what the build still refuses is a conflict too. Last, the bytes that
// no line stands for merge byte by byte.
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <new>

#include "rom/level.h"
#include "rom/rom.h"
#include "text/dump_file.h"
#include "text/text.h"

namespace {

using Lines = std::vector<std::string>;

const char *const side_names[3] = {"base", "ours", "theirs"};

std::string values_of(const PlanLine &p, const Lines &lines)
{
    if (lines.empty())
        return "none";
    std::string s;
    for (const std::string &l : lines)
        s += (s.empty() ? "" : "; ") + line_values(p, l);
    return s;
}

std::string conflict_words(const std::string &place, const PlanLine &p, const Lines *versions[3])
{
    std::string s = place + ":";
    for (int v = 0; v < 3; v++)
        s += std::string(v == 0 ? " " : ", ") + side_names[v] + " " + values_of(p, *versions[v]);
    return s;
}

// Base lines [lo, hi) with the hunks of one side laid over them.
Lines version(const Lines &base, const Lines &side, const std::vector<const Hunk *> &hunks, int lo, int hi)
{
    Lines out;
    int at = lo;
    for (const Hunk *h : hunks) {
        out.insert(out.end(), base.begin() + at, base.begin() + h->base_begin);
        out.insert(out.end(), side.begin() + h->other_begin, side.begin() + h->other_end);
        at = h->base_end;
    }
    out.insert(out.end(), base.begin() + at, base.begin() + hi);
    return out;
}

// Whether hunk h meets the base lines [lo, hi) so that the two cannot both be taken: they share a
// base line, both add lines at one place, or one adds lines inside what the other replaces.
bool meets(int lo, int hi, const Hunk &h)
{
    const bool region_empty = lo == hi, hunk_empty = h.base_begin == h.base_end;
    if (region_empty && hunk_empty)
        return h.base_begin == lo;
    if (region_empty)
        return h.base_begin < lo && lo < h.base_end;
    if (hunk_empty)
        return lo < h.base_begin && h.base_begin < hi;
    return h.base_begin < hi && lo < h.base_end;
}

// The order in which hunks are taken: by where they start in the base, an addition before a change
// that starts at the same line.
bool before(const Hunk &a, const Hunk &b)
{
    if (a.base_begin != b.base_begin)
        return a.base_begin < b.base_begin;
    return (a.base_end > a.base_begin) < (b.base_end > b.base_begin);
}

struct Conflict {
    Lines base, ours, theirs;
};

// A three-way merge of lines of text; each conflict gets the `winner`'s lines (0 ours, 1 theirs).
Lines merge_lines(const Lines &base, const Lines &ours, const Lines &theirs, int winner,
                  std::vector<Conflict> &conflicts)
{
    std::vector<Hunk> hunks[2];
    line_hunks(base, ours, hunks[0]);
    line_hunks(base, theirs, hunks[1]);
    const Lines *sides[2] = {&ours, &theirs};
    size_t next[2] = {0, 0};
    Lines out;
    int at = 0;
    for (;;) {
        const bool has[2] = {next[0] < hunks[0].size(), next[1] < hunks[1].size()};
        if (!has[0] && !has[1])
            break;
        const int first = !has[1] || (has[0] && !before(hunks[1][next[1]], hunks[0][next[0]])) ? 0 : 1;
        int lo = hunks[first][next[first]].base_begin, hi = hunks[first][next[first]].base_end;
        std::vector<const Hunk *> taken[2];
        taken[first].push_back(&hunks[first][next[first]++]);
        for (bool grew = true; grew;) {
            grew = false;
            for (int s = 0; s < 2; s++) {
                while (next[s] < hunks[s].size() && meets(lo, hi, hunks[s][next[s]])) {
                    const Hunk &h = hunks[s][next[s]++];
                    taken[s].push_back(&h);
                    lo = std::min(lo, h.base_begin);
                    hi = std::max(hi, h.base_end);
                    grew = true;
                }
            }
        }
        out.insert(out.end(), base.begin() + at, base.begin() + lo);
        Lines v[2];
        for (int s = 0; s < 2; s++)
            v[s] = version(base, *sides[s], taken[s], lo, hi);
        if (taken[0].empty() || taken[1].empty()) {
            const Lines &one = v[taken[0].empty() ? 1 : 0];
            out.insert(out.end(), one.begin(), one.end());
        } else if (v[0] == v[1]) {
            out.insert(out.end(), v[0].begin(), v[0].end());
        } else {
            conflicts.push_back({Lines(base.begin() + lo, base.begin() + hi), v[0], v[1]});
            out.insert(out.end(), v[winner].begin(), v[winner].end());
        }
        at = hi;
    }
    out.insert(out.end(), base.begin() + at, base.end());
    return out;
}

struct Image {
    Document doc;
    bool load(const unsigned char *image)
    {
        if (!doc.allocate())
            return false;
        memcpy(doc.fill(), image, ROM_FILE_SIZE);
        return true;
    }
};

// "NAME:LINE:COLUMN: message" of the build: the file, the line and the message.
bool build_error_at(const std::string &error, int *file, int *line, std::string *message)
{
    for (int f = 0; f < TEXT_FILE_COUNT; f++) {
        const std::string name = std::string(text_file_name(f)) + ":";
        if (error.compare(0, name.size(), name) != 0)
            continue;
        const char *p = error.c_str() + name.size();
        char *end = nullptr;
        *line = static_cast<int>(strtol(p, &end, 10));
        const size_t colon = error.find(": ", static_cast<size_t>(end - error.c_str()));
        if (colon == std::string::npos)
            return false;
        *file = f;
        *message = error.substr(colon + 2);
        return true;
    }
    return false;
}

std::string bytes_words(const unsigned char *b, size_t first, size_t last)
{
    std::string s;
    for (size_t i = first; i <= last; i++)
        s += string_printf(i == first ? "%02X" : " %02X", b[i]);
    return s;
}

} // namespace

MergeOutcome merge_images(const unsigned char *base, const unsigned char *ours, const unsigned char *theirs,
                          MergeWinner winner, unsigned char *out, std::vector<std::string> &conflicts,
                          std::string &error)
{
    conflicts.clear();
    error.clear();
    std::unique_ptr<Image> images[3];
    const unsigned char *bytes[3] = {base, ours, theirs};
    for (int i = 0; i < 3; i++) {
        images[i].reset(new (std::nothrow) Image);
        if (!images[i] || !images[i]->load(bytes[i])) {
            error = "out of memory";
            return MERGE_FAILED;
        }
    }
    const int side = winner == MERGE_THEIRS ? 1 : 0;

    // The files, line by line.
    std::vector<DumpFile> merged(TEXT_FILE_COUNT), sides[3];
    std::vector<std::vector<std::string>> places(TEXT_FILE_COUNT);
    // The places of a file's lines, found when a conflict needs them.
    auto place = [&](int f, size_t i) -> const std::string & {
        if (places[f].empty())
            line_places(sides[0][f], places[f]);
        return places[f][i];
    };
    for (int i = 0; i < 3; i++)
        sides[i].resize(TEXT_FILE_COUNT);
    for (int f = 0; f < TEXT_FILE_COUNT; f++) {
        for (int i = 0; i < 3; i++)
            dump_file(images[i]->doc, f, sides[i][f]);
        const DumpFile &b = sides[0][f], &o = sides[1][f], &t = sides[2][f];
        merged[f] = b;
        for (size_t i = 0; i < b.plan->size(); i++) {
            const PlanLine &p = (*b.plan)[i];
            const Lines &lb = b.lines[i], &lo = o.lines[i], &lt = t.lines[i];
            Lines &m = merged[f].lines[i];
            if (p.kind == LINE_OBJECTS || p.kind == LINE_STORED_OBJECTS) {
                std::vector<Conflict> found;
                m = merge_lines(lb, lo, lt, side, found);
                for (const Conflict &c : found) {
                    const Lines *v[3] = {&c.base, &c.ours, &c.theirs};
                    conflicts.push_back(conflict_words(place(f, i), p, v));
                }
            } else if (lo == lb) {
                m = lt;
            } else if (lt == lb || lo == lt) {
                m = lo;
            } else {
                const Lines *v[3] = {&lb, &lo, &lt};
                conflicts.push_back(conflict_words(place(f, i), p, v));
                m = side == 0 ? lo : lt;
            }
        }
    }
    // The build onto the base. What it refuses with a winner goes the winner's way: the line it
    // refused, then the whole file, then every file. Beside conflicts of lines and without a winner,
    // it is only tried, ours taken at each, for the bytes that the dump then leaves.
    const bool trial = !conflicts.empty() && winner == MERGE_NO_WINNER;
    std::vector<unsigned char> built(ROM_FILE_SIZE);
    bool built_ok = true;
    for (int attempt = 0;; attempt++) {
        std::vector<TextFile> files;
        std::vector<std::vector<int>> slots(TEXT_FILE_COUNT);
        for (int f = 0; f < TEXT_FILE_COUNT; f++)
            files.push_back({text_file_name(f), file_text(merged[f], &slots[f])});
        std::string refused;
        if (build_texts_held(base, {ours, theirs}, files, built.data(), refused))
            break;
        int file = -1, line = 0;
        std::string message;
        if (trial) {
            built_ok = false;
            break;
        }
        if (!build_error_at(refused, &file, &line, &message)) {
            error = refused;
            return MERGE_FAILED;
        }
        const int slot = line >= 1 && line <= static_cast<int>(slots[file].size()) ? slots[file][line - 1] : -1;
        conflicts.push_back((slot >= 0 ? place(file, slot) : std::string(text_file_name(file))) +
                            ": the merge cannot be built: " + message);
        if (winner == MERGE_NO_WINNER)
            return MERGE_CONFLICTS;
        const std::vector<DumpFile> &wins = sides[1 + side];
        if (attempt == 0 && slot >= 0) {
            merged[file].lines[slot] = wins[file].lines[slot];
        } else if (attempt <= 1) {
            merged[file] = wins[file];
        } else if (attempt == 2) {
            merged = wins;
        } else {
            error = refused;
            return MERGE_FAILED;
        }
    }

    // The bytes that no line of the merged image's dump stands for, byte by byte. The game's copy
    // of level 12's colours too, but where both sides changed it the build's, which follows the
    // merged colours, stands.
    std::vector<unsigned char> mask(ROM_SIZE, 0), one;
    for (int i = 0; i < 3 && !built_ok; i++) {   // a failed trial: what any side's dump stands for
        dump_coverage(images[i]->doc, one);
        for (size_t o = 0; o < one.size(); o++)
            mask[o] |= one[o];
    }
    if (built_ok) {
        Image result;
        if (!result.load(built.data())) {
            error = "out of memory";
            return MERGE_FAILED;
        }
        dump_coverage(result.doc, mask);
    }
    memcpy(out, built.data(), ROM_FILE_SIZE);
    auto copy_byte = [](size_t i) {
        return i >= ROM_HEADER_SIZE + LEVEL12_SYNC_COLOURS && i < ROM_HEADER_SIZE + LEVEL12_SYNC_COLOURS + 3;
    };
    size_t run_first = 0, run_last = 0;
    bool in_run = false;
    auto flush = [&]() {
        if (!in_run)
            return;
        const std::string where = run_last == run_first ? string_printf("byte 0x%05zX", run_first)
                                                        : string_printf("bytes 0x%05zX-0x%05zX", run_first, run_last);
        if (run_last - run_first < 8)
            conflicts.push_back(where + ": base " + bytes_words(base, run_first, run_last) + ", ours " +
                                bytes_words(ours, run_first, run_last) + ", theirs " +
                                bytes_words(theirs, run_first, run_last));
        else
            conflicts.push_back(where + ": changed on both sides, outside the editor's data");
        in_run = false;
    };
    bool byte_conflicts = false;
    for (size_t i = 0; i < static_cast<size_t>(ROM_FILE_SIZE); i++) {
        // The bits that no line stands for: all of the header's; the build's stay.
        const unsigned char free_bits =
            i < static_cast<size_t>(ROM_HEADER_SIZE) ? 0xFF : static_cast<unsigned char>(~mask[i - ROM_HEADER_SIZE]);
        const unsigned char b = base[i] & free_bits, x = ours[i] & free_bits, y = theirs[i] & free_bits;
        if (x != b && y != b && x != y) {
            if (copy_byte(i))
                continue;
            byte_conflicts = true;
            if (in_run && i > run_last + 1)
                flush();
            run_first = in_run ? run_first : i;
            run_last = i;
            in_run = true;
        }
        const unsigned char m = x == b ? y : y == b || x == y ? x : (side == 0 ? x : y);
        out[i] = static_cast<unsigned char>((out[i] & ~free_bits) | m);
    }
    flush();
    if ((trial || byte_conflicts) && winner == MERGE_NO_WINNER)
        return MERGE_CONFLICTS;
    return conflicts.empty() ? MERGE_CLEAN : MERGE_RESOLVED;
}
