#!/usr/bin/python3
"""Writes an order workbook (配置表.xlsx) for the tool: a header row and the given rows.

Usage: make_workbook.py OUT.xlsx [ROWS.json]
ROWS.json is a list of rows, each a list of cells [price, quantity, item, status, result, ...];
numbers stay numbers. An entry {"cell": "F1048576", "value": "x"} instead of a row sets that one
cell (a stray cell far below the rows); {"hide": N} hides sheet row N as a spreadsheet program
does. Without ROWS.json the workbook holds only the header: the template users start
from. (No example rows: a template that is run as it is must not place any order.)

Uses Debian's python3-openpyxl (run with /usr/bin/python3).
"""
import json
import sys

from openpyxl import Workbook
from openpyxl.styles import Alignment, Font, PatternFill

HEADER = ["单价(钱包货币)", "数量", "物品(市场链接或market hash name)", "状态", "结果"]


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    rows = []
    if len(sys.argv) == 3:
        with open(sys.argv[2], encoding="utf-8") as f:
            rows = json.load(f)
    wb = Workbook()
    ws = wb.active
    ws.title = "订单"
    ws.append(HEADER)
    for cell in ws[1]:
        cell.font = Font(bold=True)
        cell.fill = PatternFill("solid", fgColor="DDEBF7")
        cell.alignment = Alignment(vertical="center")
    for row in rows:
        if isinstance(row, dict) and "hide" in row:
            ws.row_dimensions[row["hide"]].hidden = True
        elif isinstance(row, dict):
            ws[row["cell"]] = row["value"]
        else:
            ws.append(row)
    for col, width in zip("ABCDE", (16, 8, 70, 10, 60)):
        ws.column_dimensions[col].width = width
    ws.freeze_panes = "A2"
    wb.save(sys.argv[1])


if __name__ == "__main__":
    main()
