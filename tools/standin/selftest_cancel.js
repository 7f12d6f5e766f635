'use strict';
// Self-test cases of the stand-in's cancels: through the query API, through the old form while
// it is under way, a fill racing the cancel, and a cancel that never takes.

const assert = require('assert');
const { fracture, form, json, expectAccepted, test } = require('./selftest_support');

let market;  // the stand-in every case shares; each case resets the model with its own name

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

test('without the form the query API cancels', async (name) => {
  const script = cancelScript(name, 3);
  script.market.cancelForm = false;
  market.setScript(script);
  assert.strictEqual((await market.cancelForm('7500000001')).status, 404);
  assert.strictEqual((await market.cancelAction('7500000001')).body, '{"data":1}');
  assert.deepStrictEqual(market.events('cancelRequested').map((e) => e.via), ['action']);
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

module.exports = { use(shared) { market = shared; } };
