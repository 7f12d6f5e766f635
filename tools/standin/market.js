'use strict';
// The stand-in's market model: buy orders placed through POST /market/createbuyorder/ (with
// confirmations in the mobile app; orders.js), the active buy orders at GET /market/mylistings/
// and the market's newer pages (listings.js), cancels (cancel.js), and the login page an expired
// session is sent to. Its state outlives rewrites of the script and, with a state file, a restart
// of the stand-in. The script's "market" entry is described at the top of standin.js.

const fs = require('fs');
const nm = require('./newmarket');
const { Cancels, handlesCancel } = require('./cancel');
const orders = require('./orders');
const listings = require('./listings');
const {
  messages, hasOwn, jsonReply, htmlReply, loginPage, redirectToLogin, parseCookies, outcomeOf,
} = require('./replies');

const orderPath = '/market/createbuyorder/';
const listingsPath = '/market/mylistings/';
const loginPath = '/login/home/';

const firstOrderId = '7400000001';
const firstConfirmationId = '13755670579162464311';

function freshState() {
  return {
    resetKey: null,
    nextOrderId: firstOrderId,
    nextConfirmationId: firstConfirmationId,
    orders: [],
    confirmations: [],
    counters: {},
  };
}

class MarketModel {
  // record(entry) appends one line to the request log.
  constructor(statePath, record) {
    this.statePath = statePath;
    this.record = record;
    this.state = freshState();
    this.cancels = new Cancels(this);
    if (statePath && fs.existsSync(statePath)) {
      try {
        this.state = Object.assign(freshState(), JSON.parse(fs.readFileSync(statePath, 'utf8')));
      } catch (e) {
        process.stderr.write('unreadable market state ' + statePath + ': ' + e.message + '\n');
      }
    }
  }

  handles(method, path) {
    return (
      (method === 'POST' && path === orderPath) ||
      (method === 'GET' && path === listingsPath) ||
      (method === 'GET' && path === loginPath) ||
      handlesCancel(method, path) ||
      nm.handlesNew(method, path)
    );
  }

  // request: {seq, method, path, query (URLSearchParams), cookie (header text), body (Buffer)}.
  handle(config, request) {
    this.prepare(config);
    let reply;
    if (request.path === loginPath) {
      reply = loginPage();
    } else if (request.path === orderPath) {
      reply = this.order(config, request);
    } else if (handlesCancel(request.method, request.path)) {
      const cookies = parseCookies(request.cookie);
      reply =
        this.sessionReply(config, cookies, request.path.slice(1)) ||
        this.cancels.handle(config, request, cookies);
    } else if (request.path !== listingsPath) {
      reply = this.newer(config, request);
    } else {
      reply = this.listings(config, request);
    }
    if (reply.delayMs === undefined && config.delayMs) reply.delayMs = config.delayMs;
    this.save();
    return reply;
  }

  // Clears the state when "reset" changed, then applies the script's orders.
  prepare(config) {
    if (hasOwn(config, 'reset')) {
      const key = JSON.stringify(config.reset);
      if (this.state.resetKey !== key) {
        // Ids go on: no id is handed out twice in the life of the state.
        const { nextOrderId, nextConfirmationId } = this.state;
        this.state = Object.assign(freshState(), { nextOrderId, nextConfirmationId });
        this.state.resetKey = key;
      }
    }
    for (const seed of Array.isArray(config.orders) ? config.orders : []) {
      if (!seed || seed.buy_orderid === undefined) continue;
      const id = String(seed.buy_orderid);
      let order = this.state.orders.find((o) => o.buy_orderid === id);
      if (!order) {
        order = {
          buy_orderid: id,
          hash_name: '',
          price: 0,
          quantity: 1,
          quantity_remaining: undefined,
          appid: 730,
          currency: 1,
          seeded: true,
        };
        this.state.orders.push(order);
      }
      for (const field of ['hash_name', 'price', 'quantity', 'quantity_remaining', 'cancelled',
        'appid', 'currency']) {
        // A fill the model made itself (cancel.js) stays.
        if (field === 'quantity_remaining' && order.filledByModel) continue;
        if (hasOwn(seed, field)) order[field] = seed[field];
      }
      if (order.quantity_remaining === undefined) order.quantity_remaining = order.quantity;
    }
  }

  save() {
    if (!this.statePath) return;
    fs.writeFileSync(this.statePath + '.new', JSON.stringify(this.state));
    fs.renameSync(this.statePath + '.new', this.statePath);
  }

  event(request, name, fields) {
    this.record(Object.assign({ event: name, requestSeq: request.seq }, fields));
  }

  // The next entry of a list whose position is kept under `key`; the position starts again when
  // the list's text changes. A sequence is used once (then null); a result list repeats its last.
  next(key, list, repeatLast) {
    const text = JSON.stringify(list);
    let counter = this.state.counters[key];
    if (!counter || counter.text !== text) {
      counter = { text, n: 0 };
      this.state.counters[key] = counter;
    }
    const n = counter.n++;
    if (!Array.isArray(list)) return list;
    if (n < list.length) return list[n];
    return repeatLast && list.length > 0 ? list[list.length - 1] : null;
  }

  activeOrders() {
    return this.state.orders.filter((o) => !o.cancelled && Number(o.quantity_remaining) > 0);
  }

  // The rule of an item: "default", then the first of "rules" whose "contains" is part of the
  // name, then "items"[name], each later one overriding the fields it names.
  ruleFor(config, hashName) {
    const rule = Object.assign({}, config.default || {});
    for (const r of Array.isArray(config.rules) ? config.rules : []) {
      if (r && typeof r.contains === 'string' && hashName.includes(r.contains)) {
        Object.assign(rule, r);
        break;
      }
    }
    if (config.items && hasOwn(config.items, hashName)) Object.assign(rule, config.items[hashName]);
    return rule;
  }

  sessionReply(config, cookies, goto) {
    if (config.session === 'expired') return redirectToLogin(goto);
    if (config.session === 'expiredPage') return loginPage();
    if (config.requireLogin !== false && !cookies.steamLoginSecure) return redirectToLogin(goto);
    return null;
  }

  // Replies of the kinds that leave the state alone; null for the others.
  plainReply(kind, goto, outcome) {
    switch (kind) {
      case 'rateLimited':
        return { status: 429, headers: [['Content-Type', 'text/html; charset=utf-8']], body: '' };
      case 'sessionExpired':
        return redirectToLogin(goto);
      case 'sessionExpiredPage':
        return loginPage();
      case 'sessionMismatch':
        return jsonReply([]);
      case '29':
      case '25':
        return jsonReply({ success: Number(kind), message: messages[kind] });
      case '84':
        return jsonReply({ success: 84, message: messages[84] });
      case 'reply':
        return Object.assign({}, outcome.reply);
      case 'redirect':
        return {
          status: Number(outcome.status) || 302,
          headers: [['Location', String(outcome.location || '/')]],
          body: '',
        };
      default:
        return null;
    }
  }

  failureReply(kind, outcome) {
    if (kind === '8' || kind === '107' || kind === '16') {
      return jsonReply({ success: Number(kind), message: messages[kind] });
    }
    if (kind === 'drop') return { drop: true };
    if (/^5[0-9][0-9]$/.test(kind)) {
      return htmlReply(Number(kind), `<html><body><h1>${kind} Server Error</h1></body></html>\n`);
    }
    if (kind === 'reply') return Object.assign({}, outcome.reply);
    return null;
  }

  // An outcome entry as its reply; null for an entry that is none.
  outcomeReply(entry) {
    const outcome = outcomeOf(entry);
    if (!outcome) return null;
    const reply = this.plainReply(outcome.kind, '', outcome) || this.failureReply(outcome.kind, outcome);
    return reply ? this.withDelay(reply, outcome, null) : null;
  }

  withDelay(reply, outcome, rule) {
    const delay = outcome && outcome.delayMs !== undefined ? outcome.delayMs : rule && rule.delayMs;
    if (delay) reply.delayMs = Number(delay);
    return reply;
  }

  // The front outcome of the sequence under `key`, as a reply; null when there is none.
  front(key, list, goto) {
    const front = outcomeOf(this.next(key, list || [], false));
    if (!front) return null;
    const reply = this.plainReply(front.kind, goto, front) || this.failureReply(front.kind, front);
    return reply ? this.withDelay(reply, front, null) : null;
  }
}

// The model's methods kept in modules of their own (orders.js, listings.js), added to the class as
// its own are: not enumerable.
for (const part of [orders.methods, listings.methods]) {
  for (const [name, descriptor] of Object.entries(Object.getOwnPropertyDescriptors(part))) {
    descriptor.enumerable = false;
    Object.defineProperty(MarketModel.prototype, name, descriptor);
  }
}

module.exports = { MarketModel };
