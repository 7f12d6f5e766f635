'use strict';
// The market's newer interfaces in the stand-in's model (the script's "market" entry):
//   GET /market/listings/<appid>/<group id>  a group's listing page ("groups")
//   GET /market/actions?q=QueryMyBuyOrders&qp=[start,count,true]  the account's buy orders,
//                            page by page ("queryApi")
//   GET /market/userbillinginfo  the wallet as JSON ("wallet")
//   GET /market/             the market page with "var g_rgWalletInfo = {...};" ("wallet")
// and "newSite": the old listing and the market page answer the single-page site's HTML shell
// unless the request carries the cookie bMarketOptOut=1.
//
// Fields of "market":
//   "newSite": true
//   "queryApi": true/false   whether the query API is there (404 when not); by default it is,
//                            unless the script shapes the old listing's answers
//                            ("listingsSequence" or "listingsResult")
//   "queryPageLimit": n      at most n orders per page whatever count asks for
//   "queryNumbersAsText": true  numbers of the query API's reply as digit strings
//   "querySequence": [outcome or null...]  the n-th query request takes entry n first (kinds as
//                            for listingsSequence)
//   "wallet": {"wallet_currency":23,"wallet_balance":"12345","wallet_country":"CN",
//              "wallet_market_minimum":7,...}  the wallet's fields; without it the wallet is
//                            defaultWallet (US dollars); null: userbillinginfo answers 404 and
//                            the market page holds no wallet
//   "walletAt": "top"        the fields at the top level of userbillinginfo's reply (default
//                            under "wallet_info")
//   "walletResult": outcome  every userbillinginfo request answers so
//   "walletPage": false      the market page holds no g_rgWalletInfo
//   "groups": {"G1802202E3004": {"appid":730, "embedding":"script" or "parse",
//              "queryDataAs":"text" or "object", "variants":[{"name":...,"tags":[...]}],
//              "shown": name or null, "html": a page to answer instead}}
//   "groupSequence": [outcome or null...]  the n-th group page request takes entry n first
//   (links in both filter forms, variants in the path, typed data and pages that disagree with
//   the group: grouplinks.js)
// Every one of these answers the session's expiry as the listings do.

const gl = require('./grouplinks');

const actionsPath = '/market/actions';
const billingPath = '/market/userbillinginfo';
const marketPath = '/market/';
const listingsPrefix = '/market/listings/';
const optOut = 'bMarketOptOut';
// The wallet of a script that names none: US dollars, a balance of 1000.00.
const defaultWallet = {
  wallet_currency: 1,
  wallet_balance: '100000',
  wallet_country: 'US',
  wallet_market_minimum: 3,
};

// The wallet's paths, which the model answers whether or not the script has a "market" entry.
function isWalletPath(method, path) {
  return method === 'GET' && (path === billingPath || path === marketPath);
}

function walletOf(config) {
  return config.wallet === undefined ? defaultWallet : config.wallet;
}

function handlesNew(method, path) {
  return (
    method === 'GET' &&
    (path === actionsPath || path === billingPath || path === marketPath ||
      path.startsWith(listingsPrefix))
  );
}

function queryApiOn(config) {
  if (config.queryApi !== undefined) return config.queryApi === true;
  return config.listingsSequence === undefined && config.listingsResult === undefined;
}

function shell() {
  return {
    status: 200,
    headers: [['Content-Type', 'text/html; charset=utf-8']],
    body:
      '<!DOCTYPE html>\n<html><head><title>Steam Community Market</title></head><body>\n' +
      '<div id="application_root"></div>\n<script src="/public/market.js"></script>\n' +
      '</body></html>\n',
  };
}

function notFound() {
  return {
    status: 404,
    headers: [['Content-Type', 'text/html; charset=utf-8']],
    body: '<html><body>Not Found</body></html>\n',
  };
}

function json(object) {
  return {
    status: 200,
    headers: [['Content-Type', 'application/json; charset=utf-8']],
    body: JSON.stringify(object),
  };
}

// The listing page of a group, in the embedding its entry names.
function groupPage(group, id) {
  if (typeof group.html === 'string') {
    return { status: 200, headers: [['Content-Type', 'text/html; charset=utf-8']], body: group.html };
  }
  const appid = group.appid === undefined ? 730 : group.appid;
  const queries = [{ queryKey: ['market', 'search', appid, id], state: { data: { total: 3 } } }];
  for (const v of group.variants || []) queries.push(gl.description(group, v, appid, id));
  if (group.shown) {
    queries.push({ queryKey: ['market', 'orderbook', appid, group.shown], state: { data: {} } });
  }
  const queryData = { queries, mutations: [] };
  const context = {
    locale: 'english',
    queryData: group.queryDataAs === 'object' ? queryData : JSON.stringify(queryData),
  };
  let script;
  if (group.embedding === 'parse') {
    script = '<script>window.SSR={};window.SSR.renderContext=JSON.parse(' +
      JSON.stringify(JSON.stringify(context)) + ');</script>';
  } else {
    script = '<script id="valve-ssr-data" type="application/json">' +
      JSON.stringify({ renderContext: context }).replace(/</g, '\\u003c') + '</script>';
  }
  return {
    status: 200,
    headers: [['Content-Type', 'text/html; charset=utf-8']],
    body: gl.padded(group, '<!DOCTYPE html>\n<html><head><title>Steam Community Market</title>' +
      script + '</head><body><div id="application_root"></div></body></html>\n'),
  };
}

// The query API's page [start, count] of the active orders.
function queryPage(config, orders, qp) {
  let start = 0;
  let count = 50;
  try {
    const p = JSON.parse(qp || '[]');
    if (Array.isArray(p)) {
      start = Math.max(0, Number(p[0]) || 0);
      count = Math.max(0, Number(p[1]) || 0);
    }
  } catch (e) {
    return json({ data: { eResult: 8 } });
  }
  if (config.queryPageLimit !== undefined) count = Math.min(count, Number(config.queryPageLimit));
  const n = config.queryNumbersAsText ? (x) => String(x) : (x) => Number(x);
  const page = orders.slice(start, start + count).map((o) => ({
    order: {
      buy_orderid: o.buy_orderid,
      appid: n(o.appid === undefined ? 730 : o.appid),
      hash_name: o.hash_name,
      price: n(o.price),
      wallet_currency: n(o.currency === undefined ? 1 : o.currency),
      quantity: n(o.quantity),
      quantity_remaining: n(o.quantity_remaining),
    },
    description: { appid: o.appid === undefined ? 730 : o.appid, market_hash_name: o.hash_name },
  }));
  return json({
    data: {
      eResult: n(1),
      rgBuyOrders: page,
      cTotalBuyOrders: n(orders.length),
      bMore: start + page.length < orders.length,
    },
  });
}

function walletReply(config) {
  const wallet = walletOf(config);
  if (!wallet) return notFound();
  if (config.walletAt === 'top') return json(Object.assign({ success: 1 }, wallet));
  return json({ success: 1, wallet_info: wallet });
}

function marketPage(config) {
  const wallet =
    walletOf(config) && config.walletPage !== false
      ? '\tvar g_rgWalletInfo = ' + JSON.stringify(walletOf(config)) + ';\n'
      : '';
  return {
    status: 200,
    headers: [['Content-Type', 'text/html; charset=utf-8']],
    body:
      '<!DOCTYPE html>\n<html><head><title>Steam Community Market</title><script>\n' +
      '\tg_steamID = "76561198000000000";\n' + wallet + '</script></head><body>\n' +
      '<div id="BG_bottom"></div></body></html>\n',
  };
}

module.exports = {
  handlesNew, queryApiOn, shell, notFound, groupPage, queryPage, walletReply, marketPage, optOut,
  actionsPath, billingPath, marketPath, listingsPrefix, defaultWallet, isWalletPath,
};
