// The build: each file read against its plan, line by line, and its values laid over a copy of the
// base image. Blank lines and comments (from '#' on) are skipped; words are matched without regard
// to case. The objects are gathered from all files first, since the two levels of a bank row share
// its lists: the level's own entries, then its partner's, then 0xFF to the end.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "rom/level.h"
#include "rom/rom.h"
#include "text/text.h"

namespace {

constexpr int MAX_Y = 239;   // the screen view's last row: the editors place no object lower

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

// One object line, where it stands.
struct ObjectLine {
    int list;
    int screen;                  // as its level numbers its screens
    unsigned char x, y, type;
    bool screen_given;           // written with its screen, after the screens
    int file, line;
    int object_column, screen_column, y_column, type_column;
};

struct Build {
    const unsigned char *base;   // the ROM of the base image
    unsigned char *rom;          // the ROM being built
    const std::vector<TextFile> &files;
    std::string &error;
    std::vector<ObjectLine> objects[LEVEL_COUNT];
};

class FileParser {
public:
    FileParser(Build &b, int file) : b_(b), file_(file), r_(b.files[file].text) {}

    bool run()
    {
        std::vector<PlanLine> plan;
        plan_file(file_, plan);
        for (const PlanLine &l : plan)
            if (!line(l))
                return false;
        if (!r_.done())
            return fail_line(r_.peek(), 0, "the end of the file");
        return true;
    }

private:
    bool fail(int line, int column, const std::string &what)
    {
        char place[64];
        snprintf(place, sizeof place, ":%d:%d: expected ", line, column);
        b_.error = b_.files[file_].name + place + what;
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

    void set(uint32_t offset, unsigned char value) { b_.rom[offset] = value; }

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
            if (v >= 0x40 && b_.base[p.offset + c] != v)
                return fail_line(l, i, "a colour 00-3F");
            set(p.offset + c, static_cast<unsigned char>(v));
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
            set(p.offset + 8u * c + p.count, static_cast<unsigned char>(v));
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
        // top-left top-right / bottom-left bottom-right; stored in column order
        static const int quarter_byte[4] = {0, 2, 1, 3};
        static const int tokens[4] = {1, 2, 4, 5};
        for (int q = 0; q < 4; q++) {
            int v;
            if ((q == 2 && !separator(l, 3)) || !hex_at(l, tokens[q], "a quarter 00-FF", &v))
                return false;
            set(p.offset + quarter_byte[q], static_cast<unsigned char>(v));
        }
        int a = 0;
        for (int q = 0; q < 4; q++) {
            int v;
            if ((q == 2 && !separator(l, 8)) || !digits(l, tokens[q] + 5, 1, "a palette 0-3", &v))
                return false;
            a |= v << (2 * q);
        }
        set(p.second, static_cast<unsigned char>(a));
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
        unsigned char p0 = 0, p1 = 0;
        for (int x = 0; x < 8; x++) {
            const int pixel = v >> (2 * (7 - x)) & 3;
            p0 = static_cast<unsigned char>(p0 | (pixel & 1) << (7 - x));
            p1 = static_cast<unsigned char>(p1 | (pixel >> 1) << (7 - x));
        }
        set(p.offset + p.count, p0);
        set(p.offset + 8 + p.count, p1);
        return end_of(l, 1);
    }

    bool picture_row(const PlanLine &p)
    {
        Line l;
        if (!take_line("a row of 8 pairs of palettes 0-3", &l))
            return false;
        const int shift = p.count % 2 ? 4 : 0;
        for (int c = 0; c < 8; c++) {
            int v;
            if (!digits(l, c, 2, "a pair of palettes 0-3", &v))
                return false;
            // The left digit is the lower bit pair.
            const int bits = (v >> 2 | (v & 3) << 2) << shift;
            const uint32_t o = p.offset + 8u * (p.count / 2) + c;
            set(o, static_cast<unsigned char>((b_.rom[o] & ~(0x0F << shift)) | bits));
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
    char place[64];
    snprintf(place, sizeof place, ":%d:%d: expected ", o.line, column);
    b.error = b.files[o.file].name + place + what + (found.empty() ? "" : ", not \"" + found + "\"") + why;
    return false;
}

std::string hex_text(int v)
{
    return text_format("%02X", v);
}

// Lays the lists of bank row k: its level's entries, its partner's, 0xFF behind. A value the
// editors could not have written passes only where the base holds it at that place.
bool build_lists(Build &b, int k)
{
    const int partner = partner_level(k);
    const int levels[2] = {k, partner};
    for (int li = 0; li < OBJECT_LISTS; li++) {
        const int cap = object_capacity[li];
        const uint32_t at = object_list_offset(k, li);
        const unsigned char *base = b.base + at;
        // Where the base's entries of the partner begin: a value is held only in its level's part.
        int split = 0;
        for (int i = cap - 1; i >= 0 && partner >= 0; i--)
            if (base[i] < level_table[k].screen_count) {
                split = i + 1;
                break;
            }
        int n = 0;
        for (int level : levels) {
            if (level < 0)
                continue;
            const int offset = level == partner ? static_cast<int>(level_table[k].screen_count) : 0;
            const int screens = static_cast<int>(level_table[level].screen_count);
            int previous = -1;
            for (const ObjectLine &o : b.objects[level]) {
                if (o.list != li)
                    continue;
                if (n == cap) {
                    const std::string levels = partner < 0 ? text_format("level %d", k)
                                                           : text_format("levels %d and %d", k, partner);
                    return object_error(b, o, o.object_column, "no more objects here", "",
                                        text_format(": the %d-entry list of %s is full", cap, levels.c_str()).c_str());
                }
                const int stored = o.screen + offset;
                const bool owned = partner < 0 || (level == partner) == (n >= split);
                const bool held = owned && base[n] == stored;
                const std::string screen = std::to_string(o.screen);
                if (o.screen >= screens && !held)
                    return object_error(b, o, o.screen_column, text_format("a screen 0-%d", screens - 1), screen);
                if (previous >= 0 && stored < b.rom[at + n - 1] && !(held && base[n - 1] == b.rom[at + n - 1]))
                    return object_error(b, o, o.screen_column,
                                        text_format("a screen of %d or more", b.rom[at + n - 1] - offset), screen,
                                        ": objects stand in screen order");
                if (o.y > MAX_Y && !(owned && base[2 * cap + n] == o.y))
                    return object_error(b, o, o.y_column, "a y of 0-239", std::to_string(o.y));
                if (o.type == 0xFF && !(owned && base[3 * cap + n] == 0xFF))
                    return object_error(b, o, o.type_column, "a type 00-FE", hex_text(o.type));
                b.rom[at + n] = static_cast<unsigned char>(stored);
                b.rom[at + cap + n] = o.x;
                b.rom[at + 2 * cap + n] = o.y;
                b.rom[at + 3 * cap + n] = o.type;
                previous = n;
                n++;
            }
        }
        for (; n < cap; n++)
            for (int a = 0; a < 4; a++)
                b.rom[at + a * cap + n] = 0xFF;
    }
    return true;
}

} // namespace

struct TextBuildMemo::Kept {
    std::vector<unsigned char> base;   // the image the files were read over
    bool read[TEXT_FILE_COUNT] = {};
    std::string texts[TEXT_FILE_COUNT];
    std::vector<ObjectLine> objects[LEVEL_COUNT];   // of the level files
};

TextBuildMemo::TextBuildMemo() : kept(new Kept) {}
TextBuildMemo::~TextBuildMemo() = default;

bool build_texts(const unsigned char *base, const std::vector<TextFile> &files, unsigned char *out,
                 std::string &error, TextBuildMemo *memo)
{
    error.clear();
    if (files.size() != static_cast<size_t>(TEXT_FILE_COUNT)) {
        error = "a dump has " + std::to_string(TEXT_FILE_COUNT) + " files";
        return false;
    }
    memcpy(out, base, ROM_FILE_SIZE);
    Build b = {base + ROM_HEADER_SIZE, out + ROM_HEADER_SIZE, files, error, {}};
    TextBuildMemo::Kept *kept = memo ? memo->kept.get() : nullptr;
    if (kept && (kept->base.empty() || memcmp(kept->base.data(), base, ROM_FILE_SIZE) != 0)) {
        *kept = TextBuildMemo::Kept();
        kept->base.assign(base, base + ROM_FILE_SIZE);
    }
    for (int f = 0; f < TEXT_FILE_COUNT; f++) {
        // A file's values and checks read the base and its own bytes only.
        if (kept && kept->read[f] && kept->texts[f] == files[f].text) {
            if (f < LEVEL_COUNT)
                b.objects[f] = kept->objects[f];
            continue;
        }
        if (!FileParser(b, f).run())
            return false;
        if (kept && !kept->read[f] && memcmp(b.rom, b.base, ROM_SIZE) == 0) {
            kept->read[f] = true;
            kept->texts[f] = files[f].text;
            if (f < LEVEL_COUNT)
                kept->objects[f] = b.objects[f];
        }
    }
    for (int k = 0; k < 8; k++)
        if (!build_lists(b, k))
            return false;
    // The game keeps a copy of level 12's own colours 9-11: a change of them goes to it too.
    const uint32_t own = level_table[12].palette_offset + 9;
    if (memcmp(b.rom + own, b.base + own, 3) != 0)
        memcpy(b.rom + LEVEL12_SYNC_COLOURS, b.rom + own, 3);
    return true;
}
