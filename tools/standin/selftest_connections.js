'use strict';
// Self-test cases of the stand-in's connections and state: HTTP/2 requests, redirect outcomes,
// GOAWAY, and a restarted stand-in going on with its state file.

const assert = require('assert');
const fs = require('fs');
const http2 = require('http2');
const https = require('https');
const path = require('path');
const {
  dir, goodCookies, redline, fracture, Market, form, json, expectAccepted, expectConfirmation,
  expect29, test,
} = require('./selftest_support');

let market;  // the stand-in every case shares; each case resets the model with its own name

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

module.exports = { use(shared) { market = shared; } };
