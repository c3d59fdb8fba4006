#!/usr/bin/env python3
"""README.txt of the Windows zip: tools/windows/README.txt with its @VERSION@ and its @KEYS@ filled
in, the keys being README.md's section "Keys and buttons" as plain text, so that both list the
same keys. Windows' line ends.

    readme_txt.py README.md TEMPLATE VERSION OUT
"""

import re
import sys
import textwrap

WIDTH = 100
KEY_COLUMN = 26   # a key wider than this has its text on the next line


def plain(text):
    """Markdown's marks taken out: `code`, **strong** and *emphasis* become their words; "(see
    SECTION)" goes, as README.txt has not all of README.md's sections."""
    text = re.sub(r" \(see [^)]*\)", "", text)
    text = re.sub(r"`([^`]+)`", r"\1", text)
    text = re.sub(r"\*\*([^*]+)\*\*", r"\1", text)
    return re.sub(r"\*([^*]+)\*", r"\1", text)


def cells(row):
    return [plain(c.strip()) for c in row.strip().strip("|").split(" | ")]


def table(rows):
    """A table's rows as two columns, the header and its rule left out."""
    out = []
    for row in rows[2:]:
        key, what = cells(row)
        first = "  %-*s  " % (KEY_COLUMN, key)
        indent = " " * (KEY_COLUMN + 4)
        lines = textwrap.wrap(what, WIDTH - len(indent))
        if len(key) > KEY_COLUMN:
            out.append("  " + key)
            out.extend(indent + line for line in lines)
        else:
            out.append(first + lines[0])
            out.extend(indent + line for line in lines[1:])
    return out


def keys_section(readme):
    lines = readme.splitlines()
    start = lines.index("## Keys and buttons") + 1
    end = next(i for i in range(start, len(lines)) if lines[i].startswith("## "))
    out, rows = [], []
    for line in lines[start:end] + [""]:
        if line.startswith("|"):
            rows.append(line)
            continue
        if rows:
            out.extend(table(rows))
            rows = []
        out.append(plain(line))
    while out and not out[0]:
        out.pop(0)
    while out and not out[-1]:
        out.pop()
    return "\n".join(out)


def main():
    readme_md, template, version, out = sys.argv[1:]
    with open(readme_md, encoding="utf-8") as f:
        keys = keys_section(f.read())
    with open(template, encoding="utf-8") as f:
        text = f.read()
    text = text.replace("@KEYS@", keys).replace("@VERSION@", version)
    with open(out, "w", encoding="utf-8", newline="\r\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
