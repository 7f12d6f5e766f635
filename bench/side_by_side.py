#!/usr/bin/python3
# The workbook pass side by side, in one run: this tool (open, read every row, set D and E of
# every data row with different texts, save), openpyxl doing the same job (load, set D/E, save)
# and the floor (inflate the sheet and zip the package again), at 10k, 100k and 1M rows. Each is
# its own process; its time is the median of the runs, its peak memory the largest resident set
# of those runs (from the kernel's account of the finished process). Prints a table and the
# ratios. A benchmark to run by hand on a quiet machine, not a test:
#
#   bench/side_by_side.py [--build build] [--runs 5] [--rows 10000,100000,1048575]
#                         [--openpyxl-max 100000] [--shapes skipped,refused,mix]
#                         [--shape-rows 100000,1048575]
#
# openpyxl is left out above --openpyxl-max rows (at 1M rows it takes minutes and gigabytes).
#
# Then the whole executable as a process, on workbooks shaped as Excel saves them (every text in
# the shared-string table; see order_book.h): every row ordered already and skipped, every row
# refused before sending (a price that does not read), and a mix of those and rows without an
# item. The program (buyorders-e2e, pointed at a closed port of 127.0.0.1 so that nothing can
# leave the machine) runs in a scratch folder with config.txt, cookies.txt and the workbook, its
# console to a pipe; beside it openpyxl doing the same job, and the floor: unzip of every part plus
# zip -6 -r of the unpacked package. --shapes "" leaves this out.
import argparse
import os
import resource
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


OPENPYXL_SHAPES = r"""
import sys
import openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book["订单"]
for row in sheet.iter_rows(min_row=2):
    r = row[0].row
    if row[3].value == "下单成功" or row[2].value is None:
        continue
    try:
        float(row[0].value)
    except (TypeError, ValueError):
        sheet.cell(row=r, column=4, value="下单失败")
        sheet.cell(row=r, column=5, value="单价无法识别：%s" % row[0].value)
book.save(sys.argv[1])
"""

CONFIG = "httpProxy: 0\ninterval: 0\n"
COOKIES = ('[{"domain":".steamcommunity.com","name":"sessionid","value":"abc123","path":"/"},'
           '{"domain":"steamcommunity.com","name":"steamLoginSecure","value":"7656%7C%7Ctoken",'
           '"path":"/","hostOnly":false}]')


def run_program(exe, folder, source):
    """Runs the executable in `folder` on a fresh copy of source, its console to a pipe that is
    read to its end (only its tail kept); (seconds, peak RSS in MiB)."""
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    with open(os.path.join(folder, "config.txt"), "w", encoding="utf-8") as f:
        f.write(CONFIG)
    with open(os.path.join(folder, "cookies.txt"), "w", encoding="utf-8") as f:
        f.write(COOKIES)
    shutil.copyfile(source, os.path.join(folder, "配置表.xlsx"))
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    env["TMPDIR"] = folder
    env["BUYORDERS_TEST_CONNECT_TO"] = "steamcommunity.com:443:127.0.0.1:9"
    start = time.perf_counter()
    proc = subprocess.Popen([exe], cwd=folder, env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    proc.stdin.write(b"\n")
    proc.stdin.close()
    # Read in pieces: at 1M rows the console says some 100 MB, and a child started by a process
    # that once held it would count it in its own peak (see own_peak).
    out = b""
    while piece := proc.stdout.read(1 << 16):
        out = (out + piece)[-2000:]
    proc.stdout.close()
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{exe} failed: {out[-2000:].decode(errors='replace')}")
    return seconds, usage.ru_maxrss / 1024.0


def own_peak():
    """This script's own peak RSS in MiB. Python starts its children with vfork, and Linux keeps
    the peak of the memory a process had before exec in the peak it reports for it: no figure
    below can be smaller than this one."""
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def run_floor(folder, source):
    """unzip of every part, then zip -6 -r of the unpacked package; (seconds, peak RSS in MiB)."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    start = time.perf_counter()
    peak = 0.0
    for argv, cwd in ((["unzip", "-q", "-o", source, "-d", folder], None),
                      (["zip", "-6", "-r", "-q", os.path.join(folder, "..", "floor.zip"), "."],
                       folder)):
        proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"{argv[0]} failed")
        peak = max(peak, usage.ru_maxrss / 1024.0)
    seconds = time.perf_counter() - start
    os.remove(os.path.join(folder, "..", "floor.zip"))
    return seconds, peak


def measure_shapes(args, tool, scratch):
    exe = os.path.join(args.build, "buyorders-e2e")
    if not os.access(exe, os.X_OK):
        sys.exit(f"{exe} is missing: build the target buyorders-e2e first")
    script = os.path.join(scratch, "openpyxl_shapes.py")
    with open(script, "w", encoding="utf-8") as f:
        f.write(OPENPYXL_SHAPES)
    folder = os.path.join(scratch, "run")
    os.makedirs(folder, exist_ok=True)
    table = []
    for rows in (int(r) for r in args.shape_rows.split(",")):
        for shape in args.shapes.split(","):
            source = os.path.join(scratch, f"excel-{shape}-{rows}.xlsx")
            subprocess.run([tool, "make-excel", shape, str(rows), source], check=True)
            line = {"rows": rows, "shape": shape, "size": os.path.getsize(source)}
            results = [run_program(exe, folder, source) for _ in range(args.runs)]
            line["tool"] = (statistics.median(s for s, _ in results), max(m for _, m in results))
            results = [run_floor(os.path.join(scratch, "floor"), source)
                       for _ in range(args.runs)]
            line["floor"] = (statistics.median(s for s, _ in results), max(m for _, m in results))
            if rows <= args.openpyxl_max:
                work = os.path.join(scratch, "配置表.xlsx")
                line["openpyxl"] = measure(["/usr/bin/python3", script, work], work, source,
                                           max(1, min(args.runs, 3)))
            table.append(line)
            print(f"{shape} at {rows} rows measured", file=sys.stderr, flush=True)
    out = [""]
    out.append("The executable as a process, Excel-shaped workbooks (console to a pipe)")
    out.append("| rows | shape | package | tool | openpyxl | floor | tool/floor | openpyxl/tool "
               "| RSS tool | RSS openpyxl |")
    out.append("|---|---|---|---|---|---|---|---|---|---|")
    for line in table:
        t, tm = line["tool"]
        fl, _ = line["floor"]
        o, om = line.get("openpyxl", (None, None))
        out.append(f"| {line['rows']:,} | {line['shape']} | {line['size'] / 1048576:.1f} MiB "
                   f"| {t:.3f} s | {'—' if o is None else f'{o:.2f} s'} | {fl:.3f} s "
                   f"| {t / fl:.2f}× | {'—' if o is None else f'{o / t:.1f}×'} | {tm:.0f} MiB "
                   f"| {'—' if om is None else f'{om:.0f} MiB'} |")
    return out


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
    parser.add_argument("--shapes", default="skipped,refused,mix")
    parser.add_argument("--shape-rows", default="100000,1048575")
    args = parser.parse_args()
    tool = os.path.join(args.build, "bench", "workbook_pass")
    if not os.access(tool, os.X_OK):
        sys.exit(f"{tool} is missing: build the target workbook_pass first")

    table = []
    with tempfile.TemporaryDirectory(prefix="side-by-side-") as scratch:
        script = os.path.join(scratch, "openpyxl_pass.py")
        with open(script, "w", encoding="utf-8") as f:
            f.write(OPENPYXL_PASS)
        for rows in (int(r) for r in args.rows.split(",") if r):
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
        shape_lines = measure_shapes(args, tool, scratch) if args.shapes else []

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
    for text in shape_lines:
        print(text)
    print(f"\nthis script's own peak RSS, below which no RSS above can fall: {own_peak():.0f} MiB")


if __name__ == "__main__":
    main()
