#!/usr/bin/env python3
"""The user guide for Notepad: docs/使用说明.md as plain text.

    scripts/guide_txt.py docs/使用说明.md 使用说明.txt   write the text (UTF-8 with BOM, CRLF)
    scripts/guide_txt.py --check docs/使用说明.md        convert and check the result

The text has no Markdown syntax: headings are underlined, emphasis and code marks are dropped,
code blocks are indented, tables become lists of "header: value" lines. Every line is at most
80 columns wide, East Asian wide characters counting as two; paragraphs are wrapped again,
between two Chinese characters or at a blank, never before closing punctuation.
"""

import re
import sys
import unicodedata

WIDTH = 80
# Characters a line does not begin with, and ones it does not end with.
NO_LINE_START = set("，。、；：？！）》」』】”’…·%,.;:?!)]}")
NO_LINE_END = set("（《「『【“‘([{")


def char_width(c):
    # Ambiguous characters (“”、…、×) are drawn wide by Chinese fonts: counted as wide too.
    return 2 if unicodedata.east_asian_width(c) in ("W", "F", "A") else 1


def text_width(text):
    return sum(char_width(c) for c in text)


def is_wide(c):
    return unicodedata.east_asian_width(c) in ("W", "F", "A")


def _code(match):
    """A code span without its marks; a blank keeps it apart from a Chinese character beside it,
    which the marks did in the Markdown (`buyorders.exe`所在 -> buyorders.exe 所在)."""
    code = match.group(1)
    text = match.string
    before = text[match.start() - 1] if match.start() > 0 else ""
    after = text[match.end()] if match.end() < len(text) else ""
    if code and before and is_wide(before) and not is_wide(code[0]):
        code = " " + code
    if code and after and is_wide(after) and not is_wide(code[-1]) and after not in NO_LINE_START:
        code = code + " "
    return code


def inline(text):
    """Markdown inline syntax off: **bold**, `code`, <link>."""
    text = re.sub(r"\*\*(.+?)\*\*", r"\1", text)
    text = re.sub(r"`([^`]*)`", _code, text)
    text = re.sub(r"<(https?://[^>]+)>", r"\1", text)
    return text


def join_lines(lines):
    """A paragraph's source lines as one text: no blank between Chinese characters."""
    out = ""
    for line in lines:
        line = line.strip()
        if not out:
            out = line
        elif not line:
            continue
        elif is_wide(out[-1]) or is_wide(line[0]):
            out += line
        else:
            out += " " + line
    return out


def _tokens(text):
    """Pieces a line may break between: a wide character, a run of other non-blank characters,
    or a blank."""
    out = []
    word = ""
    for c in text:
        if c == " ":
            if word:
                out.append(word)
                word = ""
            out.append(" ")
        elif is_wide(c):
            if word:
                out.append(word)
                word = ""
            out.append(c)
        else:
            word += c
    if word:
        out.append(word)
    return out


def wrap(text, first_indent, rest_indent, width=WIDTH):
    """`text` wrapped to `width` columns, the first line after `first_indent`, the others after
    `rest_indent`."""
    lines = []
    indent = first_indent
    line = []  # the tokens of the line being filled
    pending = _tokens(text)

    def used():
        return text_width(indent) + sum(text_width(t) for t in line)

    i = 0
    while i < len(pending):
        tok = pending[i]
        if tok == " ":
            if line:
                line.append(tok)
            i += 1
            continue
        if used() + text_width(tok) <= width:
            line.append(tok)
            i += 1
            continue
        while line and line[-1] == " ":
            line.pop()
        if not line:
            # A token wider than a line (a long address): cut it where it must be cut.
            room = width - text_width(indent)
            cut = 0
            while cut < len(tok) and text_width(tok[: cut + 1]) <= room:
                cut += 1
            line.append(tok[:cut])
            pending[i] = tok[cut:]
        else:
            # Closing punctuation stays with what it closes, an opening one with what it opens:
            # the last token or two go to the next line with it.
            moved = []
            while len(line) > 1 and line[-1] != " " and (
                pending[i][0] in NO_LINE_START or line[-1][-1] in NO_LINE_END
            ):
                moved.insert(0, line.pop())
                if line[-1][-1] not in NO_LINE_END and moved[0][0] not in NO_LINE_START:
                    break
            pending[i:i] = moved
        lines.append(indent + "".join(line).rstrip(" "))
        indent = rest_indent
        line = []
    if line or not lines:
        lines.append(indent + "".join(line).rstrip(" "))
    return lines


def table_rows(block):
    rows = []
    for line in block:
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if all(re.fullmatch(r":?-+:?", c) for c in cells if c):
            continue
        rows.append([inline(c) for c in cells])
    return rows


def convert(markdown):
    src = markdown.replace("\r\n", "\n").split("\n")
    out = []
    i = 0

    def blank():
        if out and out[-1] != "":
            out.append("")

    while i < len(src):
        line = src[i]
        stripped = line.strip()
        if not stripped:
            blank()
            i += 1
            continue
        if stripped.startswith("```"):
            i += 1
            while i < len(src) and not src[i].strip().startswith("```"):
                out.extend(wrap(src[i].rstrip(), "  ", "    ") if src[i].strip() else [""])
                i += 1
            i += 1
            continue
        m = re.match(r"(#+)\s+(.*)", stripped)
        if m:
            title = inline(m.group(2))
            blank()
            out.append(title)
            out.append(("=" if len(m.group(1)) <= 2 else "-") * min(WIDTH, text_width(title)))
            out.append("")
            i += 1
            continue
        if stripped.startswith("|"):
            block = []
            while i < len(src) and src[i].strip().startswith("|"):
                block.append(src[i])
                i += 1
            rows = table_rows(block)
            header, body = rows[0], rows[1:]
            for row in body:
                first = True
                for name, value in zip(header, row):
                    if not value:
                        continue
                    out.extend(wrap(name + "：" + value, "* " if first else "  ", "    "))
                    first = False
            continue
        if re.fullmatch(r"-{3,}", stripped):
            out.append("-" * WIDTH)
            i += 1
            continue
        m = re.match(r"(\s*)(\d+\.|-|\*)\s+(.*)", line)
        if m:
            # A list item and its indented continuation lines.
            marker = m.group(2)
            indent = " " * len(m.group(1))
            shown = "* " if marker in ("-", "*") else marker + " "
            body = [m.group(3)]
            i += 1
            while i < len(src) and src[i].strip() and src[i].startswith(" ") and not re.match(
                r"\s*(\d+\.|-|\*)\s", src[i]
            ):
                body.append(src[i])
                i += 1
            out.extend(wrap(inline(join_lines(body)), indent + shown, indent + " " * len(shown)))
            continue
        body = [line]
        i += 1
        while (
            i < len(src)
            and src[i].strip()
            and not re.match(r"\s*(#|\||```|(\d+\.|-|\*)\s)", src[i])
        ):
            body.append(src[i])
            i += 1
        out.extend(wrap(inline(join_lines(body)), "", ""))
    while out and out[-1] == "":
        out.pop()
    return "\n".join(out) + "\n"


def as_file(text):
    return b"\xef\xbb\xbf" + text.replace("\n", "\r\n").encode("utf-8")


def problems(markdown, data):
    """What is wrong with `data`, the file made from `markdown`: one text per fault."""
    found = []
    if not data.startswith(b"\xef\xbb\xbf"):
        found.append("no byte-order mark")
    body = data[3:].decode("utf-8")
    if re.search(r"(?<!\r)\n", body) or re.search(r"\r(?!\n)", body):
        found.append("a line end that is not CRLF")
    for n, line in enumerate(body.split("\r\n"), 1):
        width = sum(2 if unicodedata.east_asian_width(c) in ("W", "F") else 1 for c in line)
        if width > WIDTH:
            found.append("line %d is %d columns wide: %s" % (n, width, line))
        if "**" in line or "`" in line:
            found.append("line %d has Markdown emphasis or code marks: %s" % (n, line))
        if re.match(r"\s*#", line) or re.match(r"\s*\|", line) or re.search(r"\|\s*-{3,}", line):
            found.append("line %d has a Markdown heading or table: %s" % (n, line))
        if re.search(r"<https?://", line):
            found.append("line %d has a Markdown link: %s" % (n, line))
    # The same content: every piece of text of the source stands in the result, blanks aside.
    flat = re.sub(r"\s", "", body)
    for line in markdown.split("\n"):
        if line.strip().startswith("```"):
            continue
        text = inline(re.sub(r"^\s*(#+|\d+\.|-|\*)\s+", "", line))
        text = text.replace("**", "").replace("`", "")
        for piece in text.split("|") if line.strip().startswith("|") else [text]:
            piece = re.sub(r"\s", "", piece)
            if piece and not re.fullmatch(r":?-+:?", piece) and piece not in flat:
                found.append("missing from the text: " + piece)
    return found


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        markdown = open(argv[2], encoding="utf-8").read()
        found = problems(markdown, as_file(convert(markdown)))
        for p in found:
            print(p)
        print("guide: %s" % ("FAILED" if found else "plain text, CRLF, at most %d columns" % WIDTH))
        return 1 if found else 0
    if len(argv) == 3:
        markdown = open(argv[1], encoding="utf-8").read()
        with open(argv[2], "wb") as f:
            f.write(as_file(convert(markdown)))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
