'use strict';
// Self-test cases of the stand-in's pages: the old listing of the account's orders, the group
// pages, the query API, the new site's shell, the wallet, and the model's reset.

const assert = require('assert');
const {
  goodCookies, redline, fracture, json, expectAccepted, expect29, row, test,
} = require('./selftest_support');

let market;  // the stand-in every case shares; each case resets the model with its own name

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

module.exports = { use(shared) { market = shared; } };
