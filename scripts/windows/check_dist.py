#!/usr/bin/env python3
"""Checks the text files of the release zip as dist.sh stages them: config.txt and 使用说明.txt
in CRLF lines of at most 80 columns (East Asian wide and ambiguous characters count as two), and
a config.txt that sets no currency (a trader's wallet may be in any one; the tool reads it).

    scripts/windows/check_dist.py <stage dir>     prints each problem, exits 1 when there is one
"""

import os
import re
import sys
import unicodedata

WIDTH = 80


def columns(line):
    return sum(2 if unicodedata.east_asian_width(c) in ("W", "F", "A") else 1 for c in line)


def text_problems(name, data):
    out = []
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    if not data.endswith(b"\r\n"):
        out.append(f"{name}: the last line does not end in CRLF")
    lines = data.split(b"\r\n")
    for number, raw in enumerate(lines, 1):
        if b"\n" in raw or b"\r" in raw:
            out.append(f"{name}:{number}: a line end that is not CRLF")
        try:
            line = raw.decode("utf-8")
        except UnicodeDecodeError:
            out.append(f"{name}:{number}: not UTF-8")
            continue
        if columns(line) > WIDTH:
            out.append(f"{name}:{number}: {columns(line)} columns wide (at most {WIDTH})")
    return out


def config_problems(data):
    out = []
    for number, line in enumerate(data.decode("utf-8", "replace").splitlines(), 1):
        if re.match(r"\s*currency\s*:", line):
            out.append(f"config.txt:{number}: sets currency (the sample leaves it to the wallet)")
    return out


def problems(stage):
    out = []
    for name in ("config.txt", "使用说明.txt"):
        path = os.path.join(stage, name)
        if not os.path.isfile(path):
            out.append(f"{name}: missing")
            continue
        with open(path, "rb") as f:
            data = f.read()
        out.extend(text_problems(name, data))
        if name == "config.txt":
            out.extend(config_problems(data))
    return out


if __name__ == "__main__":
    found = problems(sys.argv[1])
    for problem in found:
        print(problem, file=sys.stderr)
    sys.exit(1 if found else 0)
