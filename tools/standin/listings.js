'use strict';
// The stand-in's pages of the account and the market (a part of the market model, market.js): the
// active buy orders at GET /market/mylistings/, and through newmarket.js the group pages, the
// query API and the wallet.

const nm = require('./newmarket');
const gl = require('./grouplinks');
const {
  hasOwn, htmlReply, jsonReply, loginPage, redirectToLogin, parseCookies, decodeCookie, outcomeOf,
} = require('./replies');

// Methods of MarketModel (market.js adds them to its class).
const methods = {
  // The group pages, the query API and the wallet (newmarket.js).
  newer(config, request) {
    const goto = request.path.slice(1) + (request.search || '');
    const cookies = parseCookies(request.cookie);
    if (request.path.startsWith(nm.listingsPrefix)) {
      const scripted = this.front('groupSequence', config.groupSequence, goto);
      if (scripted) return scripted;
      if (config.session === 'expired') return redirectToLogin(goto);
      if (config.session === 'expiredPage') return loginPage();
      const parts = request.path.slice(nm.listingsPrefix.length).split('/');
      const id = decodeCookie(gl.groupIdOf(parts) || '');
      const groups = config.groups || {};
      if (!gl.groupIdOf(parts) || !hasOwn(groups, id)) return nm.notFound();
      return nm.groupPage(groups[id], id);
    }
    if (request.path === nm.actionsPath) {
      const scripted = this.front('querySequence', config.querySequence, goto);
      if (scripted) return scripted;
      const expired = this.sessionReply(config, cookies, goto);
      if (expired) return expired;
      if (!nm.queryApiOn(config) || request.query.get('q') !== 'QueryMyBuyOrders') {
        return nm.notFound();
      }
      return nm.queryPage(config, this.activeOrders(), request.query.get('qp'));
    }
    const expired = this.sessionReply(config, cookies, goto);
    if (expired) return expired;
    if (request.path === nm.billingPath) {
      const fixed = outcomeOf(config.walletResult);
      if (fixed) {
        const reply =
          this.plainReply(fixed.kind, goto, fixed) || this.failureReply(fixed.kind, fixed);
        if (reply) return this.withDelay(reply, fixed, null);
      }
      return nm.walletReply(config);
    }
    if (config.newSite && cookies[nm.optOut] !== '1') return nm.shell();
    return nm.marketPage(config);
  },

  listings(config, request) {
    const goto = 'market/mylistings/' + (request.search || '');
    const front = outcomeOf(this.next('listingsSequence', config.listingsSequence || [], false));
    if (front) {
      const reply =
        this.plainReply(front.kind, goto, front) || this.failureReply(front.kind, front);
      if (reply) return this.withDelay(reply, front, null);
    }
    const expired = this.sessionReply(config, parseCookies(request.cookie), goto);
    if (expired) return expired;
    const fixed = outcomeOf(config.listingsResult);
    if (fixed) {
      const reply =
        this.plainReply(fixed.kind, goto, fixed) || this.failureReply(fixed.kind, fixed);
      if (reply) return this.withDelay(reply, fixed, null);
    }
    if (config.newSite && parseCookies(request.cookie)[nm.optOut] !== '1') {
      return nm.shell();
    }
    if (request.query.get('norender') !== '1') {
      return htmlReply(
        200,
        '<!DOCTYPE html>\n<html><body><script>\n\tg_steamID = "76561198000000000";\n' +
          '</script><div id="tabContentsMyListings"></div></body></html>\n'
      );
    }
    const buyOrders = this.activeOrders().map((o) => ({
      appid: o.appid === undefined ? 730 : o.appid,
      hash_name: o.hash_name,
      wallet_currency: o.currency === undefined ? 1 : o.currency,
      price: String(o.price),
      quantity: String(o.quantity),
      quantity_remaining: String(o.quantity_remaining),
      buy_orderid: o.buy_orderid,
      description: {
        appid: o.appid === undefined ? 730 : o.appid,
        market_hash_name: o.hash_name,
        market_name: o.hash_name,
        name: o.hash_name,
      },
    }));
    const reply = jsonReply({
      success: true,
      pagesize: 100,
      total_count: 0,
      assets: [],
      start: 0,
      num_active_listings: 0,
      listings: [],
      listings_on_hold: [],
      listings_to_confirm: [],
      buy_orders: buyOrders,
    });
    // Written by hand: JSON.stringify recurses and would run out of stack at such depths.
    const depth = Number(config.listingsNesting || 0);
    if (depth > 0) {
      const nested = '['.repeat(depth) + ']'.repeat(depth);
      reply.body = reply.body.replace('"assets":[]', '"assets":' + nested);
    }
    return reply;
  },
};

module.exports = { methods };
