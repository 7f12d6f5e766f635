'use strict';
// Self-test of the stand-in market: starts standin.js (with a test CA made by the openssl command
// line) on 127.0.0.1, drives the scripted replies and the market model over HTTPS and checks the
// replies, the request log and the model's events. Exits 0 when every case passed.
//
//   node tools/standin/selftest.js [case-name-part]

const fs = require('fs');

const { dir, children, makeCertificates, Market, cases } = require('./selftest_support');

// The cases, in the order they run.
const parts = [
  require('./selftest_orders'),
  require('./selftest_pages'),
  require('./selftest_connections'),
  require('./selftest_cancel'),
  require('./selftest_grouplinks'),
];

let market;  // the stand-in every case shares; each case resets the model with its own name

async function main() {
  const only = process.argv[2];
  makeCertificates();
  market = new Market('shared');
  await market.start();
  for (const part of parts) part.use(market);
  let failed = 0;
  try {
    for (const c of cases) {
      if (only && !c.name.includes(only)) continue;
      try {
        market.mark();
        await c.fn(c.name);
        process.stdout.write(`ok   ${c.name}\n`);
      } catch (e) {
        failed++;
        process.stdout.write(`FAIL ${c.name}\n${e.stack}\n`);
      }
    }
  } finally {
    await market.stop();
  }
  return failed;
}

const overall = setTimeout(() => {
  process.stdout.write('FAIL the self-test took too long\n');
  finish(1);
}, 200000);

function finish(code) {
  clearTimeout(overall);
  for (const c of children) if (c.exitCode === null) c.kill('SIGKILL');
  fs.rmSync(dir, { recursive: true, force: true });
  process.exit(code);
}

main().then(
  (failed) => finish(failed === 0 ? 0 : 1),
  (e) => {
    process.stdout.write(`FAIL ${e.stack}\n`);
    finish(1);
  }
);
