'use strict';
// Self-test cases of the stand-in's buy orders: the scripted replies, orders remembered and
// listed, confirmations approved, declined or too many, failures that may have created the
// order, refusals, the session, rate limits and delays.

const assert = require('assert');
const https = require('https');
const {
  goodCookies, redline, fracture, message8, message84, form, json, expectAccepted,
  expectConfirmation, expect29, row, sleep, test,
} = require('./selftest_support');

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
    assert.strictEqual(reply.status, 400);
    assert.strictEqual(reply.body, '[]');
  }
  market.setScript({ market: { reset: name, mismatchStatus: 200 } });
  assert.strictEqual((await market.order({ sessionid: 'other' })).status, 200);
  market.setScript({ market: { reset: name } });
  const noLogin = await market.order({}, { cookie: 'sessionid=abc123' });
  assert.strictEqual(noLogin.status, 302);
  assert.strictEqual(noLogin.headers.location,
    'https://steamcommunity.com/login/home/?goto=market%2Fcreatebuyorder%2F');
  const login = await market.request('GET', '/login/home/?goto=market%2Fcreatebuyorder%2F');
  assert.strictEqual(login.status, 200);
  assert.ok(login.body.includes('g_steamID = false;'));
  assert.deepStrictEqual(market.events('created'), []);

  const forced = [
    ['mismatch', 400, (r) => assert.strictEqual(r.body, '[]')],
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

module.exports = { use(shared) { market = shared; } };
