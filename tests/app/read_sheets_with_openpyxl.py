# Prints every sheet of a workbook as openpyxl reads it, in the order of the tabs: a line
# "== <title>", then one JSON list of cell values per row (numbers as numbers, None as null).
# Any warning openpyxl raises fails the run.
import json
import sys
import warnings

warnings.simplefilter("error")
import openpyxl  # noqa: E402

book = openpyxl.load_workbook(sys.argv[1])
for sheet in book.worksheets:
    print("== " + sheet.title)
    for row in sheet.iter_rows(values_only=True):
        print(json.dumps(list(row), ensure_ascii=False, default=str))
