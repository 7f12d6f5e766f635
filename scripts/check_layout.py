#!/usr/bin/env python3
"""Checks the shape of the tree: who includes whom, and that no source file is above 500 lines.

src/orders is split by job into folders that form layers; a file may include its own folder and the
folders below it, never one above. Outside it, util <- platform <- workbook, settings, market <-
orders <- app. Every C++, JavaScript, Python and shell file of src/, tests/, tools/, bench/ and
scripts/ has at most 500 lines. Prints every breach and exits 1; exits 0 when there is none.
"""
import pathlib
import re
import sys

TREE = pathlib.Path(__file__).resolve().parent.parent
ROOT = TREE / "src"
MOST_LINES = 500
SOURCE_SUFFIXES = (".h", ".cpp", ".js", ".py", ".sh")

# Lowest first. The run loop (orders/run.*) sits on top of them all.
ORDERS_LAYERS = ["core", "rows", "trip", "texts", "journal|steps", "."]
TREE_LAYERS = ["util", "platform", "workbook|settings|market", "orders", "app"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"', re.M)


def layer_of(layers, name):
    for rank, names in enumerate(layers):
        if name in names.split("|"):
            return rank
    return None


def orders_folder(path_in_orders):
    parts = pathlib.PurePosixPath(path_in_orders).parts
    return parts[0] if len(parts) > 1 else "."


def main():
    problems = []
    for path in sorted(ROOT.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        rel = path.relative_to(ROOT).as_posix()
        top = rel.split("/")[0]
        for match in INCLUDE.finditer(path.read_text(encoding="utf-8")):
            target_top, target_rest = match.group(1), match.group(2)
            if not (ROOT / target_top / target_rest).exists():
                continue
            mine, theirs = layer_of(TREE_LAYERS, top), layer_of(TREE_LAYERS, target_top)
            if mine is not None and theirs is not None and target_top != top:
                if theirs >= mine:
                    problems.append(f"{rel}: includes {target_top}/{target_rest} ({target_top} is not below {top})")
            if top == "orders" and target_top == "orders":
                here = orders_folder(rel[len("orders/"):])
                there = orders_folder(target_rest)
                a, b = layer_of(ORDERS_LAYERS, here), layer_of(ORDERS_LAYERS, there)
                if a is None or b is None:
                    problems.append(f"{rel}: orders folder without a layer ({here} or {there})")
                elif here != there and b >= a:
                    problems.append(f"{rel}: includes orders/{target_rest} (orders/{there} is not below orders/{here})")
    for folder in ("src", "tests", "tools", "bench", "scripts"):
        for path in sorted((TREE / folder).rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file() and "corpus" not in path.parts:
                lines = path.read_text(encoding="utf-8", errors="replace").count("\n")
                if lines > MOST_LINES:
                    problems.append(f"{path.relative_to(TREE).as_posix()}: {lines} lines (at most {MOST_LINES})")
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
