// The build: each file read against its plan, line by line, and its values put into a document of
// the base image by the edits that the editors make, all in one step. Blank lines and comments
// (from '#' on) are skipped; words are matched without regard to case. The objects are gathered
// from all files first, since the two levels of a bank row share its lists: the level's own
// entries, then its partner's, then unused entries to the end.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <new>

#include "objects/objects.h"
#include "rom/edits.h"
#include "rom/level.h"
#include "rom/rom.h"
#include "text/text.h"

namespace {

struct Token {
    const char *p;
    int len;
    int column;   // from 1
};

struct Line {
    int number;         // from 1
    size_t first;       // its tokens in the reader's token list
    int count;
    int end_column;     // just past its last token
};

// A file cut into the lines that hold tokens.
class Reader {
public:
    explicit Reader(const std::string &text)
    {
        const char *p = text.data(), *end = p + text.size();
        int number = 1;
        while (p < end) {
            const char *eol = static_cast<const char *>(memchr(p, '\n', end - p));
            if (!eol)
                eol = end;
            Line l = {number, tokens_.size(), 0, 1};
            const char *q = p;
            while (q < eol && *q != '#') {
                if (*q == ' ' || *q == '\t' || *q == '\r') {
                    q++;
                    continue;
                }
                const char *start = q;
                while (q < eol && *q != ' ' && *q != '\t' && *q != '\r' && *q != '#')
                    q++;
                tokens_.push_back({start, static_cast<int>(q - start), static_cast<int>(start - p) + 1});
                l.count++;
                l.end_column = static_cast<int>(q - p) + 2;
            }
            if (l.count > 0)
                lines_.push_back(l);
            number++;
            p = eol + 1;
        }
        end_line_ = number;
    }
    bool done() const { return next_ >= lines_.size(); }
    const Line &peek() const { return lines_[next_]; }
    void take() { next_++; }
    const Token &token(const Line &l, int i) const { return tokens_[l.first + i]; }
    int end_line() const { return end_line_; }

private:
    std::vector<Token> tokens_;
    std::vector<Line> lines_;
    size_t next_ = 0;
    int end_line_ = 1;
};

bool same_word(const Token &t, const char *word, size_t len)
{
    return static_cast<size_t>(t.len) == len && strncasecmp(t.p, word, len) == 0;
}

bool same_word(const Token &t, const char *word)
{
    return same_word(t, word, strlen(word));
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two hex digits, or -1.
int hex_byte(const Token &t)
{
    if (t.len != 2 || hex_digit(t.p[0]) < 0 || hex_digit(t.p[1]) < 0)
        return -1;
    return hex_digit(t.p[0]) << 4 | hex_digit(t.p[1]);
}

// One to three decimal digits up to max, or -1.
int decimal(const Token &t, int max)
{
    if (t.len < 1 || t.len > 3)
        return -1;
    int v = 0;
    for (int i = 0; i < t.len; i++) {
        if (t.p[i] < '0' || t.p[i] > '9')
            return -1;
        v = v * 10 + (t.p[i] - '0');
    }
    return v <= max ? v : -1;
}

// A token as an error quotes it: printable, and not too long for one line.
std::string quoted(const char *p, int len)
{
    std::string s = "\"";
    for (int i = 0; i < len && i < 24; i++)
        s += p[i] >= 0x20 && p[i] < 0x7F ? p[i] : '?';
    if (len > 24)
        s += "...";
    return s + "\"";
}

// The words of a run of a path line and the bits each sets.
struct RunWord {
    const char *word;
    unsigned char bits;
};
const RunWord run_words[] = {{"down", 0x40},  {"up", 0x80},    {"h-roll", 0x20},
                             {"+bit4", 0x10}, {"+bit5", 0x20}, {"+bit7", 0x80}};

// One object line, where it stands.
struct ObjectLine {
    int list;
    int screen;                  // as its level numbers its screens
    unsigned char x, y, type;
    bool screen_given;           // written with its screen, after the screens
    int file, line;
    int object_column, screen_column, y_column, type_column;
};

// A path line, put in once every other line is: its bytes may also be tiles, or another level's
// path.
struct PathLine {
    int file, line;
    std::vector<unsigned char> runs;
    std::vector<int> columns;   // per run, where it starts
    int end_column;
};

// An image whose values pass where it holds them: the base, and the images given beside it.
struct Holder {
    Document doc;
    ObjectState rows[8];        // the lists of each bank row, split as this image holds them
    PathBytes paths[LEVEL_COUNT];
};

struct Build {
    Step &step;                  // of the document being built, which holds the base at first
    const std::vector<TextFile> &files;
    std::string &error;
    std::vector<ObjectLine> objects[LEVEL_COUNT];
    ObjectState rows[8];         // the lists of each bank row, split as the base holds them
    std::vector<PathLine> paths;
    std::vector<const Holder *> holders;   // the base first
};

// The colour v at offset o passes: it is an NES colour, or an image that counts holds it there.
bool colour_held(const Build &b, uint32_t o, int v)
{
    if (v < NES_COLOUR_COUNT)
        return true;
    for (const auto &h : b.holders)
        if (h->doc.byte(o) == v)
            return true;
    return false;
}

class FileParser {
public:
    FileParser(Build &b, int file) : b_(b), file_(file), r_(b.files[file].text) {}

    bool run()
    {
        for (const PlanLine &l : file_plan(file_))
            if (!line(l))
                return false;
        if (!r_.done())
            return fail_line(r_.peek(), 0, "the end of the file");
        return true;
    }

private:
    bool fail(int line, int column, const std::string &what)
    {
        b_.error = b_.files[file_].name + string_printf(":%d:%d: expected ", line, column) + what;
        return false;
    }
    // An error at token i of line l (the end of the line when it has fewer tokens).
    bool fail_line(const Line &l, int i, const std::string &what)
    {
        if (i >= l.count)
            return fail(l.number, l.end_column, what + ", not the end of the line");
        const Token &t = r_.token(l, i);
        return fail(l.number, t.column, what + ", not " + quoted(t.p, t.len));
    }
    bool fail_end(const std::string &what)
    {
        return fail(r_.end_line(), 1, what + ", not the end of the file");
    }

    // The next line, which must start with the plan line's words: returns the number of tokens they
    // took, or -1 after an error.
    int words(const std::string &words, Line *out)
    {
        const std::string shown = "\"" + words + "\"";
        if (r_.done())
            return fail_end(shown), -1;
        *out = r_.peek();
        const Line &l = *out;
        int i = 0;
        for (size_t at = 0; at < words.size(); i++) {
            size_t end = words.find(' ', at);
            if (end == std::string::npos)
                end = words.size();
            if (i >= l.count || !same_word(r_.token(l, i), words.c_str() + at, end - at)) {
                if (i >= l.count)
                    return fail(l.number, l.end_column, shown + ", not the end of the line"), -1;
                const Token &first = r_.token(l, 0), &t = r_.token(l, i);
                return fail(l.number, t.column, shown + ", not " + quoted(first.p, static_cast<int>(t.p - first.p) + t.len)),
                       -1;
            }
            at = end + 1;
        }
        r_.take();
        return i;
    }

    // The next line, whatever it holds.
    bool take_line(const char *what, Line *l)
    {
        if (r_.done())
            return fail_end(what);
        *l = r_.peek();
        r_.take();
        return true;
    }

    bool end_of(const Line &l, int i)
    {
        return i >= l.count || fail_line(l, i, "the end of the line");
    }

    // Token i of l as two hex digits; a colour must also be below 0x40 unless the base holds it.
    bool hex_at(const Line &l, int i, const char *what, int *v)
    {
        *v = i < l.count ? hex_byte(r_.token(l, i)) : -1;
        return *v >= 0 || fail_line(l, i, what);
    }

    bool colours(const PlanLine &p)
    {
        Line l;
        int i = words(p.words, &l);
        if (i < 0)
            return false;
        for (int c = 0; c < p.count; c++, i++) {
            int v;
            if (!hex_at(l, i, "a colour 00-3F", &v))
                return false;
            const uint32_t o = p.offset + c;
            if (!colour_held(b_, o, v))
                return fail_line(l, i, "a colour 00-3F");
            // A colour as the base holds it is no edit: the game's copy of level 12's colours
            // follows an edit only.
            if (v != b_.step.doc().byte(o))
                write_palette_byte(b_.step, o, static_cast<unsigned char>(v));
        }
        return end_of(l, i);
    }

    bool layout_row(const PlanLine &p)
    {
        Line l;
        if (!take_line("a row of 8 metatiles", &l))
            return false;
        for (int c = 0; c < 8; c++) {
            int v;
            if (!hex_at(l, c, "a metatile 00-FF", &v))
                return false;
            set_layout_cell(b_.step, p.level, 64 * p.number + 8 * c + p.count, static_cast<unsigned char>(v));
        }
        return end_of(l, 8);
    }

    bool separator(const Line &l, int i)
    {
        return (i < l.count && same_word(r_.token(l, i), "/")) || fail_line(l, i, "\"/\"");
    }

    // A palette number 0-3 as one digit, or a row of such digits.
    bool digits(const Line &l, int i, int n, const char *what, int *v)
    {
        *v = 0;
        const Token *t = i < l.count ? &r_.token(l, i) : nullptr;
        if (!t || t->len != n)
            return fail_line(l, i, what);
        for (int k = 0; k < n; k++) {
            if (t->p[k] < '0' || t->p[k] > '3')
                return fail_line(l, i, what);
            *v = *v << 2 | (t->p[k] - '0');
        }
        return true;
    }

    bool metatile(const PlanLine &p)
    {
        Line l;
        if (words(p.words, &l) < 0)
            return false;
        // top-left top-right / bottom-left bottom-right, as the attribute byte orders them
        static const int tokens[4] = {1, 2, 4, 5};
        for (int q = 0; q < 4; q++) {
            int v;
            if ((q == 2 && !separator(l, 3)) || !hex_at(l, tokens[q], "a quarter 00-FF", &v))
                return false;
            set_metatile_quarter(b_.step, p.level, p.number, definition_quarter(q), static_cast<unsigned char>(v));
        }
        for (int q = 0; q < 4; q++) {
            int v;
            if ((q == 2 && !separator(l, 8)) || !digits(l, tokens[q] + 5, 1, "a palette 0-3", &v))
                return false;
            set_attribute_quarter(b_.step, p.second, q, v);
        }
        return end_of(l, 11);
    }

    bool tile_row(const PlanLine &p)
    {
        Line l;
        if (!take_line("a row of 8 pixels 0-3", &l))
            return false;
        int v;
        if (!digits(l, 0, 8, "a row of 8 pixels 0-3", &v))
            return false;
        for (int x = 0; x < 8; x++)
            set_tile_pixel(b_.step, p.offset, x, p.count, v >> (2 * (7 - x)) & 3);
        return end_of(l, 1);
    }

    bool picture_row(const PlanLine &p)
    {
        Line l;
        if (!take_line("a row of 8 pairs of palettes 0-3", &l))
            return false;
        const int left = p.count % 2 ? 2 : 0;   // an odd row is the bottom half of its areas
        for (int c = 0; c < 8; c++) {
            int v;
            if (!digits(l, c, 2, "a pair of palettes 0-3", &v))
                return false;
            const uint32_t o = p.offset + 8u * (p.count / 2) + c;
            set_attribute_quarter(b_.step, o, left, v >> 2);
            set_attribute_quarter(b_.step, o, left + 1, v & 3);
        }
        return end_of(l, 8);
    }

    // object LIST [screen S] x X y Y type T; the screen is given after the screens only.
    bool object(int screen, bool screen_given)
    {
        const Line l = r_.peek();
        r_.take();
        ObjectLine o = {};
        o.file = file_;
        o.line = l.number;
        o.object_column = r_.token(l, 0).column;
        int i = 1;
        if (i < l.count && same_word(r_.token(l, i), "256"))
            o.list = 0;
        else if (i < l.count && same_word(r_.token(l, i), "64"))
            o.list = 1;
        else
            return fail_line(l, i, "a list, 256 or 64");
        i++;
        o.screen = screen;
        o.screen_given = screen_given;
        if (screen_given) {
            const int level = file_;
            const int highest = 255 - (level >= 8 ? static_cast<int>(level_table[bank_row(level)].screen_count) : 0);
            if (i >= l.count || !same_word(r_.token(l, i), "screen"))
                return fail_line(l, i, "\"screen\"");
            o.screen_column = i + 1 < l.count ? r_.token(l, i + 1).column : l.end_column;
            if (i + 1 >= l.count || (o.screen = decimal(r_.token(l, i + 1), highest)) < 0)
                return fail_line(l, i + 1, "a screen 0-" + std::to_string(highest));
            i += 2;
        } else {
            o.screen_column = o.object_column;
        }
        struct Field {
            const char *word;
            const char *what;
            int *column;
        } const fields[3] = {
            {"x", "an x of 0-255", nullptr}, {"y", "a y of 0-239", &o.y_column}, {"type", "a type 00-FE", &o.type_column}};
        int values[3];
        for (int f = 0; f < 3; f++, i += 2) {
            if (i >= l.count || !same_word(r_.token(l, i), fields[f].word))
                return fail_line(l, i, std::string("\"") + fields[f].word + "\"");
            if (fields[f].column)
                *fields[f].column = i + 1 < l.count ? r_.token(l, i + 1).column : l.end_column;
            values[f] = i + 1 < l.count ? (f == 2 ? hex_byte(r_.token(l, i + 1)) : decimal(r_.token(l, i + 1), 255)) : -1;
            if (values[f] < 0)
                return fail_line(l, i + 1, fields[f].what);
        }
        o.x = static_cast<unsigned char>(values[0]);
        o.y = static_cast<unsigned char>(values[1]);
        o.type = static_cast<unsigned char>(values[2]);
        b_.objects[file_].push_back(o);
        return end_of(l, i);
    }

    // path RUN, RUN, ..., boss: a run is its screen count 1-16, then down, up or h-roll, then
    // +bit4, +bit5 or +bit7, and a comma, which may stand anywhere between the words.
    bool path(const PlanLine &)
    {
        Line l;
        const int first = words("path", &l);
        if (first < 0)
            return false;
        // The words after "path", each comma a word of its own.
        std::vector<Token> w;
        for (int i = first; i < l.count; i++) {
            const Token &t = r_.token(l, i);
            for (int a = 0; a < t.len;) {
                int b = a + 1;
                if (t.p[a] != ',')
                    while (b < t.len && t.p[b] != ',')
                        b++;
                w.push_back({t.p + a, b - a, t.column + a});
                a = b;
            }
        }
        auto fail_at = [&](size_t i, const std::string &what) {
            if (i >= w.size())
                return fail(l.number, l.end_column, what + ", not the end of the line");
            return fail(l.number, w[i].column, what + ", not " + quoted(w[i].p, w[i].len));
        };
        PathLine p = {file_, l.number, {}, {}, l.end_column};
        size_t i = 0;
        for (;;) {
            if (i >= w.size())
                return fail_at(i, "a run, or \"boss\"");
            if (same_word(w[i], "boss")) {
                i++;
                break;
            }
            const int n = decimal(w[i], 16);
            if (n < 1)
                return fail_at(i, "a run: a screen count 1-16, then down, up or h-roll, +bit4, +bit5 or +bit7");
            unsigned char b = static_cast<unsigned char>(n - 1);
            p.columns.push_back(w[i].column);
            for (i++; i >= w.size() || !same_word(w[i], ","); i++) {
                const RunWord *word = nullptr;
                for (const RunWord &c : run_words)
                    if (i < w.size() && same_word(w[i], c.word))
                        word = &c;
                if (!word)
                    return fail_at(i, "\",\", down, up, h-roll, +bit4, +bit5 or +bit7");
                b = static_cast<unsigned char>(b | word->bits);
            }
            i++;
            p.runs.push_back(b);
        }
        if (i < w.size())
            return fail_at(i, "the end of the line");
        b_.paths.push_back(p);
        return true;
    }

    bool next_is(const char *word)
    {
        return !r_.done() && same_word(r_.token(r_.peek(), 0), word);
    }

    bool line(const PlanLine &p)
    {
        Line l;
        switch (p.kind) {
        case LINE_NOTE:
        case LINE_GAP:
            return true;
        case LINE_HEADING: {
            const int i = words(p.words, &l);
            return i >= 0 && end_of(l, i);
        }
        case LINE_COLOURS:
            return colours(p);
        case LINE_LAYOUT_ROW:
            return layout_row(p);
        case LINE_METATILE:
            return metatile(p);
        case LINE_TILE_ROW:
            return tile_row(p);
        case LINE_PICTURE_ROW:
            return picture_row(p);
        case LINE_PATH:
            // The path line may be left out, as in the dumps made before it was written: the base's stays.
            return !next_is("path") || path(p);
        case LINE_OBJECTS:
            while (next_is("object"))
                if (!object(p.count, false))
                    return false;
            return true;
        case LINE_STORED_OBJECTS:
            if (!next_is("objects"))
                return true;
            {
                const int i = words("objects as stored", &l);
                if (i < 0 || !end_of(l, i))
                    return false;
            }
            while (next_is("object"))
                if (!object(0, true))
                    return false;
            return true;
        }
        return true;
    }

    Build &b_;
    int file_;
    Reader r_;
};

// ---- The object lists -------------------------------------------------------------------------

// An error at a value of an object line: what was expected, what was found, and why when the value
// alone does not say.
bool object_error(Build &b, const ObjectLine &o, int column, const std::string &what, const std::string &found,
                  const char *why = "")
{
    b.error = b.files[o.file].name + string_printf(":%d:%d: expected ", o.line, column) + what +
              (found.empty() ? "" : ", not \"" + found + "\"") + why;
    return false;
}

std::string hex_text(int v)
{
    return string_printf("%02X", v);
}

// Lays the lists of bank row k: its level's entries, its partner's, unused entries behind. A value
// the editors could not have written passes only where an image that counts holds it at that place.
bool build_lists(Build &b, int k)
{
    const int partner = partner_level(k);
    const int levels[2] = {k, partner};
    const ObjectState &row = b.rows[k];
    for (int li = 0; li < OBJECT_LISTS; li++) {
        const ObjectList &list = li == 0 ? row.list256 : row.list64;
        const int cap = list.capacity;
        int n = 0;
        for (int level : levels) {
            if (level < 0)
                continue;
            const int offset = level == partner ? row.bank_screen_offset : 0;
            const int screens = static_cast<int>(level_table[level].screen_count);
            int previous = -1;
            for (const ObjectLine &o : b.objects[level]) {
                if (o.list != li)
                    continue;
                if (n == cap) {
                    const std::string levels = partner < 0 ? string_printf("level %d", k)
                                                           : string_printf("levels %d and %d", k, partner);
                    return object_error(b, o, o.object_column, "no more objects here", "",
                                        string_printf(": the %d-entry list of %s is full", cap, levels.c_str()).c_str());
                }
                const int stored = o.screen + offset;
                const int before = previous >= 0 ? list.screen[n - 1] : 0;
                // What the images that count hold at entry n, in this level's part of the list (a
                // value is held only there): its screen (and the one before it), y and type.
                bool screen_held = false, order_held = false, y_held = false, type_held = false;
                for (const auto &h : b.holders) {
                    const ObjectState &hr = h->rows[k];
                    const int split = li == 0 ? hr.first_index_256 : hr.first_index_64;
                    if (partner >= 0 && (level == partner) != (n >= split))
                        continue;
                    auto held = [&](int array, int i) { return h->doc.byte(list.offset + object_field(cap, array, i)); };
                    const bool here = held(OBJECT_SCREEN, n) == stored;
                    screen_held = screen_held || here;
                    order_held = order_held || (here && n > 0 && held(OBJECT_SCREEN, n - 1) == before);
                    y_held = y_held || held(OBJECT_Y, n) == o.y;
                    type_held = type_held || held(OBJECT_TYPE, n) == o.type;
                }
                const std::string screen = std::to_string(o.screen);
                if (o.screen >= screens && !screen_held)
                    return object_error(b, o, o.screen_column, string_printf("a screen 0-%d", screens - 1), screen);
                if (previous >= 0 && stored < before && !order_held)
                    return object_error(b, o, o.screen_column, string_printf("a screen of %d or more", before - offset),
                                        screen, ": objects stand in screen order");
                if (o.y > OBJECT_MAX_Y && !y_held)
                    return object_error(b, o, o.y_column, "a y of 0-239", std::to_string(o.y));
                if (o.type == OBJECT_UNUSED && !type_held)
                    return object_error(b, o, o.type_column, "a type 00-FE", hex_text(o.type));
                write_object_entry(b.step, list, n, static_cast<unsigned char>(stored), o.x, o.y, o.type);
                previous = n;
                n++;
            }
        }
        for (; n < cap; n++)
            clear_object_entry(b.step, list, n);
    }
    return true;
}

// ---- The paths ----------------------------------------------------------------------------------

bool path_error(Build &b, const PathLine &p, int column, const std::string &what)
{
    b.error = b.files[p.file].name + string_printf(":%d:%d: expected ", p.line, column) + what;
    return false;
}

// Puts in a path line, after every other line: the bytes as the base holds them unless the line
// changes them. A changed path is an edit of the overview's (the same runs and screens, the bits it
// keeps, no fault of path_fault), or one that another image that counts holds there. Bytes that
// another line changed (a tile that holds them, another level's path over the same map) go with
// that line, and the path line must then keep the base's path or say the same.
bool put_path(Build &b, const PathLine &p)
{
    const int level = p.file;
    const PathBytes &base = b.holders[0]->paths[level];
    PathBytes now;
    path_bytes(b.step.doc(), level, now);
    if (p.runs == now.runs)
        return true;
    // Another image's path, where that image has its map.
    for (size_t h = 1; h < b.holders.size(); h++) {
        const PathBytes &held = b.holders[h]->paths[level];
        if (held.runs == p.runs && held.offset == now.offset) {
            set_path_runs(b.step, now.offset, p.runs, held.closed);
            return true;
        }
    }
    if (p.runs == base.runs)
        return true;
    const int first = p.columns.empty() ? p.end_column : p.columns[0];
    if (now.runs != base.runs || now.offset != base.offset)
        return path_error(b, p, first, "the path that the other lines holding its bytes give it");
    const char *fault = path_change_fault(now.runs, p.runs);
    int run = -1;
    if (!fault)
        fault = path_kept_bits_fault(now.runs, p.runs, &run);
    if (fault) {
        const int column = run >= 0 && run < static_cast<int>(p.columns.size()) ? p.columns[run] : first;
        return path_error(b, p, column, std::string("a path the overview could make: ") + fault);
    }
    set_path_runs(b.step, now.offset, p.runs, false);
    return true;
}

bool start_holder(Holder &h, const unsigned char *image)
{
    if (!h.doc.allocate())
        return false;
    memcpy(h.doc.fill(), image, ROM_FILE_SIZE);
    for (int k = 0; k < 8; k++)
        setup_bank_row_lists(h.doc, h.rows[k], k);
    for (int l = 0; l < LEVEL_COUNT; l++)
        path_bytes(h.doc, l, h.paths[l]);
    return true;
}

} // namespace

struct TextBuildMemo::Kept {
    std::vector<unsigned char> base;   // the image the files were read over
    std::unique_ptr<Holder> holder;    // what the base holds, looked at once
    std::unique_ptr<Document> doc;     // the document each build is made on, allocated once
    bool read[TEXT_FILE_COUNT] = {};
    std::string texts[TEXT_FILE_COUNT];
    std::vector<ObjectLine> objects[LEVEL_COUNT];   // of the level files
    std::vector<PathLine> paths[TEXT_FILE_COUNT];    // put in after every file is read
};

TextBuildMemo::TextBuildMemo() : kept(new Kept) {}
TextBuildMemo::~TextBuildMemo() = default;

bool build_texts(const unsigned char *base, const std::vector<TextFile> &files, unsigned char *out,
                 std::string &error, TextBuildMemo *memo)
{
    return build_texts_held(base, {}, files, out, error, memo);
}

bool build_texts_held(const unsigned char *base, const std::vector<const unsigned char *> &holders,
                      const std::vector<TextFile> &files, unsigned char *out, std::string &error, TextBuildMemo *memo)
{
    error.clear();
    if (files.size() != static_cast<size_t>(TEXT_FILE_COUNT)) {
        error = "a dump has " + std::to_string(TEXT_FILE_COUNT) + " files";
        return false;
    }
    TextBuildMemo::Kept *kept = memo ? memo->kept.get() : nullptr;
    if (kept && (kept->base.empty() || memcmp(kept->base.data(), base, ROM_FILE_SIZE) != 0)) {
        *kept = TextBuildMemo::Kept();
        kept->base.assign(base, base + ROM_FILE_SIZE);
    }
    Document local;
    if (kept && !kept->doc)
        kept->doc.reset(new (std::nothrow) Document);
    Document *made = kept ? kept->doc.get() : &local;
    if (!made || !made->allocate()) {
        error = "out of memory";
        return false;
    }
    Document &doc = *made;
    memcpy(doc.fill(), base, ROM_FILE_SIZE);
    // What the base and the other images that count hold: the base's looked at once for the memo.
    std::vector<std::unique_ptr<Holder>> looked;
    auto look_at = [&](const unsigned char *image, std::unique_ptr<Holder> &into) {
        into.reset(new (std::nothrow) Holder);
        return into && start_holder(*into, image);
    };
    {
        Step step(doc, {0, 0}, "build");
        Build b = {step, files, error, {}, {}, {}, {}};
        if (kept && !kept->holder && !look_at(base, kept->holder)) {
            kept->holder.reset();
            error = "out of memory";
            return false;
        }
        if (!kept) {
            looked.emplace_back();
            if (!look_at(base, looked.back())) {
                error = "out of memory";
                return false;
            }
        }
        b.holders.push_back(kept ? kept->holder.get() : looked.back().get());
        for (const unsigned char *image : holders) {
            looked.emplace_back();
            if (!look_at(image, looked.back())) {
                error = "out of memory";
                return false;
            }
            b.holders.push_back(looked.back().get());
        }
        for (int k = 0; k < 8; k++)
            setup_bank_row_lists(doc, b.rows[k], k);
        for (int f = 0; f < TEXT_FILE_COUNT; f++) {
            // A file's values and checks read the base and its own bytes only.
            if (kept && kept->read[f] && kept->texts[f] == files[f].text) {
                if (f < LEVEL_COUNT)
                    b.objects[f] = kept->objects[f];
                b.paths.insert(b.paths.end(), kept->paths[f].begin(), kept->paths[f].end());
                continue;
            }
            const size_t paths_before = b.paths.size();
            if (!FileParser(b, f).run())
                return false;
            if (kept && !kept->read[f] && !doc.differs_from_file()) {
                kept->read[f] = true;
                kept->texts[f] = files[f].text;
                if (f < LEVEL_COUNT)
                    kept->objects[f] = b.objects[f];
                kept->paths[f].assign(b.paths.begin() + static_cast<long>(paths_before), b.paths.end());
            }
        }
        for (const PathLine &p : b.paths)
            if (!put_path(b, p))
                return false;
        for (int k = 0; k < 8; k++)
            if (!build_lists(b, k))
                return false;
    }
    memcpy(out, doc.image(), ROM_FILE_SIZE);
    return true;
}
