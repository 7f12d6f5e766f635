#!/usr/bin/env bash
# The demo: sets up, builds (its progress on one line, the output in build/demo-build.log), starts the
# stand-in market on 127.0.0.1 (HTTPS with a test CA made here, and its CONNECT proxy), prepares a
# scratch folder with a sample workbook, cookies and config (the proxy setting pointing at the
# stand-in's proxy), runs the tool's run sequence there, and shows its console output, the
# workbook's rows afterwards, the run log and what the market received.
#
#   scripts/demo.sh [--keep]     --keep: keep the scratch folder (its path is printed at the end)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

keep=0
for arg in "$@"; do
  case "$arg" in
    --keep) keep=1 ;;
    *) echo "usage: $0 [--keep]" >&2; exit 2 ;;
  esac
done

mkdir -p build
build_log="$root/build/demo-build.log"
build_failed() {
  echo
  echo "the build failed; the end of $build_log:" >&2
  tail -n 40 "$build_log" >&2
  exit 1
}
echo "=== setting up and building (full output in $build_log)"
: >"$build_log"
echo "    setting up: the packages the build needs (the first time this takes a few minutes)"
bash scripts/setup.sh >>"$build_log" 2>&1 || build_failed
echo "    configuring"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >>"$build_log" 2>&1 || build_failed
# The build's progress as ninja counts it ([done/total]), on one line that keeps being rewritten.
cmake --build build --target buyorders buyorders-e2e 2>&1 | tee -a "$build_log" |
  awk '/^\[[0-9]+\/[0-9]+\]/ { printf "\r    compiling %s", $1; fflush() } END { print "" }' ||
  build_failed
echo "    built build/buyorders and build/buyorders-e2e"
echo

work=$(mktemp -d /tmp/buyorders-demo.XXXXXX)
market_pid=""
cleanup() {
  [ -n "$market_pid" ] && kill "$market_pid" 2>/dev/null || true
  if [ "$keep" = 1 ]; then
    echo
    echo "=== the scratch folder is kept: $work"
    echo "    (the user's folder in $work/folder, the stand-in market's files in $work/market)"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
mkdir -p "$work/market" "$work/folder"

# A test CA and a certificate for the market's host, valid for two days.
(
  cd "$work/market"
  printf 'subjectAltName=DNS:steamcommunity.com,DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > leaf.ext
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key \
    -out ca.pem -days 2 -subj "/CN=Demo CA" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout leaf.key \
    -out leaf.csr -subj "/CN=steamcommunity.com" 2>/dev/null
  openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out leaf.pem -days 2 \
    -extfile leaf.ext 2>/dev/null
)

# The stand-in's market model answers: the wallet holds 25.00 US dollars; the AK-47 order needs
# approval in the mobile app, which comes 4 seconds after the order; the account already has a
# buy order for the Revolution Case at another price (4 of its 20 bought), so a new one is refused
# (success 29) until the tool, with replaceOrders on, cancels it; and one for the Clutch Case,
# which a row asks to cancel; the Redline's group page lists its three variants; every other
# order is accepted.
cat > "$work/market/script.json" <<'JSON'
{"market":{
  "wallet":{"wallet_currency":1,"wallet_balance":"2500","wallet_country":"US"},
  "items":{"AK-47 | Redline (Field-Tested)":{"confirm":{"afterMs":4000}}},
  "orders":[{"buy_orderid":"5417600001","hash_name":"Revolution Case","price":5,"quantity":20,
             "quantity_remaining":16},
            {"buy_orderid":"5417600002","hash_name":"Clutch Case","price":7,"quantity":3}],
  "groups":{"G1802202E3004":{"appid":730,"embedding":"script","queryDataAs":"text","shown":null,
    "variants":[
      {"name":"AK-47 | Redline (Field-Tested)","tags":["Rifle","WearCategory2","normal"]},
      {"name":"StatTrak™ AK-47 | Redline (Field-Tested)","tags":["Rifle","WearCategory2","strange"]},
      {"name":"AK-47 | Redline (Minimal Wear)","tags":["Rifle","WearCategory1","normal"]}]}}
}}
JSON
node tools/standin/standin.js --cert "$work/market/leaf.pem" --key "$work/market/leaf.key" \
  --script "$work/market/script.json" --log "$work/market/requests.jsonl" --proxy \
  --lifetime 120 > "$work/market/ports.json" &
market_pid=$!
for _ in $(seq 100); do [ -s "$work/market/ports.json" ] && break; sleep 0.1; done
port=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1],"utf8")).port)' "$work/market/ports.json")
proxy_port=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1],"utf8")).proxyPort)' "$work/market/ports.json")

# The user's folder: config (through the local proxy, up to 60 seconds for an approval,
# replacing an item's order at another price; no currency: the wallet's is used), cookies, and a
# workbook of seven items: one that needs approval in the mobile app, one whose old order at
# another price is replaced (the new order for the 6 of 10 the old one did not buy), one already
# ordered by an earlier run, one whose quantity is not a whole number (rejected before anything
# is sent), one accepted, one whose order is cancelled (取消), and one given by a link copied from
# a group's page with its wear chosen; and a row with only a note.
cd "$work/folder"
printf 'httpProxy: %s\ninterval: 1\nconfirmWait: 60\nreplaceOrders: true\n' "$proxy_port" > config.txt
cat > cookies.txt <<'JSON'
[{"domain":".steamcommunity.com","name":"sessionid","value":"demo0session0id","path":"/"},
 {"domain":"steamcommunity.com","name":"steamLoginSecure","value":"76561198000000000%7C%7Cdemo","path":"/"}]
JSON
cat > rows.json <<'JSON'
[[0.29, 5, "https://steamcommunity.com/market/listings/730/AK-47%20%7C%20Redline%20%28Field-Tested%29"],
 [0.03, 10, "Revolution Case"],
 [1.1, 2, "Snakebite Case", "下单成功", "{\"success\":1,\"buy_orderid\":\"5417600000\"}"],
 [null, null, null, "备注：这一行没有物品，程序不会改动它"],
 [0.2, "1.5", "Danger Zone Case"],
 [0.5, 3, "Fracture Case"],
 [0.07, 3, "Clutch Case", "取消"],
 [0.8, 1, "https://steamcommunity.com/market/listings/730/G1802202E3004?category_730_Exterior%5B%5D=tag_WearCategory1"]]
JSON
/usr/bin/python3 "$root/tools/make_workbook.py" 配置表.xlsx rows.json
rm rows.json

show_rows() {
  /usr/bin/python3 - <<'PY'
import openpyxl
for row in openpyxl.load_workbook("配置表.xlsx").worksheets[0].iter_rows(values_only=True):
    print(" | ".join("" if v is None else str(v) for v in row))
PY
}

echo "=== the workbook before the run"
show_rows
echo
log="$root/build/buyorders-e2e.log"
log_before=$( (wc -l < "$log") 2>/dev/null || echo 0)
echo "=== the tool's console (folder $work/folder; Enter pressed at the prompt)"
echo "    (the wallet is read first; the AK-47 order waits for its approval in the mobile app,"
echo "    which comes after 4 seconds; the Revolution Case's old order is cancelled and the row"
echo "    ordered anew for what it left; the Danger Zone Case row is rejected before anything is"
echo "    sent: its quantity is 1.5; the Clutch Case row cancels the item's order; the last row's"
echo "    group link is resolved to its item first)"
printf '\n' | BUYORDERS_TEST_CA_FILE="$work/market/ca.pem" \
  BUYORDERS_TEST_CONNECT_TO="steamcommunity.com:443:127.0.0.1:$port" \
  "$root/build/buyorders-e2e"
echo "=== exit status $?"
echo
echo "=== the workbook after the run"
show_rows
echo
echo "=== the run log ($log, this run's lines)"
tail -n +"$((log_before + 1))" "$log"
echo
echo "=== what the market received, and what it did"
node -e '
for (const line of require("fs").readFileSync(process.argv[1], "utf8").split("\n")) {
  if (!line) continue;
  const r = JSON.parse(line);
  if (r.proxy) { console.log("proxy: " + r.method + " " + r.url); continue; }
  if (r.event) {
    const { event, requestSeq, timeMs, ...fields } = r;
    console.log("  market: " + event + " " + JSON.stringify(fields));
    continue;
  }
  console.log(r.method + " " + r.url + " (" + r.alpn + ")  " + Buffer.from(r.body || "", "base64").toString());
}' "$work/market/requests.jsonl"
