// The key help: the keys and buttons of the mode on top, read from the very tables that the loop
// dispatches, drawn over the display until the next key or button. Rows next to each other that do
// the same (their words are the same) share a line: "F1/F2 previous / next level".
#include <string.h>

#include <string>
#include <vector>

#include "editors/editors.h"
#include "render/render.h"

namespace {

struct KeyName {
    int key;
    const char *name;
};
const KeyName key_names[] = {
    {K_ESC, "Esc"},      {K_ENTER, "Enter"},  {K_TAB, "Tab"},       {K_TILDE, "`"},
    {K_PGUP, "PgUp"},    {K_PGDN, "PgDn"},    {K_INSERT, "Ins"},    {K_DEL, "Del"},
    {K_HOME, "Home"},    {K_END, "End"},      {K_LEFT, "Left"},     {K_RIGHT, "Right"},
    {K_UP, "Up"},        {K_DOWN, "Down"},    {K_F1, "F1"},         {K_F2, "F2"},
    {K_F5, "F5"},        {K_F6, "F6"},        {K_F9, "F9"},         {K_F10, "F10"},
    {K_F11, "F11"},      {K_F12, "F12"},
};

std::string key_label(const Key &k)
{
    std::string label;
    if (k.mods & MOD_CTRL)
        label += "Ctrl+";
    if (k.mods & MOD_SHIFT)
        label += "Shift+";
    for (const KeyName &n : key_names)
        if (n.key == k.key)
            return label + n.name;
    if (k.key >= K_A && k.key <= K_Z)
        return label + static_cast<char>('A' + (k.key - K_A));
    if (k.key >= K_0 && k.key <= K_9)
        return label + static_cast<char>('0' + (k.key - K_0));
    return label + "key " + std::to_string(k.key);
}

// A label joined to the line before: "Ctrl+X" after "Ctrl+C" is "X", as in "Ctrl+C/X", and
// "Shift+Right" after "Shift+Left" is "Right".
std::string shorter_label(const std::string &before, const std::string &label)
{
    const size_t plus = before.rfind('+');
    if (plus == std::string::npos || plus + 1 == before.size())
        return label;
    const std::string mods = before.substr(0, plus + 1);
    if (label.compare(0, mods.size(), mods) == 0 && label.find('+', mods.size()) == std::string::npos)
        return label.substr(mods.size());
    return label;
}

constexpr size_t LABEL_COLUMN = 11;   // "Right-click"

struct Line {
    std::string label;   // the keys or the button, in the first column
    std::string text;
};

// A click row's lines: "LABEL\tWORDS", one a line ('\n' between them).
void add_click_lines(std::vector<Line> &lines, const char *help)
{
    for (const char *p = help;;) {
        const char *end = strchr(p, '\n');
        const std::string line(p, end ? static_cast<size_t>(end - p) : strlen(p));
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            lines.push_back({"", line});
        else
            lines.push_back({line.substr(0, tab), line.substr(tab + 1)});
        if (!end)
            return;
        p = end + 1;
    }
}

std::vector<Line> help_lines(const Mode &m)
{
    std::vector<Line> lines;
    const char *shared = nullptr;   // the words of the rows that share the last line
    for (const Rows<Key> &rows : {m.keys, shared_rows(m)}) {
        for (const Key &k : rows) {
            if (k.key == K_CLICKS) {
                for (const Click &c : m.clicks)
                    if (c.help)
                        add_click_lines(lines, c.help);
                shared = nullptr;
            } else if (k.key == K_UNDO) {
                lines.push_back({"Ctrl+Z/Y", "undo / redo (Ctrl+Shift+Z)"});
                shared = nullptr;
            } else if (k.key == K_HELP) {
                lines.push_back({"?/H", "this help"});
                shared = nullptr;
            } else if (k.help) {
                if (shared && strcmp(shared, k.help) == 0) {
                    lines.back().label += "/" + shorter_label(lines.back().label, key_label(k));
                } else {
                    lines.push_back({key_label(k), k.help});
                    shared = k.help;
                }
            }
        }
    }
    for (Line &l : lines)
        if (l.label == "Left/Right/Up/Down")
            l.label = "arrows";
    return lines;
}

void close_help(Session &s, const Arg &a)
{
    close_message(s, a);
}

const Key help_keys[] = {
    {0, K_ANY, close_help, {0}, NO_WAIT, nullptr},
};

const Mode help_mode = {"key help", "key help (any key: back)", nullptr, help_keys, {}, nullptr, nullptr, true};

} // namespace

std::vector<std::string> key_help_text(const Mode &m)
{
    const std::vector<Line> lines = help_lines(m);
    // One line a row, label and words in two columns; a label too long for the first column is
    // followed by its words after one blank.
    size_t label_width = 0;
    for (const Line &l : lines)
        if (l.label.size() <= LABEL_COLUMN)
            label_width = std::max(label_width, l.label.size());
    std::vector<std::string> text;
    text.push_back(std::string(m.name) + ": keys and buttons");
    for (const Line &l : lines)
        text.push_back(l.label + std::string(l.label.size() > label_width ? 1 : label_width + 1 - l.label.size(), ' ') +
                       l.text);
    return text;
}

void show_key_help(Session &s)
{
    const Mode &m = *top_mode(s).mode;
    const std::vector<std::string> text = key_help_text(m);
    // Over a black box framed in white.
    const int line_h = text.size() > 26 ? 8 : 9;
    const int h = static_cast<int>(text.size()) * line_h + 6;
    const int y0 = h > DISPLAY_HEIGHT ? 0 : (DISPLAY_HEIGHT - h) / 2;
    keep_message_under(s, 0, y0, DISPLAY_WIDTH - 1, y0 + h - 1);
    View &v = s.view;
    draw_fill(v, 0, y0, DISPLAY_WIDTH - 1, y0 + h - 1, 13);
    draw_frame(v, 0, y0, DISPLAY_WIDTH - 1, y0 + h - 1, 48);
    const int old = text_mode(-1);
    for (size_t i = 0; i < text.size(); i++)
        draw_text(v, text[i].c_str(), 4, y0 + 3 + static_cast<int>(i) * line_h, i == 0 ? 38 : 48);
    text_mode(old);
    push_mode(s, help_mode);
}
