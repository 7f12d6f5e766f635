# Writes an order workbook with a second sheet of the user's own beside the order sheet, as a
# trader keeps notes: texts, numbers, a formula, a column width and a merged cell.
# Usage: make_two_sheets.py OUT.xlsx ORDER_SHEET_TITLE ROWS.json
import json
import sys

from openpyxl import Workbook

book = Workbook()
orders = book.active
orders.title = sys.argv[2]
orders.append(["单价", "数量", "物品", "状态", "结果"])
with open(sys.argv[3], encoding="utf-8") as f:
    for row in json.load(f):
        orders.append(row)
notes = book.create_sheet("备注")
notes.append(["预算", 120.5])
notes.append(["已花", "=B1-20"])
notes.column_dimensions["A"].width = 30
notes.merge_cells("A4:C4")
notes["A4"] = "合并的单元格"
book.save(sys.argv[1])
