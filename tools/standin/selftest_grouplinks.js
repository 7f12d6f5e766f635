'use strict';
// Self-test cases of the group pages as the market's 2027 pages link them (grouplinks.js): both
// filter forms, the variant in the path, typed data, and pages whose data disagree with the group.

const assert = require('assert');
const { redline, test } = require('./selftest_support');

let market;  // the stand-in every case shares; each case resets the model with its own name

// The queries of a group page embedded as a script with queryData as text.
function pageQueries(body) {
  const script = /<script id="valve-ssr-data" type="application\/json">(.*?)<\/script>/s.exec(body);
  assert.ok(script, body);
  return JSON.parse(JSON.parse(script[1]).renderContext.queryData).queries;
}

test('group pages: both link forms, the variant in the path', async (name) => {
  const variants = [{ name: redline, tags: ['WearCategory2', 'normal'] }];
  market.setScript({ market: { reset: name, groups: { G1802202E3004: { variants } } } });
  for (const tail of [
    '?category_730_Exterior=tag_WearCategory2', '?category_Exterior=WearCategory2',
    '?category_Exterior%5B%5D=WearCategory2&category_Quality[]=normal',
    '/WearCategory2', '/' + encodeURIComponent(redline), '/tag_normal/WearCategory2?l=english',
  ]) {
    const page = await market.request('GET', '/market/listings/730/G1802202E3004' + tail);
    assert.strictEqual(page.status, 200, tail);
    assert.strictEqual(pageQueries(page.body)[1].state.data.market_hash_name, redline, tail);
  }
  assert.strictEqual((await market.request('GET', '/market/listings/730/')).status, 404);
  assert.strictEqual((await market.request('GET', '/market/listings/730//x')).status, 404);
});

test('group pages: typed data and data that disagree with the group', async (name) => {
  const variants = [
    { name: redline, tags: ['WearCategoryNA', 'unusual'] },
    { name: 'Foreign', tags: ['normal'], groupId: '999' },
    { name: 'Renamed', tags: ['normal'], dataName: 'Other' },
    { name: 'Bare', tags: [], noGroupId: true },
  ];
  market.setScript({ market: { reset: name, groups: {
    G1802202E3004: { variants, typed: true }, G5E1: { variants },
  } } });
  const typed = pageQueries((await market.request('GET', '/market/listings/730/G1802202E3004')).body);
  const data = typed[1].state.data;
  assert.strictEqual(data._t, 'map');
  const fields = Object.fromEntries(data.v);
  assert.strictEqual(fields.market_hash_name, redline);
  assert.strictEqual(fields.market_bucket_group_id, '1802202');
  assert.strictEqual(fields.tags._t, 'set');
  assert.deepStrictEqual(fields.tags.v.map((t) => t.internal_name), ['WearCategoryNA', 'unusual']);
  assert.deepStrictEqual(fields.icon_hash, { _t: 'u8', v: [1, 2, 3] });
  const plain = pageQueries((await market.request('GET', '/market/listings/730/G5E1')).body);
  assert.strictEqual(plain[1].state.data.market_bucket_group_id, '5');
  assert.strictEqual(plain[2].state.data.market_bucket_group_id, '999');
  assert.deepStrictEqual(plain[3].queryKey[3], 'Renamed');
  assert.strictEqual(plain[3].state.data.market_hash_name, 'Other');
  assert.ok(!('market_bucket_group_id' in plain[4].state.data));
});

test('group pages: a page padded beyond a bound', async (name) => {
  const variants = [{ name: redline, tags: ['WearCategory2', 'normal'] }];
  market.setScript({ market: { reset: name, groups: {
    G1E1: { variants }, G2E1: { variants, padBytes: 1000 },
  } } });
  const plain = await market.request('GET', '/market/listings/730/G1E1');
  const padded = await market.request('GET', '/market/listings/730/G2E1');
  assert.strictEqual(padded.body.length, plain.body.length + 1000);
  assert.strictEqual(pageQueries(padded.body)[1].state.data.market_hash_name, redline);
});

module.exports = { use(shared) { market = shared; } };
