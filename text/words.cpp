// How diff, merge and check name the lines of a dump and what changed in them: by their place in
// the level (screen, cell, row, colour, object) and their values, as the editor speaks of them.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "rom/rom.h"
#include "text/dump_file.h"

namespace {

// Runs of spaces count as one separator, so columns padded for alignment give the same tokens and
// no token is empty. After the last word `at` becomes npos, and the next find_first_not_of from
// there ends the loop.
std::vector<std::string> tokens(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        const size_t end = text.find(' ', at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return out;
}

// The range is half open and clipped to the tokens there are: a `from` past the end gives an empty
// string, so callers can skip a label without checking the line's length.
std::string joined(const std::vector<std::string> &t, size_t from, size_t to)
{
    std::string s;
    for (size_t i = from; i < to && i < t.size(); i++)
        s += (s.empty() ? "" : " ") + t[i];
    return s;
}

// The number of leading tokens that a label takes up on its dumped line, which is how the values
// after it are found.
int word_count(const std::string &words)
{
    return static_cast<int>(tokens(words).size());
}

// "5" or "5, 7 and 9".
std::string number_list(const std::vector<int> &n)
{
    std::string s;
    for (size_t i = 0; i < n.size(); i++)
        s += (i == 0 ? "" : i + 1 == n.size() ? " and " : ", ") + std::to_string(n[i]);
    return s;
}

// The positions where two rows of values differ.
std::vector<int> changed_at(const std::vector<std::string> &a, const std::vector<std::string> &b)
{
    // A position that only the longer row has counts as changed: "01 02" against "01" gives {1}.
    // Such a position may not be used to index both rows directly.
    std::vector<int> at;
    for (size_t i = 0; i < std::max(a.size(), b.size()); i++)
        if (i >= a.size() || i >= b.size() || a[i] != b[i])
            at.push_back(static_cast<int>(i));
    return at;
}

// Stands in for a plain index where the position comes from changed_at and may lie past the end of
// the shorter row.
std::string value_at(const std::vector<std::string> &t, int i)
{
    return i < static_cast<int>(t.size()) ? t[i] : "none";
}

// A colour line: which colour number its first value is, and what stands before the number.
void colour_names(const std::string &label, std::string *prefix, int *first)
{
    const std::vector<std::string> w = tokens(label);
    *first = 0;
    *prefix = "";
    // "sprites" counts on from 16, so its sixth value is colour 21. A label whose last word but
    // one is "cycle" is kept whole in the prefix and counts from 0. "screen 1 colours 9-11" gives
    // the prefix " screen 1" and 9, as atoi stops at the dash. Any other label leaves no prefix
    // and counts from 0.
    if (label == "sprites")
        *first = 16;
    else if (w.size() >= 2 && w[w.size() - 2] == "cycle")
        *prefix = " " + label;
    else if (w.size() == 4 && w[2] == "colours")   // "screen 1 colours 9-11"
        *prefix = " " + w[0] + " " + w[1], *first = atoi(w[3].c_str());
}

// In the order of quarter_token in changed_line, which indexes both with the same number.
const char *const quarter_names[4] = {"top-left", "top-right", "bottom-left", "bottom-right"};

// The dump's values are already hex digits, so this only puts the sign before them and converts
// nothing.
std::string hex_of(const std::string &v)
{
    return "$" + v;
}

// An object line's fields by name: list, screen (when written), x, y, type.
struct ObjectFields {
    std::string list;
    std::vector<std::pair<std::string, std::string>> values;
};

// The first token is skipped, the second is the list, and the rest are read as name and value
// pairs. A last name without a value is dropped.
ObjectFields object_fields(const std::string &line)
{
    const std::vector<std::string> t = tokens(line);
    ObjectFields f;
    if (t.size() >= 2)
        f.list = t[1];
    for (size_t i = 2; i + 1 < t.size(); i += 2)
        f.values.push_back({t[i], t[i + 1]});
    return f;
}

std::string object_values(const ObjectFields &f)
{
    std::string s;
    for (const auto &v : f.values)
        s += (s.empty() ? "" : " ") + v.first + " " + (v.first == "type" ? hex_of(v.second) : v.second);
    return s;
}

} // namespace

// `place` must be the one line_places made for this same line: it ends in a space and the label's
// words, and exactly those are cut off before the prefix goes on. The plural form ignores `i` and
// ends at "colours", for the caller to add the numbers.
std::string colour_place(const std::string &place, const PlanLine &p, int i, bool plural)
{
    std::string prefix;
    int first;
    colour_names(p.words, &prefix, &first);
    // "level 0 cycle 1" -> "level 0 cycle 1 colour 5", "level 0 sprites" -> "level 0 colour 21"
    return place.substr(0, place.size() - p.words.size() - 1) + prefix + (plural ? " colours" : " colour ") +
           (plural ? "" : std::to_string(first + i));
}

// Gives one place per plan line, at the same index; headings, notes and gaps keep an empty one.
// The plan has to be walked in order, because tile and metatile lines take part of their name from
// the last heading before them.
void line_places(const DumpFile &f, std::vector<std::string> &places)
{
    const int file = f.file;
    const std::string level = file < LEVEL_COUNT ? "level " + std::to_string(file) : "";
    places.assign(f.plan->size(), std::string());
    std::string tiles;       // the heading of the tiles being written
    std::string metatiles;   // the levels whose table the metatiles are of
    for (size_t i = 0; i < f.plan->size(); i++) {
        const PlanLine &p = (*f.plan)[i];
        std::string &place = places[i];
        switch (p.kind) {
        case LINE_HEADING:
            if (p.words.compare(0, 5, "tiles") == 0)
                tiles = p.words;
            else if (p.words.compare(0, 13, "metatiles of ") == 0)
                metatiles = p.words.substr(13);
            break;
        case LINE_COLOURS: {
            // The label has to stay at the very end, since colour_place cuts it off by its length.
            place = (file == TEXT_PICTURE_FILE ? "picture" : level) + " " + p.words;
            break;
        }
        case LINE_LAYOUT_ROW:
            place = level + " screen " + std::to_string(p.number) + " row " + std::to_string(p.count);
            break;
        case LINE_METATILE:
            // The shared file belongs to no single level, so there the levels named in the heading
            // stand in for it.
            place = (file < LEVEL_COUNT ? level : metatiles) + " metatile $" + p.words;
            break;
        case LINE_TILE_ROW: {
            char tile[16];
            snprintf(tile, sizeof tile, "tile $%02X", p.number);
            // The same tile number can stand under several headings. In the shared file the
            // heading's words always go in front; in a level's file only the tiles from screen 15
            // need telling apart.
            if (file == TEXT_SHARED_FILE)
                place = tiles + " " + tile;
            else
                place = level + " " + tile + (tiles == "tiles from screen 15" ? " from screen 15" : "");
            place += " row " + std::to_string(p.count);
            break;
        }
        case LINE_PICTURE_ROW:
            place = "picture attributes row " + std::to_string(p.count);
            break;
        case LINE_OBJECTS:
            place = level + " screen " + std::to_string(p.count) + " objects";
            break;
        case LINE_STORED_OBJECTS:
            place = level + " objects as stored";
            break;
        case LINE_PATH:
            place = level + " path";
            break;
        case LINE_NOTE:
        case LINE_GAP:
            break;
        }
    }
}

// Strips what the place already says: the label's words of a colour line, and the first token of a
// metatile or path line. Other kinds are given whole, with their spacing evened out to single
// spaces.
std::string line_values(const PlanLine &p, const std::string &text)
{
    const std::vector<std::string> t = tokens(text);
    switch (p.kind) {
    case LINE_COLOURS:
        return joined(t, word_count(p.words), t.size());
    case LINE_METATILE:
    case LINE_PATH:
        return joined(t, 1, t.size());
    default:
        return joined(t, 0, t.size());
    }
}

// Names the smallest thing that changed where the line's kind allows it. When more changed than
// one name can cover, it falls back on `whole`, the place with all values before and after.
std::string changed_line(const std::string &place, const PlanLine &p, const std::string &before,
                         const std::string &after)
{
    const std::vector<std::string> a = tokens(before), b = tokens(after);
    const std::string whole = place + ": " + line_values(p, before) + " -> " + line_values(p, after);
    switch (p.kind) {
    case LINE_COLOURS: {
        const int skip = word_count(p.words);
        // The skip is clipped to the token count, so that a line shorter than its label gives an
        // empty row and not an iterator past the end.
        const std::vector<std::string> va(a.begin() + std::min<size_t>(skip, a.size()), a.end()),
            vb(b.begin() + std::min<size_t>(skip, b.size()), b.end());
        std::string prefix;
        int first;
        colour_names(p.words, &prefix, &first);
        const std::vector<int> at = changed_at(va, vb);
        if (at.size() == 1)
            return colour_place(place, p, at[0], false) + ": " + hex_of(value_at(va, at[0])) + " -> " +
                   hex_of(value_at(vb, at[0]));
        // Several colours share one line: with the label "sprites", changes at positions 5 and 7
        // read "colours 21 and 23", followed by the old values and then the new ones in the same
        // order.
        std::vector<int> numbers;
        std::string olds, news;
        for (int i : at) {
            numbers.push_back(first + i);
            olds += (olds.empty() ? "" : " ") + hex_of(value_at(va, i));
            news += (news.empty() ? "" : " ") + hex_of(value_at(vb, i));
        }
        return colour_place(place, p, 0, true) + " " + number_list(numbers) + ": " + olds + " -> " + news;
    }
    case LINE_LAYOUT_ROW: {
        const std::vector<int> at = changed_at(a, b);
        if (at.size() != 1)
            return whole;
        // "level 3 screen 2 row 5" -> "level 3 screen 2 cell 4,5"
        const size_t row = place.rfind(" row ");
        // The token's position is the cell's column, and the text after " row " (5 characters) is
        // reused as its row.
        return place.substr(0, row) + " cell " + std::to_string(at[0]) + "," + place.substr(row + 5) +
               ": metatile " + hex_of(value_at(a, at[0])) + " -> " + hex_of(value_at(b, at[0]));
    }
    case LINE_METATILE: {
        // Token 0 is the metatile's number; the quarters' tiles are tokens 1, 2, 4 and 5, and
        // their palettes stand five further on, at 6, 7, 9 and 10. A change at 9 is thus the
        // bottom-left palette, as 9 = 4 + 5. A change at any other token falls through to the
        // whole line.
        static const int quarter_token[4] = {1, 2, 4, 5};
        const std::vector<int> at = changed_at(a, b);
        // Equal sizes are what make the direct indexing of both rows below valid.
        if (at.size() != 1 || a.size() != b.size())
            return whole;
        for (int q = 0; q < 4; q++) {
            if (at[0] == quarter_token[q])
                return place + " " + quarter_names[q] + ": " + hex_of(a[at[0]]) + " -> " + hex_of(b[at[0]]);
            if (at[0] == quarter_token[q] + 5)
                return place + " " + quarter_names[q] + " palette: " + a[at[0]] + " -> " + b[at[0]];
        }
        return whole;
    }
    case LINE_PICTURE_ROW: {
        const std::vector<int> at = changed_at(a, b);
        if (at.size() != 1 || a[at[0]].size() != 2 || b[at[0]].size() != 2)
            return whole;
        // Each token holds two quarters, one digit each. If the other digit differs too, two
        // quarters changed and the whole line is given. For token 3 going from "12" to "13", digit
        // is 1 and the quarter's column is 2 * 3 + 1 = 7.
        const int digit = a[at[0]][0] != b[at[0]][0] ? 0 : 1;
        if (a[at[0]][1 - digit] != b[at[0]][1 - digit])
            return whole;
        return "picture quarter " + std::to_string(2 * at[0] + digit) + "," + std::to_string(p.count) +
               ": palette " + a[at[0]][digit] + " -> " + b[at[0]][digit];
    }
    default:
        return whole;
    }
}

// line_hunks first sets aside the object lines common to both sides, so only objects inside a hunk
// are reported. Within a hunk, changed and removed objects come first, in the old order, then the
// added ones.
void changed_objects(const std::string &place, const std::vector<std::string> &before,
                     const std::vector<std::string> &after, std::vector<std::string> &out)
{
    // "level 1 screen 4 objects" -> "level 1 screen 4 object 256"; "level 1 objects as stored" ->
    // "level 1 object 256 as stored"
    const size_t cut = place.rfind(" objects");
    const std::string base = place.substr(0, cut), rest = place.substr(cut + 8);
    auto name = [&](const ObjectFields &f) { return base + " object " + f.list + rest; };
    std::vector<Hunk> hunks;
    line_hunks(before, after, hunks);
    for (const Hunk &h : hunks) {
        std::vector<ObjectFields> gone, come;
        for (int i = h.base_begin; i < h.base_end; i++)
            gone.push_back(object_fields(before[i]));
        for (int i = h.other_begin; i < h.other_end; i++)
            come.push_back(object_fields(after[i]));
        // The objects of one list, in order, pair up as changed; the rest were removed or added.
        std::vector<bool> paired(come.size(), false);
        // The search starts after the last pair, so pairs never cross. With lists 5, 7 before and
        // 7, 5 after in one hunk, 5 pairs with the second entry, and 7 is then reported as removed
        // and added again.
        size_t next = 0;
        for (const ObjectFields &g : gone) {
            size_t j = next;
            while (j < come.size() && come[j].list != g.list)
                j++;
            // Fields are compared by position, so both objects need the same number of them. If
            // not, the new one stays unpaired and is also reported as added.
            if (j == come.size() || g.values.size() != come[j].values.size()) {
                out.push_back(name(g) + ": removed, " + object_values(g));
                continue;
            }
            paired[j] = true;
            next = j + 1;
            std::string changes;
            for (size_t v = 0; v < g.values.size(); v++) {
                const auto &x = g.values[v], &y = come[j].values[v];
                if (x.second == y.second)
                    continue;
                const bool hex = x.first == "type";
                changes += (changes.empty() ? "" : ", ") + x.first + " " + (hex ? hex_of(x.second) : x.second) +
                           " -> " + (hex ? hex_of(y.second) : y.second);
            }
            out.push_back(name(g) + ": " + changes);
        }
        for (size_t j = 0; j < come.size(); j++)
            if (!paired[j])
                out.push_back(name(come[j]) + ": added, " + object_values(come[j]));
    }
}

// Each hunk is a pair of half-open index ranges into the full vectors, in ascending order with at
// least one common line between two hunks. A pure insertion has an empty base range, a pure
// removal an empty other range.
void line_hunks(const std::vector<std::string> &base, const std::vector<std::string> &other, std::vector<Hunk> &out)
{
    out.clear();
    const size_t n = base.size(), m = other.size();
    // Common lines at both ends are matched at once; a longest common subsequence of the rest.
    size_t head = 0, tail = 0;
    while (head < n && head < m && base[head] == other[head])
        head++;
    while (tail < n - head && tail < m - head && base[n - 1 - tail] == other[m - 1 - tail])
        tail++;
    const size_t rn = n - head - tail, rm = m - head - tail;
    // The table grows with the product of both middle parts, which is why the ends are trimmed
    // first. Its extra row and column stay 0 and stand for an exhausted side.
    std::vector<unsigned> len((rn + 1) * (rm + 1), 0);   // len[i][j]: of base[i..] and other[j..]
    auto at = [&](size_t i, size_t j) -> unsigned & { return len[i * (rm + 1) + j]; };
    // Filled from the end backwards, because each cell reads those at i + 1 and j + 1.
    for (size_t i = rn; i-- > 0;)
        for (size_t j = rm; j-- > 0;)
            at(i, j) = base[head + i] == other[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    size_t i = 0, j = 0;
    Hunk h = {-1, -1, -1, -1};
    // Ends the open hunk at the current position; a base_begin of -1 means that none is open. The
    // offset `head` turns positions in the middle part back into indices of the full vectors.
    auto close = [&]() {
        if (h.base_begin >= 0) {
            h.base_end = static_cast<int>(head + i);
            h.other_end = static_cast<int>(head + j);
            out.push_back(h);
            h.base_begin = -1;
        }
    };
    while (i < rn || j < rm) {
        if (i < rn && j < rm && base[head + i] == other[head + j]) {
            close();
            i++, j++;
            continue;
        }
        if (h.base_begin < 0)
            h = {static_cast<int>(head + i), -1, static_cast<int>(head + j), -1};
        // Steps to the side that keeps the longer common rest, taking other's line on a tie. The
        // checks for an exhausted side come before the table is read, which keeps i + 1 and j + 1
        // inside it.
        if (j < rm && (i == rn || at(i, j + 1) >= at(i + 1, j)))
            j++;
        else
            i++;
    }
    // A hunk that runs to the end of the middle part has no common line after it in the loop to
    // close it.
    close();
}
