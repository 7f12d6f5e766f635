#!/usr/bin/python3
# The workbook pass side by side, in one run: this tool (open, read every row, set D and E of
# every data row with different texts, save), openpyxl doing the same job (load, set D/E, save)
# and the floor (inflate the sheet and zip the package again), at 10k, 100k and 1M rows. Each is
# its own process; its time is the median of the runs, its peak memory the largest resident set
# of those runs (from the kernel's account of the finished process). Prints a table and the
# ratios. A benchmark to run by hand on a quiet machine, not a test:
#
#   bench/side_by_side.py [--build build] [--runs 5] [--rows 10000,100000,1048575]
#                         [--openpyxl-max 100000]
#
# openpyxl is left out above --openpyxl-max rows (at 1M rows it takes minutes and gigabytes).
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

OPENPYXL_PASS = r"""
import sys
import openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book["订单"]
n = 0
for row in sheet.iter_rows(min_row=2):
    n += 1
    r = row[0].row
    sheet.cell(row=r, column=4, value="下单成功")
    sheet.cell(row=r, column=5, value='{"success":1,"buy_orderid":"%d"}' % (5983400000 + n))
book.save(sys.argv[1])
"""


def run_once(argv, path, source):
    """Runs argv on a fresh copy of source; (seconds, peak RSS in MiB)."""
    shutil.copyfile(source, path)
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed ({proc.returncode}): {err}")
    return seconds, usage.ru_maxrss / 1024.0  # ru_maxrss is in KiB on Linux


def measure(argv, path, source, runs):
    results = [run_once(argv, path, source) for _ in range(runs)]
    return statistics.median(s for s, _ in results), max(m for _, m in results)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(here, "..", "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rows", default="10000,100000,1048575")
    parser.add_argument("--openpyxl-max", type=int, default=100000)
    args = parser.parse_args()
    tool = os.path.join(args.build, "bench", "workbook_pass")
    if not os.access(tool, os.X_OK):
        sys.exit(f"{tool} is missing: build the target workbook_pass first")

    table = []
    with tempfile.TemporaryDirectory(prefix="side-by-side-") as scratch:
        script = os.path.join(scratch, "openpyxl_pass.py")
        with open(script, "w", encoding="utf-8") as f:
            f.write(OPENPYXL_PASS)
        for rows in (int(r) for r in args.rows.split(",")):
            source = os.path.join(scratch, f"source-{rows}.xlsx")
            subprocess.run([tool, "make", str(rows), source], check=True)
            work = os.path.join(scratch, "配置表.xlsx")
            line = {"rows": rows, "size": os.path.getsize(source)}
            line["tool"] = measure([tool, "tool", work], work, source, args.runs)
            line["floor"] = measure([tool, "floor", work], work, source, args.runs)
            if rows <= args.openpyxl_max:
                line["openpyxl"] = measure(["/usr/bin/python3", script, work], work, source,
                                           max(1, min(args.runs, 3)))
            table.append(line)
            print(f"{rows} rows measured", file=sys.stderr, flush=True)

    print(f"runs: {args.runs} (median time, largest peak RSS); openpyxl: at most 3 runs")
    print("| rows | package | tool | openpyxl | floor | tool/floor | openpyxl/tool "
          "| RSS tool | RSS openpyxl | RSS floor |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for line in table:
        t, tm = line["tool"]
        fl, fm = line["floor"]
        o, om = line.get("openpyxl", (None, None))
        print(f"| {line['rows']:,} | {line['size'] / 1048576:.1f} MiB | {t:.3f} s "
              f"| {'—' if o is None else f'{o:.2f} s'} | {fl:.3f} s | {t / fl:.2f}× "
              f"| {'—' if o is None else f'{o / t:.1f}×'} | {tm:.0f} MiB "
              f"| {'—' if om is None else f'{om:.0f} MiB'} | {fm:.0f} MiB |")


if __name__ == "__main__":
    main()
