#!/usr/bin/python3
# Large JSON replies: the whole executable (buyorders-e2e) as a process against the stand-in
# market on 127.0.0.1, its replies scripted, for a workbook of two rows. For each case: the peak
# resident set of the program (as /usr/bin/time reads it from the kernel), the bytes it
# wrote to the console and the bytes of its run log. Measured, never asserted. A benchmark to run
# by hand, not a test:
#
#   bench/large_replies.py [--build build] [--maker build/bench/workbook_pass]
#                          [--source .] [--runs 1] [--keep FOLDER]
#
# --build names the build whose buyorders-e2e is measured (another build, such as one of an
# earlier commit, can be measured the same way); --maker the workbook_pass that writes the
# two-row workbook; --source the tree whose tools/standin/standin.js answers.
#
# The cases, every large body filled to its size by small values `[0,0,…]`:
#   small replies         both orders answered {"success":8}, the look-ups by the market model:
#                         what the program takes without a large reply
#   order 16 MiB          both orders answered {"success":8,"x":[0,0,…]} of 16 MiB (the most a
#                         reply may hold), the look-ups at the account's orders answered by the
#                         market model
#   order over 16 MiB     the same reply one byte larger than the client takes
#   query 16 MiB          both orders answered {"success":8}, the query API of the account's buy
#                         orders answering {"data":{"eResult":1,"x":[0,…],"rgBuyOrders":[],…}}
#   listing 16 MiB        as above, the query API not there (404), the old listing answering
#                         {"success":true,"x":[0,…],"buy_orders":[]}
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024
CONFIG = "httpProxy: 0\ninterval: 0\n"
COOKIES = ('[{"domain":".steamcommunity.com","name":"sessionid","value":"abc123","path":"/"},'
           '{"domain":"steamcommunity.com","name":"steamLoginSecure","value":"7656%7C%7Ctoken",'
           '"path":"/","hostOnly":false}]')
RUN_SECONDS = 300


def padded(head, tail, size):
    """head + "[0,0,…]" + tail, exactly `size` bytes."""
    room = size - len(head) - len(tail) - 2
    zeros = "0," * (room // 2) + ("0" if room % 2 else "")
    zeros = zeros.rstrip(",")
    body = head + "[" + zeros + "]" + tail
    return body + " " * (size - len(body))


def cases():
    order = lambda size: padded('{"success":8,"x":', "}", size)
    query = padded('{"data":{"eResult":1,"x":', ',"rgBuyOrders":[],"cTotalBuyOrders":0,'
                   '"bMore":false}}', 16 * MIB)
    listing = padded('{"success":true,"x":', ',"listings":[],"buy_orders":[]}', 16 * MIB)
    small = {"status": 200, "body": '{"success":8}'}
    return [
        ("small replies", {"paths": {"/market/createbuyorder/": small}, "market": {}}),
        ("order 16 MiB", {"paths": {"/market/createbuyorder/":
                                    {"status": 200, "body": order(16 * MIB)}}, "market": {}}),
        ("order over 16 MiB", {"paths": {"/market/createbuyorder/":
                                         {"status": 200, "body": order(16 * MIB + 1)}},
                               "market": {}}),
        ("query 16 MiB", {"paths": {"/market/createbuyorder/": small,
                                    "/market/actions": {"status": 200, "body": query}},
                          "market": {}}),
        ("listing 16 MiB", {"paths": {"/market/createbuyorder/": small,
                                      "/market/actions": {"status": 404, "body": "Not Found"},
                                      "/market/mylistings/": {"status": 200, "body": listing}},
                            "market": {}}),
    ]


def certificates(folder):
    with open(os.path.join(folder, "leaf.ext"), "w") as f:
        f.write("subjectAltName=DNS:steamcommunity.com,DNS:localhost,IP:127.0.0.1\n"
                "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    for argv in (["req", "-x509", *curve, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                  "-subj", "/CN=Stand-in CA"],
                 ["req", *curve, "-keyout", "leaf.key", "-out", "leaf.csr", "-subj",
                  "/CN=steamcommunity.com"],
                 ["x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                  "-CAcreateserial", "-out", "leaf.pem", "-days", "2", "-extfile", "leaf.ext"]):
        subprocess.run(["openssl", *argv], cwd=folder, check=True, capture_output=True,
                       timeout=30)


class StandIn:
    """The stand-in market on 127.0.0.1, ended by its own lifetime at the latest."""

    def __init__(self, source, folder):
        self.folder = folder
        certificates(folder)
        self.script({})
        self.proc = subprocess.Popen(
            ["node", os.path.join(source, "tools", "standin", "standin.js"),
             "--cert", os.path.join(folder, "leaf.pem"), "--key", os.path.join(folder, "leaf.key"),
             "--script", os.path.join(folder, "script.json"),
             "--log", os.path.join(folder, "log.jsonl"), "--lifetime", "3600"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.port = json.loads(self.proc.stdout.readline())["port"]

    def script(self, value):
        path = os.path.join(self.folder, "script.json")
        with open(path + ".new", "w", encoding="utf-8") as f:
            json.dump(value, f)
        os.replace(path + ".new", path)
        self.clear()

    def clear(self):
        open(os.path.join(self.folder, "log.jsonl"), "w").close()

    def requests(self):
        out = []
        with open(os.path.join(self.folder, "log.jsonl"), encoding="utf-8") as f:
            for line in f:
                entry = json.loads(line)
                if "url" in entry:
                    out.append(f"{entry['method']} {entry['url'].split('?')[0]}")
        return out

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def run_program(exe, scratch, workbook, market):
    """One run in a fresh folder; (peak RSS in MiB, console bytes, log bytes, seconds, exit)."""
    market.clear()
    folder = os.path.join(scratch, "run")
    shutil.rmtree(folder, ignore_errors=True)
    for sub in ("bin", "work", "tmp"):
        os.makedirs(os.path.join(folder, sub))
    program = os.path.join(folder, "bin", "buyorders-e2e")
    shutil.copyfile(exe, program)
    os.chmod(program, 0o755)
    work = os.path.join(folder, "work")
    with open(os.path.join(work, "config.txt"), "w", encoding="utf-8") as f:
        f.write(CONFIG)
    with open(os.path.join(work, "cookies.txt"), "w", encoding="utf-8") as f:
        f.write(COOKIES)
    shutil.copyfile(workbook, os.path.join(work, "配置表.xlsx"))
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    env["TMPDIR"] = os.path.join(folder, "tmp")
    env["BUYORDERS_TEST_CA_FILE"] = os.path.join(market.folder, "ca.pem")
    env["BUYORDERS_TEST_CONNECT_TO"] = f"steamcommunity.com:443:127.0.0.1:{market.port}"
    # The peak as /usr/bin/time tells it: a process forked from this one would start its account
    # from this one's own resident set, large replies and all.
    rss = os.path.join(folder, "rss.txt")
    start = time.perf_counter()
    with open(os.path.join(folder, "console.txt"), "wb") as console:
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss, program], cwd=work,
                                env=env, stdin=subprocess.PIPE, stdout=console,
                                stderr=subprocess.STDOUT, start_new_session=True)
        proc.stdin.write(b"\n")
        proc.stdin.close()
        try:
            code = proc.wait(RUN_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)
            code = proc.wait()
    seconds = time.perf_counter() - start
    with open(rss, encoding="utf-8") as f:
        peak = int(f.read().split()[-1]) / 1024.0  # KiB
    log = program + ".log"
    return (peak, os.path.getsize(os.path.join(folder, "console.txt")),
            os.path.getsize(log) if os.path.exists(log) else 0, seconds, code)


def keep(run, folder, name):
    os.makedirs(folder, exist_ok=True)
    stem = name.replace(" ", "-")
    shutil.copyfile(os.path.join(run, "console.txt"), os.path.join(folder, stem + ".console.txt"))
    log = os.path.join(run, "bin", "buyorders-e2e.log")
    if os.path.exists(log):
        shutil.copyfile(log, os.path.join(folder, stem + ".log"))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(here, "..", "build"))
    parser.add_argument("--maker", default=None)
    parser.add_argument("--source", default=os.path.join(here, ".."))
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--keep", default=None, help="a folder to copy each case's console and "
                        "run log to")
    args = parser.parse_args()
    exe = os.path.join(args.build, "buyorders-e2e")
    maker = args.maker or os.path.join(args.build, "bench", "workbook_pass")
    for path in (exe, maker):
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing: build it first")
    out = ["| case | peak RSS | console | run log | time | exit | requests of the last run |",
           "|---|---|---|---|---|---|---|"]
    with tempfile.TemporaryDirectory(prefix="large-replies-") as scratch:
        workbook = os.path.join(scratch, "book.xlsx")
        subprocess.run([maker, "make", "2", workbook], check=True, timeout=60)
        market_folder = os.path.join(scratch, "market")
        os.makedirs(market_folder)
        market = StandIn(os.path.abspath(args.source), market_folder)
        try:
            for name, script in cases():
                market.script(script)
                runs = [run_program(exe, scratch, workbook, market) for _ in range(args.runs)]
                rss = max(r[0] for r in runs)
                console, log, seconds, code = runs[-1][1:]
                asked = market.requests()
                summary = ", ".join(f"{asked.count(r)}× {r}" for r in dict.fromkeys(asked))
                out.append(f"| {name} | {rss:.0f} MiB | {console:,} B | {log:,} B "
                           f"| {seconds:.1f} s | {code} | {summary} |")
                if args.keep:
                    keep(os.path.join(scratch, "run"), args.keep, name)
                print(f"{name} measured", file=sys.stderr, flush=True)
        finally:
            market.stop()
    print("\n".join(out))


if __name__ == "__main__":
    main()
