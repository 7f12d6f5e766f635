# Prints the first sheet of a workbook as openpyxl reads it: one JSON list of cell values per
# row (None as null, others as str). Any warning openpyxl raises fails the run.
import json
import sys
import warnings

warnings.simplefilter("error")
import openpyxl  # noqa: E402

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
for row in sheet.iter_rows(values_only=True):
    print(json.dumps([None if v is None else str(v) for v in row], ensure_ascii=False))
