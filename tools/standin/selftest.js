'use strict';
// Self-test of the stand-in market: starts standin.js (with a test CA made by the openssl command
// line) on 127.0.0.1, drives the scripted replies and the market model over HTTPS and checks the
// replies, the request log and the model's events. Exits 0 when every case passed.
//
//   node tools/standin/selftest.js [case-name-part]

const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const http2 = require('http2');
const https = require('https');
const os = require('os');
const path = require('path');

const standinJs = path.join(__dirname, 'standin.js');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'standin-selftest-'));
const children = [];

const goodCookies = 'sessionid=abc123; steamLoginSecure=7656%7C%7Ctoken';
const redline = 'AK-47 | Redline (Field-Tested)';
const fracture = 'Fracture Case';
const message29 =
  'You already have an active buy order for this item. You will need to either cancel that ' +
  'order, or wait for it to be fulfilled before you can place a new order.';
const message8 =
  'Sorry! We had trouble hearing back from the Steam servers about your order. Double check ' +
  'whether or not your order has actually been created or not. If it has not, please try ' +
  'again later.';
const message84 =
  'You have tried too many purchases without confirmation. Please wait a few minutes before ' +
  'trying again.';

function makeCertificates() {
  fs.writeFileSync(
    path.join(dir, 'leaf.ext'),
    'subjectAltName=DNS:steamcommunity.com,DNS:localhost,IP:127.0.0.1\n' +
      'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n'
  );
  const run = (args) => childProcess.execFileSync('openssl', args, { cwd: dir, stdio: 'pipe' });
  run(['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Self-test CA']);
  run(['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout',
    'leaf.key', '-out', 'leaf.csr', '-subj', '/CN=steamcommunity.com']);
  run(['x509', '-req', '-in', 'leaf.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key',
    '-CAcreateserial', '-out', 'leaf.pem', '-days', '2', '-extfile', 'leaf.ext']);
}

// One stand-in process with its own script and log; `state` names the state file.
class Market {
  constructor(name, state) {
    this.script = path.join(dir, name + '-script.json');
    this.log = path.join(dir, name + '-log.jsonl');
    this.state = state;
    fs.writeFileSync(this.script, '{}');
    fs.writeFileSync(this.log, '');
  }

  start() {
    const args = [standinJs, '--cert', path.join(dir, 'leaf.pem'), '--key',
      path.join(dir, 'leaf.key'), '--script', this.script, '--log', this.log, '--lifetime', '100'];
    if (this.state) args.push('--state', this.state);
    this.child = childProcess.spawn(process.execPath, args, {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    children.push(this.child);
    return new Promise((resolve, reject) => {
      let out = '';
      const timer = setTimeout(() => reject(new Error('the stand-in did not start')), 20000);
      this.child.stdout.on('data', (d) => {
        out += d;
        if (out.includes('\n')) {
          clearTimeout(timer);
          this.port = JSON.parse(out).port;
          resolve();
        }
      });
      this.child.on('exit', () => reject(new Error('the stand-in ended early')));
    });
  }

  stop() {
    return new Promise((resolve) => {
      if (!this.child || this.child.exitCode !== null || this.child.signalCode !== null) {
        return resolve();
      }
      this.child.on('exit', () => resolve());
      this.child.kill('SIGTERM');
    });
  }

  setScript(object) {
    const text = typeof object === 'string' ? object : JSON.stringify(object);
    fs.writeFileSync(this.script + '.new', text);
    fs.renameSync(this.script + '.new', this.script);
  }

  // The log's lines since the last mark().
  lines() {
    const all = fs.readFileSync(this.log, 'utf8').split('\n').filter((l) => l);
    return all.slice(this.marked || 0).map((l) => JSON.parse(l));
  }

  mark() {
    this.marked = 0;
    this.marked = this.lines().length;
  }

  requests() {
    return this.lines().filter((l) => l.event === undefined);
  }

  events(name) {
    return this.lines().filter((l) => l.event !== undefined && (!name || l.event === name));
  }

  // An HTTP/1.1 request; resolves to {status, headers, body} or {error}.
  request(method, url, { body, cookie = goodCookies, extra = {} } = {}) {
    return new Promise((resolve) => {
      const headers = { Host: 'steamcommunity.com' };
      if (cookie) headers.Cookie = cookie;
      if (body !== undefined) {
        headers['Content-Type'] = 'application/x-www-form-urlencoded; charset=UTF-8';
        headers['Content-Length'] = Buffer.byteLength(body);
      }
      Object.assign(headers, extra);
      const req = https.request(
        { host: '127.0.0.1', port: this.port, method, path: url, headers, agent: false,
          ca: fs.readFileSync(path.join(dir, 'ca.pem')), servername: 'steamcommunity.com' },
        (res) => {
          const chunks = [];
          res.on('data', (c) => chunks.push(c));
          res.on('end', () =>
            resolve({ status: res.statusCode, headers: res.headers,
              body: Buffer.concat(chunks).toString('utf8') }));
          res.on('error', (e) => resolve({ error: e.message }));
        }
      );
      req.setTimeout(20000, () => req.destroy(new Error('timed out')));
      req.on('error', (e) => resolve({ error: e.message }));
      if (body !== undefined) req.write(body);
      req.end();
    });
  }

  order(fields, options) {
    const body = form(fields);
    return this.request('POST', '/market/createbuyorder/', Object.assign({ body }, options));
  }

  listings(options) {
    return this.request('GET', '/market/mylistings/?norender=1', options);
  }

  // The query API's cancel of `id`; `extra` headers replace the tool's.
  cancelAction(id, extra) {
    return this.request('POST', '/market/actions', {
      body: JSON.stringify({ m: 'CancelBuyOrder', mp: [id] }),
      extra: Object.assign({ 'x-valve-request-type': 'mutationAction',
        'Content-Type': 'application/json; charset=utf-8' }, extra || {}),
    });
  }

  cancelForm(id, sessionid = 'abc123') {
    return this.request('POST', '/market/cancelbuyorder/',
      { body: new URLSearchParams({ sessionid, buy_orderid: id }).toString() });
  }

  orderStatus(id) {
    return this.request('GET', '/market/getbuyorderstatus/?sessionid=abc123&buy_orderid=' + id);
  }
}

// The tool's order form for `hashName`, with `extra` fields added or replaced.
function form(fields) {
  const f = Object.assign(
    {
      appid: '730', billing_address: '', billing_address_two: '', billing_city: '',
      billing_country: 'US', billing_postal_code: '', billing_state: '', currency: '1',
      first_name: '', last_name: '', market_hash_name: redline, price_total: '58', quantity: '2',
      save_my_address: '1', sessionid: 'abc123',
    },
    fields
  );
  return new URLSearchParams(Object.entries(f)).toString();
}

function json(reply) {
  assert.ok(!reply.error, 'request failed: ' + reply.error);
  return JSON.parse(reply.body);
}

function expectAccepted(reply) {
  assert.strictEqual(reply.status, 200, reply.body);
  const body = json(reply);
  assert.strictEqual(body.success, 1, reply.body);
  assert.match(body.buy_orderid, /^[0-9]+$/);
  assert.strictEqual(reply.body, `{"success":1,"buy_orderid":"${body.buy_orderid}"}`);
  return body.buy_orderid;
}

function expectConfirmation(reply) {
  assert.strictEqual(reply.status, 406, reply.body);
  const m =
    /^\{"need_confirmation":true,"confirmation":\{"confirmation_id":"([0-9]+)"\},"success":22\}$/.exec(
      reply.body
    );
  assert.ok(m, reply.body);
  assert.ok(BigInt(m[1]) > 2n ** 63n, 'id above 2^63: ' + m[1]);
  return m[1];
}

function expect29(reply) {
  assert.strictEqual(reply.status, 200);
  assert.strictEqual(reply.body, JSON.stringify({ success: 29, message: message29 }));
}

// A listed buy order as the fields a test compares.
function row(o) {
  return [o.hash_name, o.price, o.quantity, o.quantity_remaining, o.buy_orderid];
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

const cases = [];
function test(name, fn) {
  cases.push({ name, fn });
}

let market;  // the stand-in every case shares; each case resets the model with its own name

// Without "market" the scripted replies answer the market's paths exactly as before, but for the
// wallet, which the model answers in US dollars; "sequence" does not count its requests.
test('scripted replies without a market entry', async (name) => {
  market.setScript({ sequence: [{ body: '{"success":1,"buy_orderid":"5417612345"}' },
    { status: 502, body: 'bad', headers: [['X-A', 'b']] }] });
  const wallet = JSON.parse((await market.request('GET', '/market/userbillinginfo')).body);
  assert.deepStrictEqual([wallet.success, wallet.wallet_info.wallet_currency,
    wallet.wallet_info.wallet_balance], [1, 1, '100000']);
  assert.match((await market.request('GET', '/market/')).body,
    /var g_rgWalletInfo = \{"wallet_currency":1,/);
  const first = await market.order({});
  assert.strictEqual(first.body, '{"success":1,"buy_orderid":"5417612345"}');
  const second = await market.order({});
  assert.strictEqual(second.status, 502);
  assert.strictEqual(second.body, 'bad');
  assert.strictEqual(second.headers['x-a'], 'b');
  assert.strictEqual((await market.listings()).body, 'bad');
  assert.deepStrictEqual(market.events(), []);
  // A "paths" entry wins over the model.
  const paths = { '/market/createbuyorder/': { body: 'x' } };
  market.setScript({ market: { reset: name }, paths });
  assert.strictEqual((await market.order({})).body, 'x');
  assert.deepStrictEqual(market.events(), []);
});

test('accepted orders are remembered, listed and block a second order', async (name) => {
  market.setScript({ market: { reset: name } });
  const id = expectAccepted(await market.order({ price_total: '58', quantity: '2' }));
  expect29(await market.order({ price_total: '60', quantity: '1' }));
  const other = expectAccepted(
    await market.order({ market_hash_name: fracture, price_total: '100', quantity: '3' })
  );
  assert.notStrictEqual(id, other);
  const created = market.events('created');
  assert.strictEqual(created.length, 2);
  assert.deepStrictEqual(
    [created[0].buy_orderid, created[0].hash_name, created[0].price, created[0].price_total,
      created[0].quantity, created[0].confirmation_id, created[0].kind, created[0].told],
    [id, redline, 29, 58, 2, null, 'accept', true]
  );
  assert.strictEqual(created[1].price, 33);  // 100 / 3 rounded down
  const requests = market.requests();
  assert.strictEqual(created[0].requestSeq, requests[requests.length - 3].seq);
  assert.deepStrictEqual(market.events('refused').map((e) => e.success), [29]);
  const listing = json(await market.listings());
  assert.strictEqual(listing.success, true);
  assert.deepStrictEqual(
    listing.buy_orders.map(row),
    [[redline, '29', '2', '2', id], [fracture, '33', '3', '3', other]]
  );
});

test('confirmation approved after a number of repeats', async (name) => {
  market.setScript({ market: { reset: name, default: { confirm: { afterRepeats: 2 } } } });
  const first = await market.order({});
  const id = expectConfirmation(first);
  assert.deepStrictEqual(market.events('created'), []);
  for (let i = 0; i < 2; i++) {
    const again = await market.order({ confirmation: id });
    assert.strictEqual(again.status, 406);
    assert.strictEqual(again.body, first.body);
  }
  const orderId = expectAccepted(await market.order({ confirmation: id }));
  const created = market.events('created');
  assert.strictEqual(created.length, 1);
  assert.strictEqual(created[0].confirmation_id, id);
  assert.strictEqual(created[0].buy_orderid, orderId);
  // The same confirmed form again: the order exists, so the market refuses it.
  expect29(await market.order({ confirmation: id }));
  assert.strictEqual(market.events('confirmationReused').length, 1);
  assert.strictEqual(market.events('created').length, 1);
  // Every new first request opens a new confirmation.
  const next = expectConfirmation(await market.order({ market_hash_name: fracture }));
  assert.notStrictEqual(next, id);
  assert.deepStrictEqual(market.events('confirmation').map((e) => e.confirmation_id), [id, next]);
  // A first request for an item with an active order is refused before any confirmation.
  expect29(await market.order({}));
  assert.strictEqual(market.events('confirmation').length, 2);
});

test('confirmation approved after a time', async (name) => {
  const afterMs = 1500;
  market.setScript({ market: { reset: name, items: { [redline]: { confirm: { afterMs } } } } });
  const id = expectConfirmation(await market.order({}));
  const opened = market.events('confirmation')[0].timeMs;
  const early = await market.order({ confirmation: id });
  const earlyAt = market.requests().pop().timeMs;
  if (earlyAt - opened < afterMs) expectConfirmation(early);
  else expectAccepted(early);
  await sleep(afterMs + 100);
  const late = await market.order({ confirmation: id });
  if (early.status === 406) expectAccepted(late);
  assert.strictEqual(market.events('created').length, 1);
});

test('declined confirmation', async (name) => {
  const confirm = { decline: true, afterRepeats: 1 };
  market.setScript({ market: { reset: name, default: { confirm } } });
  const id = expectConfirmation(await market.order({}));
  expectConfirmation(await market.order({ confirmation: id }));
  for (let i = 0; i < 2; i++) {
    const declined = await market.order({ confirmation: id });
    assert.strictEqual(declined.status, 200);
    const body = json(declined);
    assert.strictEqual(body.success, 2);
    assert.strictEqual(typeof body.message, 'string');
    assert.ok(!('need_confirmation' in body));
  }
  assert.deepStrictEqual(market.events('declined').map((e) => e.confirmation_id), [id]);
  assert.deepStrictEqual(market.events('created'), []);
  assert.deepStrictEqual(json(await market.listings()).buy_orders, []);
});

test('every item but cases needs confirmation', async (name) => {
  market.setScript({ market: { reset: name, default: { confirm: true },
    rules: [{ contains: 'Case', confirm: false }] } });
  expectAccepted(await market.order({ market_hash_name: fracture }));
  expectAccepted(await market.order({ market_hash_name: 'Revolution Case' }));
  const id = expectConfirmation(await market.order({}));
  expectAccepted(await market.order({ confirmation: id }));  // approved at once
  assert.deepStrictEqual(market.events('created').map((e) => e.hash_name),
    [fracture, 'Revolution Case', redline]);
});

test('too many unapproved confirmations', async (name) => {
  const pending = { reset: name, default: { confirm: {} } };
  market.setScript({ market: pending });
  const names = ['A', 'B', 'C'];
  const ids = [];
  for (const n of names) ids.push(expectConfirmation(await market.order({ market_hash_name: n })));
  assert.strictEqual(new Set(ids).size, 3);
  const refused = await market.order({ market_hash_name: 'D' });
  assert.strictEqual(refused.status, 200);
  assert.strictEqual(refused.body, JSON.stringify({ success: 84, message: message84 }));
  assert.strictEqual(market.events('tooMany').length, 1);
  // The open ones still wait.
  expectConfirmation(await market.order({ market_hash_name: 'A', confirmation: ids[0] }));
  // Approved in the app (the script rewritten): the state stays, the repeat places the order and
  // a new confirmation may open again.
  market.setScript({ market: Object.assign({}, pending, { items: { A: { confirm: true } } }) });
  expectAccepted(await market.order({ market_hash_name: 'A', confirmation: ids[0] }));
  expectConfirmation(await market.order({ market_hash_name: 'D' }));
  assert.strictEqual((await market.order({ market_hash_name: 'E' })).body,
    JSON.stringify({ success: 84, message: message84 }));
  // A configured limit.
  market.setScript({ market: { reset: name + '2', default: { confirm: {} }, tooManyPending: 1 } });
  expectConfirmation(await market.order({}));
  assert.strictEqual(json(await market.order({ market_hash_name: fracture })).success, 84);
});

test('a repeat must carry the same form', async (name) => {
  market.setScript({ market: { reset: name, default: { confirm: true } } });
  const id = expectConfirmation(await market.order({}));
  const cases = [{ price_total: '60', confirmation: id }, { confirmation: '1234' },
    { market_hash_name: fracture, confirmation: id }];
  for (const fields of cases) {
    const reply = await market.order(fields);
    assert.strictEqual(json(reply).success, 2, JSON.stringify(fields));
  }
  assert.strictEqual(market.events('confirmationMismatch').length, 3);
  assert.deepStrictEqual(market.events('created'), []);
  expectAccepted(await market.order({ confirmation: id }));
});

test('failures that may or may not have created the order', async (name) => {
  const table = [
    { result: 8, created: false, status: 200, success: 8 },
    { result: 8, created: true, status: 200, success: 8 },
    { result: 107, created: true, status: 200, success: 107 },
    { result: 107, created: false, status: 200, success: 107 },
    { result: 16, created: false, status: 200, success: 16 },
    { result: 16, created: true, status: 200, success: 16 },
    { result: 502, created: true, status: 502 },
    { result: 500, created: false, status: 500 },
    { result: 'drop', created: undefined, dropped: true, createdNow: true },
    { result: 'drop', created: false, dropped: true },
  ];
  for (const [i, row] of table.entries()) {
    const outcome = { result: row.result };
    if (row.created !== undefined) outcome.created = row.created;
    const items = { [redline]: { result: [outcome, 'accept'] } };
    market.setScript({ market: { reset: name + i, items } });
    const reply = await market.order({});
    const what = JSON.stringify(row);
    if (row.dropped) {
      assert.ok(reply.error, what);
    } else {
      assert.strictEqual(reply.status, row.status, what);
      if (row.success) {
        assert.strictEqual(json(reply).success, row.success, what);
        if (row.success !== 16) assert.strictEqual(json(reply).message, message8, what);
      } else {
        assert.match(reply.body, /<html>/, what);
      }
    }
    const created = row.created === true || row.createdNow === true;
    const seq = market.requests().pop().seq;
    const events = market.events('created').filter((e) => e.requestSeq === seq);
    assert.strictEqual(events.length, created ? 1 : 0, what);
    if (created) {
      assert.strictEqual(events[0].told, false, what);
      assert.strictEqual(events[0].kind, String(row.result), what);
    }
    // Retried: an order that exists gets 29, else the retry is placed.
    const retry = await market.order({});
    if (created) expect29(retry);
    else expectAccepted(retry);
    assert.strictEqual(json(await market.listings()).buy_orders.length, 1, what);
  }
});

test('refusals 29 and 25', async (name) => {
  const items = { [redline]: { result: 29 }, B: { result: 25 } };
  market.setScript({ market: { reset: name, items } });
  expect29(await market.order({}));
  assert.strictEqual(json(await market.order({ market_hash_name: 'B' })).success, 25);
  assert.deepStrictEqual(market.events('created'), []);
  market.setScript({ market: { reset: name + '2', orderLimit: 2 } });
  expectAccepted(await market.order({ market_hash_name: 'A' }));
  expectAccepted(await market.order({ market_hash_name: 'B' }));
  const limited = json(await market.order({ market_hash_name: 'C' }));
  assert.strictEqual(limited.success, 25);
  assert.strictEqual(typeof limited.message, 'string');
  // A filled order frees its place and its item.
  market.setScript({ market: { reset: name + '2', orderLimit: 2,
    orders: [{ buy_orderid: market.events('created')[0].buy_orderid, quantity_remaining: 0 }] } });
  expectAccepted(await market.order({ market_hash_name: 'A' }));
});

test('session: sessionid mismatch, missing login, expired', async (name) => {
  market.setScript({ market: { reset: name } });
  for (const [fields, cookie] of [[{ sessionid: 'other' }, goodCookies],
    [{}, 'steamLoginSecure=x'], [{ sessionid: '' }, goodCookies]]) {
    const reply = await market.order(fields, { cookie });
    assert.strictEqual(reply.status, 200);
    assert.strictEqual(reply.body, '[]');
  }
  const noLogin = await market.order({}, { cookie: 'sessionid=abc123' });
  assert.strictEqual(noLogin.status, 302);
  assert.strictEqual(noLogin.headers.location,
    'https://steamcommunity.com/login/home/?goto=market%2Fcreatebuyorder%2F');
  const login = await market.request('GET', '/login/home/?goto=market%2Fcreatebuyorder%2F');
  assert.strictEqual(login.status, 200);
  assert.ok(login.body.includes('g_steamID = false;'));
  assert.deepStrictEqual(market.events('created'), []);

  const forced = [
    ['mismatch', 200, (r) => assert.strictEqual(r.body, '[]')],
    ['expired', 302, (r) => assert.match(r.headers.location, /\/login\/home\/\?goto=/)],
    ['expiredPage', 200, (r) => assert.ok(r.body.includes('g_steamID = false;'))],
  ];
  for (const [session, status, check] of forced) {
    market.setScript({ market: { reset: name, session } });
    const reply = await market.order({});
    assert.strictEqual(reply.status, status, session);
    check(reply);
  }
  const listings = await market.listings();
  assert.ok(listings.body.includes('g_steamID = false;'));
  market.setScript({ market: { reset: name, session: 'expired' } });
  assert.strictEqual((await market.listings()).headers.location,
    'https://steamcommunity.com/login/home/?goto=market%2Fmylistings%2F%3Fnorender%3D1');
  market.setScript({ market: { reset: name, checkSessionId: false, requireLogin: false } });
  expectAccepted(await market.order({ sessionid: 'other' }, { cookie: '' }));
});

test('rate limit and delays in sequences', async (name) => {
  const script = { market: { reset: name, createSequence: ['rateLimited', 'rateLimited', null,
    { result: 'sessionExpired' }] } };
  market.setScript(script);
  for (let i = 0; i < 2; i++) {
    const limited = await market.order({});
    assert.strictEqual(limited.status, 429);
    assert.strictEqual(limited.headers['retry-after'], undefined);
  }
  assert.deepStrictEqual(market.events('created'), []);
  expectAccepted(await market.order({}));
  // The same script written again goes on where it was; a new one starts from its beginning.
  market.setScript(script);
  assert.strictEqual((await market.order({})).status, 302);
  expect29(await market.order({}));
  const shorter = Object.assign({}, script.market, { createSequence: ['rateLimited'] });
  market.setScript({ market: shorter });
  assert.strictEqual((await market.order({})).status, 429);
  expect29(await market.order({}));
});

test('the order exists while its reply is delayed', async (name) => {
  const delayMs = 4000;
  market.setScript({ market: { reset: name, items: { [redline]: { delayMs } } } });
  let done = false;
  const pending = market.order({}).then((r) => {
    done = true;
    return r;
  });
  const start = Date.now();
  while (market.events('created').length === 0 && Date.now() - start < 20000) await sleep(20);
  assert.strictEqual(market.events('created').length, 1);
  assert.strictEqual(done, false, 'the order is logged before its reply goes out');
  const createdAt = market.events('created')[0].timeMs;
  expectAccepted(await pending);
  assert.ok(Date.now() - createdAt >= delayMs - 100, 'the reply waited');
  // A market-wide delay applies to listings too.
  market.setScript({ market: { reset: name, delayMs: 500 } });
  const before = Date.now();
  json(await market.listings());
  assert.ok(Date.now() - before >= 450);
});

test('listings: seeded orders, failures', async (name) => {
  const seeded = [
    { buy_orderid: '5417600000', hash_name: fracture, price: 110, quantity: 2 },
    { buy_orderid: '5417600001', hash_name: 'Gone', price: 5, quantity: 1, quantity_remaining: 0 },
    { buy_orderid: '5417600002', hash_name: 'Cancelled', price: 5, quantity: 1, cancelled: true },
    { buy_orderid: '5417600003', hash_name: 'Half', price: 7, quantity: 4, quantity_remaining: 1,
      appid: 570, currency: 3 },
  ];
  market.setScript({ market: { reset: name, orders: seeded,
    listingsSequence: ['rateLimited', 503,
      { reply: { status: 200, body: '{"success":false}' } }] } });
  assert.strictEqual((await market.listings()).status, 429);
  assert.strictEqual((await market.listings()).status, 503);
  assert.strictEqual((await market.listings()).body, '{"success":false}');
  const listing = await market.listings();
  assert.match(listing.headers['content-type'], /application\/json/);
  const body = json(listing);
  assert.deepStrictEqual(
    body.buy_orders.map(row),
    [[fracture, '110', '2', '2', '5417600000'], ['Half', '7', '4', '1', '5417600003']]
  );
  assert.strictEqual(body.buy_orders[0].appid, 730);
  // A seeded order's app and wallet currency, as the listing and the query API give them.
  assert.deepStrictEqual([body.buy_orders[1].appid, body.buy_orders[1].wallet_currency], [570, 3]);
  // The same orders after a value nested as deep as asked.
  market.setScript({ market: { reset: name, orders: seeded, listingsNesting: 3 } });
  const nested = (await market.listings()).body;
  assert.ok(nested.includes('"assets":[[[]]],'), nested);
  assert.deepStrictEqual(JSON.parse(nested).buy_orders.map(row), body.buy_orders.map(row));
  expect29(await market.order({ market_hash_name: fracture }));
  expectAccepted(await market.order({ market_hash_name: 'Gone' }));
  const page = await market.request('GET', '/market/mylistings/');
  assert.match(page.headers['content-type'], /text\/html/);
  market.setScript({ market: { reset: name, orders: seeded, listingsResult: 500 } });
  assert.strictEqual((await market.listings()).status, 500);
  assert.strictEqual((await market.listings()).status, 500);
});

// The queries of a group page, from either embedding.
function pageQueries(body) {
  let context;
  const script = /<script id="valve-ssr-data" type="application\/json">(.*?)<\/script>/s.exec(body);
  if (script) {
    context = JSON.parse(script[1]).renderContext;
  } else {
    const parse = /window\.SSR\.renderContext=JSON\.parse\(("(?:[^"\\]|\\.)*")\)/s.exec(body);
    assert.ok(parse, body);
    context = JSON.parse(JSON.parse(parse[1]));
  }
  const data = typeof context.queryData === 'string' ? JSON.parse(context.queryData) : context.queryData;
  return data.queries;
}

test('group pages in both embeddings', async (name) => {
  const variants = [
    { name: redline, tags: ['WearCategory2', 'normal'] },
    { name: 'StatTrak™ ' + redline, tags: ['WearCategory2', 'strange'] },
  ];
  market.setScript({ market: { reset: name, groups: {
    G1802202E3004: { embedding: 'script', queryDataAs: 'text', variants, shown: redline },
    G7E1: { embedding: 'parse', queryDataAs: 'object', variants, shown: null },
    G8E1: { html: '<html>no data</html>' },
  }, groupSequence: ['rateLimited'] } });
  assert.strictEqual((await market.request('GET', '/market/listings/730/G7E1')).status, 429);
  for (const [id, shown] of [['G1802202E3004', redline], ['G7E1', undefined]]) {
    const page = await market.request('GET', `/market/listings/730/${id}?category_730_Exterior=tag_WearCategory2`);
    assert.strictEqual(page.status, 200);
    const queries = pageQueries(page.body);
    const described = queries.filter((q) => q.queryKey[1] === 'description');
    assert.deepStrictEqual(described.map((q) => q.queryKey), variants.map((v) => ['market', 'description', 730, v.name]));
    assert.deepStrictEqual(described[1].state.data.tags.map((t) => t.internal_name), ['WearCategory2', 'strange']);
    assert.strictEqual(described[0].state.data.market_hash_name, redline);
    const book = queries.find((q) => q.queryKey[1] === 'orderbook');
    assert.strictEqual(book && book.queryKey[3], shown);
  }
  assert.strictEqual((await market.request('GET', '/market/listings/730/G8E1')).body, '<html>no data</html>');
  assert.strictEqual((await market.request('GET', '/market/listings/730/G9E9')).status, 404);
  market.setScript({ market: { reset: name, session: 'expiredPage', groups: {} } });
  assert.match((await market.request('GET', '/market/listings/730/G7E1')).body, /g_steamID = false;/);
});

test('my buy orders through the query API, page by page', async (name) => {
  const seeded = [];
  for (let i = 0; i < 5; i++) {
    seeded.push({ buy_orderid: String(5417600010 + i), hash_name: 'Item ' + i, price: 10 + i, quantity: 2 });
  }
  const query = (start, count) =>
    market.request('GET', '/market/actions?q=QueryMyBuyOrders&qp=' + encodeURIComponent(`[${start},${count},true]`));
  // Not there when asked so, or when the script shapes the old listing's answers.
  market.setScript({ market: { reset: name, orders: seeded, queryApi: false } });
  assert.strictEqual((await query(0, 50)).status, 404);
  market.setScript({ market: { reset: name, orders: seeded, listingsResult: 500 } });
  assert.strictEqual((await query(0, 50)).status, 404);
  market.setScript({ market: { reset: name, orders: seeded } });
  assert.strictEqual(json(await query(0, 50)).data.cTotalBuyOrders, 5);
  market.setScript({ market: { reset: name, orders: seeded, queryApi: true, queryPageLimit: 2,
    querySequence: [503] } });
  assert.strictEqual((await query(0, 50)).status, 503);
  const first = json(await query(0, 50)).data;
  assert.deepStrictEqual([first.eResult, first.cTotalBuyOrders, first.bMore], [1, 5, true]);
  assert.deepStrictEqual(first.rgBuyOrders.map((e) => e.order.hash_name), ['Item 0', 'Item 1']);
  assert.deepStrictEqual(first.rgBuyOrders[1].order,
    { buy_orderid: '5417600011', appid: 730, hash_name: 'Item 1', price: 11, wallet_currency: 1,
      quantity: 2, quantity_remaining: 2 });
  const last = json(await query(4, 25)).data;
  assert.deepStrictEqual([last.rgBuyOrders.length, last.bMore], [1, false]);
  market.setScript({ market: { reset: name, orders: seeded, queryApi: true, queryNumbersAsText: true } });
  const texts = json(await query(0, 50)).data;
  assert.deepStrictEqual([texts.eResult, texts.cTotalBuyOrders, texts.bMore, texts.rgBuyOrders[0].order.price],
    ['1', '5', false, '10']);
  market.setScript({ market: { reset: name, queryApi: true, session: 'expired' } });
  assert.strictEqual((await query(0, 50)).status, 302);
});

test('the new site: a shell unless the request opts out', async (name) => {
  const seeded = [{ buy_orderid: '5417600020', hash_name: fracture, price: 110, quantity: 2 }];
  market.setScript({ market: { reset: name, orders: seeded, newSite: true } });
  const shell = await market.listings();
  assert.match(shell.headers['content-type'], /text\/html/);
  assert.match(shell.body, /application_root/);
  const optedOut = await market.listings({ cookie: goodCookies + '; bMarketOptOut=1' });
  assert.deepStrictEqual(json(optedOut).buy_orders.map(row), [[fracture, '110', '2', '2', '5417600020']]);
  assert.match((await market.request('GET', '/market/')).body, /application_root/);
});

test('the wallet through userbillinginfo and the market page, in any currency', async (name) => {
  const wallet = { wallet_currency: 23, wallet_balance: '12345', wallet_country: 'CN',
    wallet_market_minimum: 7 };
  market.setScript({ market: { reset: name, wallet } });
  assert.deepStrictEqual(json(await market.request('GET', '/market/userbillinginfo')),
    { success: 1, wallet_info: wallet });
  const page = await market.request('GET', '/market/');
  assert.ok(page.body.includes('var g_rgWalletInfo = ' + JSON.stringify(wallet) + ';'), page.body);
  market.setScript({ market: { reset: name, wallet, walletAt: 'top', walletResult: 500 } });
  assert.strictEqual((await market.request('GET', '/market/userbillinginfo')).status, 500);
  market.setScript({ market: { reset: name, wallet: Object.assign({}, wallet, { wallet_currency: 3 }),
    walletAt: 'top', newSite: true } });
  const top = json(await market.request('GET', '/market/userbillinginfo'));
  assert.deepStrictEqual([top.success, top.wallet_currency, top.wallet_balance], [1, 3, '12345']);
  assert.match((await market.request('GET', '/market/')).body, /application_root/);
  const opted = await market.request('GET', '/market/', { cookie: goodCookies + '; bMarketOptOut=1' });
  assert.match(opted.body, /var g_rgWalletInfo = \{"wallet_currency":3,/);
  market.setScript({ market: { reset: name, wallet: null } });
  assert.strictEqual((await market.request('GET', '/market/userbillinginfo')).status, 404);
  assert.doesNotMatch((await market.request('GET', '/market/')).body, /g_rgWalletInfo/);
  // A script that names no wallet: US dollars.
  const usd = { wallet_currency: 1, wallet_balance: '100000', wallet_country: 'US',
    wallet_market_minimum: 3 };
  market.setScript({ market: { reset: name } });
  assert.deepStrictEqual(json(await market.request('GET', '/market/userbillinginfo')),
    { success: 1, wallet_info: usd });
});

test('a changed reset starts anew; the same one keeps the state', async (name) => {
  market.setScript({ market: { reset: name } });
  const first = expectAccepted(await market.order({}));
  market.setScript({ market: { reset: name, default: { delayMs: 0 } } });
  expect29(await market.order({}));
  market.setScript({ market: { reset: name + '2' } });
  const second = expectAccepted(await market.order({}));
  assert.notStrictEqual(first, second);
  assert.strictEqual(json(await market.listings()).buy_orders.length, 1);
});

test('HTTP/2 requests reach the model too', async (name) => {
  market.setScript({ market: { reset: name } });
  const session = http2.connect(`https://127.0.0.1:${market.port}`, {
    ca: fs.readFileSync(path.join(dir, 'ca.pem')), servername: 'steamcommunity.com' });
  try {
    const reply = await new Promise((resolve, reject) => {
      const body = form({});
      const req = session.request({ ':method': 'POST', ':path': '/market/createbuyorder/',
        ':authority': 'steamcommunity.com', 'content-type': 'application/x-www-form-urlencoded',
        cookie: ['sessionid=abc123', 'steamLoginSecure=x'] });
      let text = '';
      let status = 0;
      req.on('response', (h) => { status = h[':status']; });
      req.on('data', (d) => { text += d; });
      req.on('end', () => resolve({ status, body: text }));
      req.on('error', reject);
      req.end(body);
    });
    expectAccepted(reply);
  } finally {
    session.close();
  }
});

// One POST of the order form on an HTTP/2 session; resolves to {status, body} or {error}.
function h2order(session, fields) {
  return new Promise((resolve) => {
    const req = session.request({ ':method': 'POST', ':path': '/market/createbuyorder/',
      ':authority': 'steamcommunity.com', 'content-type': 'application/x-www-form-urlencoded',
      cookie: goodCookies });
    let text = '';
    let status = 0;
    req.on('response', (h) => { status = h[':status']; });
    req.on('data', (d) => { text += d; });
    req.on('end', () => resolve({ status, body: text }));
    req.on('error', (e) => resolve({ error: e.message }));
    req.on('close', () => { if (!status) resolve({ error: 'closed' }); });
    req.end(form(fields));
  });
}

function h2session() {
  const session = http2.connect(`https://127.0.0.1:${market.port}`, {
    ca: fs.readFileSync(path.join(dir, 'ca.pem')), servername: 'steamcommunity.com' });
  session.on('error', () => {});
  return session;
}

test('redirect outcomes create nothing', async (name) => {
  market.setScript({ market: { reset: name, items: { [redline]: { result: [
    { result: 'redirect', status: 307, location: 'http://steamcommunity.com/market/createbuyorder/' },
    { result: 'redirect', location: 'https://other.example/done' }] } } } });
  const first = await market.order({});
  assert.strictEqual(first.status, 307);
  assert.strictEqual(first.headers.location, 'http://steamcommunity.com/market/createbuyorder/');
  const second = await market.order({});
  assert.strictEqual(second.status, 302);
  assert.strictEqual(second.headers.location, 'https://other.example/done');
  assert.deepStrictEqual(market.events('redirected').map((e) => [e.status, e.location]), [
    [307, 'http://steamcommunity.com/market/createbuyorder/'], [302, 'https://other.example/done']]);
  assert.deepStrictEqual(market.events('created'), []);
});

test('HTTP/2 GOAWAY before or after handling the request', async (name) => {
  for (const processed of [false, true]) {
    market.mark();
    market.setScript({ goaway: { afterRequests: 2, processed }, market: { reset: name + processed } });
    const session = h2session();
    try {
      expectAccepted(await h2order(session, { market_hash_name: 'A' }));
      const second = await h2order(session, { market_hash_name: 'B' });
      assert.ok(second.error || !second.status, JSON.stringify(second));  // no reply
    } finally {
      session.destroy();
    }
    const goaway = market.events('goaway');
    assert.strictEqual(goaway.length, 1);
    assert.strictEqual(goaway[0].streamId, 3);
    assert.strictEqual(goaway[0].lastStreamId, processed ? 3 : 1);
    assert.strictEqual(goaway[0].processed, processed);
    // Handled (logged, created) only when the GOAWAY names it as processed.
    assert.deepStrictEqual(market.requests().length, processed ? 2 : 1);
    assert.deepStrictEqual(market.events('created').map((e) => e.hash_name),
      processed ? ['A', 'B'] : ['A']);
  }
  // The stand-in goes on serving new connections.
  market.setScript({ market: { reset: name + 'after' } });
  const session = h2session();
  try {
    expectAccepted(await h2order(session, { market_hash_name: 'C' }));
  } finally {
    session.destroy();
  }
});

test('a restarted stand-in goes on with the state file', async (name) => {
  const state = path.join(dir, 'state.json');
  const one = new Market('one', state);
  await one.start();
  let second;
  try {
    one.setScript({ market: { default: { confirm: true } } });
    const confirmation = expectConfirmation(await one.order({ market_hash_name: fracture }));
    const id = expectConfirmation(await one.order({}));
    expectAccepted(await one.order({ confirmation: id }));
    await one.stop();
    second = new Market('two', state);
    await second.start();
    second.setScript({ market: { default: { confirm: true } } });
    expect29(await second.order({ confirmation: id }));
    const placed = expectAccepted(await second.order({ market_hash_name: fracture, confirmation }));
    const again = expectConfirmation(await second.order({ market_hash_name: 'B' }));
    assert.ok(![id, confirmation].includes(again));
    assert.ok(!one.events('created').some((e) => e.buy_orderid === placed));
    assert.strictEqual(json(await second.listings()).buy_orders.length, 2);
  } finally {
    await one.stop();
    if (second) await second.stop();
  }
});

// The order a cancel case starts from: 3 Fracture Case at 0.50, `remaining` of them left.
function cancelScript(name, remaining, rule) {
  return { market: { reset: name, items: { [fracture]: rule || {} },
    orders: [{ buy_orderid: '7500000001', hash_name: fracture, price: 50, quantity: 3,
      quantity_remaining: remaining }] } };
}

function statusOf(reply) {
  const s = json(reply);
  return [s.success, s.active, s.purchased, s.quantity, s.quantity_remaining];
}

test('a cancel through the query API ends the order and frees the item', async (name) => {
  market.setScript(cancelScript(name, 2));
  assert.deepStrictEqual(statusOf(await market.orderStatus('7500000001')), [1, 1, 1, '3', '2']);
  const bad = await market.cancelAction('7500000001', { 'x-valve-request-type': 'queryAction' });
  assert.strictEqual(bad.status, 400);
  assert.strictEqual((await market.cancelAction('7500000001')).body, '{"data":1}');
  assert.deepStrictEqual(statusOf(await market.orderStatus('7500000001')), [1, 0, 1, '3', '2']);
  assert.strictEqual((await market.cancelAction('7500000001')).body, '{"data":29}');
  assert.strictEqual((await market.cancelAction('7500000099')).body, '{"data":8}');
  assert.strictEqual(json(await market.orderStatus('7500000099')).success, 8);
  assert.deepStrictEqual(json(await market.listings()).buy_orders, []);
  expectAccepted(await market.order({ market_hash_name: fracture, price_total: '60', quantity: '1' }));
  assert.deepStrictEqual(market.events('cancelled').map((e) => [e.buy_orderid, e.bought]),
    [['7500000001', 1]]);
});

test('without the query API the old form cancels; 40 while it is under way', async (name) => {
  const script = cancelScript(name, 3, { cancelPending: 1 });
  script.market.cancelApi = false;
  market.setScript(script);
  assert.strictEqual((await market.cancelAction('7500000001')).status, 404);
  assert.strictEqual((await market.cancelForm('7500000001', 'other')).body, '[]');
  assert.strictEqual((await market.cancelForm('7500000001')).body, '{"success":40}');
  assert.deepStrictEqual(statusOf(await market.orderStatus('7500000001')), [1, 1, 0, '3', '3']);
  assert.deepStrictEqual(statusOf(await market.orderStatus('7500000001')), [1, 0, 0, '3', '3']);
  assert.strictEqual((await market.cancelForm('7500000001')).body, '{"success":29}');
});

test('a fill racing the cancel, and a cancel that never takes', async (name) => {
  market.setScript(cancelScript(name, 3, { fillBeforeCancel: 1 }));
  assert.strictEqual((await market.cancelAction('7500000001')).body, '{"data":1}');
  assert.deepStrictEqual(statusOf(await market.orderStatus('7500000001')), [1, 0, 1, '3', '2']);
  market.setScript(cancelScript(name + ' all', 2, { fillBeforeCancel: 5 }));
  assert.strictEqual((await market.cancelAction('7500000001')).body, '{"data":29}');
  assert.deepStrictEqual(statusOf(await market.orderStatus('7500000001')), [1, 0, 3, '3', '0']);
  market.setScript(cancelScript(name + ' stays', 3, { cancelStays: true }));
  assert.strictEqual((await market.cancelAction('7500000001')).body, '{"data":1}');
  assert.deepStrictEqual(statusOf(await market.orderStatus('7500000001')), [1, 1, 0, '3', '3']);
  assert.strictEqual(json(await market.listings()).buy_orders.length, 1);
  market.setScript(cancelScript(name + ' status', 3, { statusResult: 500 }));
  assert.strictEqual((await market.orderStatus('7500000001')).status, 500);
});

async function main() {
  const only = process.argv[2];
  makeCertificates();
  market = new Market('shared');
  await market.start();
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
