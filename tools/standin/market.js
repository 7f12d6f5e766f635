'use strict';
// The stand-in's market model: buy orders placed through POST /market/createbuyorder/ (with
// confirmations in the mobile app), the active buy orders at GET /market/mylistings/, and the
// login page an expired session is sent to. Its state outlives rewrites of the script and, with
// a state file, a restart of the stand-in. The script's "market" entry is described at the top of
// standin.js.

const fs = require('fs');
const nm = require('./newmarket');
const { Cancels, handlesCancel } = require('./cancel');

const orderPath = '/market/createbuyorder/';
const listingsPath = '/market/mylistings/';
const loginPath = '/login/home/';

const firstOrderId = '7400000001';
const firstConfirmationId = '13755670579162464311';
// Confirmation ids step by a large odd number so that they do not look consecutive.
const confirmationIdStep = 7919000003n;

const messages = {
  29:
    'You already have an active buy order for this item. You will need to either cancel that ' +
    'order, or wait for it to be fulfilled before you can place a new order.',
  25:
    'You cannot place any more buy orders. Cancel some of your active buy orders before ' +
    'placing new ones.',
  8:
    'Sorry! We had trouble hearing back from the Steam servers about your order. Double check ' +
    'whether or not your order has actually been created or not. If it has not, please try ' +
    'again later.',
  16: 'The request timed out. Double check whether or not your order has actually been created.',
  84:
    'You have tried too many purchases without confirmation. Please wait a few minutes before ' +
    'trying again.',
  declined: 'The purchase was declined in the mobile app.',
  mismatch: 'The confirmation does not belong to this order.',
  badForm: 'The order could not be read.',
};
messages[107] = messages[8];

// Kinds that may create the order although the reply does not say so.
const uncertainKinds = new Set(['8', '107', '16', 'drop', 'reply']);

function hasOwn(object, name) {
  return object !== null && typeof object === 'object' &&
    Object.prototype.hasOwnProperty.call(object, name);
}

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

function jsonReply(object, status) {
  return {
    status: status || 200,
    headers: [['Content-Type', 'application/json; charset=utf-8']],
    body: JSON.stringify(object),
  };
}

function htmlReply(status, text) {
  return { status, headers: [['Content-Type', 'text/html; charset=utf-8']], body: text };
}

function loginPage() {
  return htmlReply(
    200,
    '<!DOCTYPE html>\n<html><head><title>Sign In</title></head><body>\n<script>\n' +
      '\tg_steamID = false;\n</script>\n<div id="login">Sign in</div>\n</body></html>\n'
  );
}

function redirectToLogin(goto) {
  return {
    status: 302,
    headers: [
      ['Location', 'https://steamcommunity.com/login/home/?goto=' + encodeURIComponent(goto)],
      ['Content-Type', 'text/html; charset=utf-8'],
    ],
    body: '',
  };
}

function parseCookies(header) {
  const jar = {};
  for (const part of String(header || '').split(';')) {
    const eq = part.indexOf('=');
    if (eq < 0) continue;
    const name = part.slice(0, eq).trim();
    if (!hasOwn(jar, name)) jar[name] = part.slice(eq + 1).trim();
  }
  return jar;
}

function decodeCookie(value) {
  try {
    return decodeURIComponent(value);
  } catch (e) {
    return value;
  }
}

// The form without its confirmation field, in one canonical text.
function formKey(params) {
  const pairs = [];
  for (const [name, value] of params) {
    if (name !== 'confirmation') pairs.push([name, value]);
  }
  const order = (x, y) => (x < y ? -1 : x > y ? 1 : 0);
  pairs.sort((a, b) => order(a[0], b[0]) || order(a[1], b[1]));
  return JSON.stringify(pairs);
}

function positiveInteger(text) {
  return /^[0-9]+$/.test(text || '') && Number(text) > 0 ? Number(text) : null;
}

// An outcome entry of a sequence or of an item's "result": a kind ("accept", 29, "drop", ...),
// {"result": kind, "created": bool, "delayMs": n} or {"reply": {...}, "created": bool}.
function outcomeOf(entry) {
  if (entry === null || entry === undefined) return null;
  if (typeof entry !== 'object') return { kind: String(entry) };
  if (hasOwn(entry, 'reply')) {
    return { kind: 'reply', reply: entry.reply, created: entry.created, delayMs: entry.delayMs };
  }
  const kind = hasOwn(entry, 'result') ? String(entry.result) : 'accept';
  return {
    kind,
    created: entry.created,
    delayMs: entry.delayMs,
    status: entry.status,
    location: entry.location,
  };
}

// What a confirmation rule says: null when none is needed, else {afterMs, afterRepeats, decline}.
function confirmRule(confirm) {
  if (confirm === undefined || confirm === null || confirm === false) return null;
  if (confirm === true) return { afterRepeats: 0 };
  return confirm;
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

  // "wait", "approve" or "decline" for a confirmation now, under the item's present rule.
  decide(rule, confirmation, now) {
    const c = confirmRule(rule.confirm);
    if (!c) return 'approve';
    const timed = c.afterMs !== undefined;
    const counted = c.afterRepeats !== undefined;
    const due =
      (timed && now - confirmation.openedMs >= Number(c.afterMs)) ||
      (counted && confirmation.repeats >= Number(c.afterRepeats)) ||
      (!timed && !counted && c.decline === true);
    if (!due) return 'wait';
    return c.decline === true ? 'decline' : 'approve';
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

  order(config, request) {
    const goto = 'market/createbuyorder/';
    const params = new URLSearchParams(request.body.toString('utf8'));
    const hashName = params.get('market_hash_name') || '';

    const front = outcomeOf(this.next('createSequence', config.createSequence || [], false));
    if (front) {
      const reply =
        this.plainReply(front.kind, goto, front) || this.failureReply(front.kind, front);
      if (reply) {
        this.event(request, 'scripted', { hash_name: hashName, kind: front.kind });
        return this.withDelay(reply, front, null);
      }
    }

    const cookies = parseCookies(request.cookie);
    const expired = this.sessionReply(config, cookies, goto);
    if (expired) return expired;
    const formSession = params.get('sessionid');
    const cookieSession =
      cookies.sessionid === undefined ? undefined : decodeCookie(cookies.sessionid);
    if (
      config.session === 'mismatch' ||
      (config.checkSessionId !== false && (!formSession || formSession !== cookieSession))
    ) {
      return jsonReply([]);
    }

    const priceTotal = positiveInteger(params.get('price_total'));
    const quantity = positiveInteger(params.get('quantity'));
    if (!hashName || priceTotal === null || quantity === null) {
      this.event(request, 'badForm', { hash_name: hashName });
      return jsonReply({ success: 2, message: messages.badForm });
    }
    const rule = this.ruleFor(config, hashName);
    const now = Date.now();
    const key = formKey(params);
    let confirmationId = null;

    if (params.has('confirmation')) {
      const id = params.get('confirmation');
      const conf = this.state.confirmations.find((c) => c.id === id);
      if (!conf || conf.form !== key) {
        this.event(request, 'confirmationMismatch', { confirmation_id: id, hash_name: hashName });
        return this.withDelay(jsonReply({ success: 2, message: messages.mismatch }), null, rule);
      }
      if (conf.status === 'declined') {
        return this.withDelay(this.declineReply(rule), null, rule);
      }
      if (conf.status === 'used') {
        this.event(request, 'confirmationReused', { confirmation_id: id, hash_name: hashName });
      } else {
        const decision = this.decide(rule, conf, now);
        conf.repeats++;
        if (decision === 'wait') {
          return this.withDelay(this.confirmationReply(id), null, rule);
        }
        if (decision === 'decline') {
          conf.status = 'declined';
          this.event(request, 'declined', { confirmation_id: id, hash_name: hashName });
          return this.withDelay(this.declineReply(rule), null, rule);
        }
        conf.status = 'used';
        this.event(request, 'approved', { confirmation_id: id, hash_name: hashName });
      }
      confirmationId = id;
    } else if (confirmRule(rule.confirm)) {
      const refused = this.refusal(config, request, hashName, rule);
      if (refused) return refused;
      const limit = config.tooManyPending === undefined ? 3 : config.tooManyPending;
      if (limit !== null && this.unapproved(config, now) >= Number(limit)) {
        this.event(request, 'tooMany', { hash_name: hashName });
        return this.withDelay(jsonReply({ success: 84, message: messages[84] }), null, rule);
      }
      const id = this.state.nextConfirmationId;
      this.state.nextConfirmationId = String(BigInt(id) + confirmationIdStep);
      this.state.confirmations.push({
        id,
        hash_name: hashName,
        form: key,
        openedMs: now,
        repeats: 0,
        status: 'pending',
      });
      this.event(request, 'confirmation', {
        confirmation_id: id,
        hash_name: hashName,
        price_total: priceTotal,
        quantity,
      });
      return this.withDelay(this.confirmationReply(id), null, rule);
    }

    // The order itself.
    const fields = { hashName, priceTotal, quantity, confirmationId, params };
    const refused = this.refusal(config, request, hashName, rule);
    if (refused) return refused;
    const results = rule.result === undefined ? 'accept' : rule.result;
    const outcome = outcomeOf(this.next('result:' + hashName, results, true)) || { kind: 'accept' };
    if (outcome.kind === 'accept') {
      const order = this.create(request, fields, outcome.kind, true);
      const reply = jsonReply({ success: 1, buy_orderid: order.buy_orderid });
      return this.withDelay(reply, outcome, rule);
    }
    const plain = outcome.kind === 'reply' ? null : this.plainReply(outcome.kind, goto, outcome);
    if (plain) {
      if (outcome.kind === '29' || outcome.kind === '25') {
        this.event(request, 'refused', { hash_name: hashName, success: Number(outcome.kind) });
      }
      if (outcome.kind === 'redirect') {
        this.event(request, 'redirected', {
          hash_name: hashName,
          status: plain.status,
          location: plain.headers[0][1],
        });
      }
      return this.withDelay(plain, outcome, rule);
    }
    const failure = this.failureReply(outcome.kind, outcome);
    if (!failure) {
      process.stderr.write('unknown market result ' + outcome.kind + '\n');
      return jsonReply({ success: 2, message: 'unknown result ' + outcome.kind }, 500);
    }
    const created =
      outcome.created !== undefined ? outcome.created === true : outcome.kind === 'drop';
    if (created && (uncertainKinds.has(outcome.kind) || /^5[0-9][0-9]$/.test(outcome.kind))) {
      this.create(request, fields, outcome.kind, false);
    }
    return this.withDelay(failure, outcome, rule);
  }

  // 29 for an item with an active order, 25 at the order limit; null when neither applies.
  refusal(config, request, hashName, rule) {
    let success = 0;
    if (this.activeOrders().some((o) => o.hash_name === hashName)) {
      success = 29;
    } else if (
      config.orderLimit !== undefined &&
      this.activeOrders().length >= Number(config.orderLimit)
    ) {
      success = 25;
    }
    if (!success) return null;
    this.event(request, 'refused', { hash_name: hashName, success });
    return this.withDelay(jsonReply({ success, message: messages[success] }), null, rule);
  }

  unapproved(config, now) {
    const window = config.tooManyWindowMs;
    let count = 0;
    for (const c of this.state.confirmations) {
      if (c.status !== 'pending') continue;
      if (window !== undefined && now - c.openedMs >= Number(window)) continue;
      if (this.decide(this.ruleFor(config, c.hash_name), c, now) === 'wait') count++;
    }
    return count;
  }

  confirmationReply(id) {
    return jsonReply(
      { need_confirmation: true, confirmation: { confirmation_id: id }, success: 22 },
      406
    );
  }

  declineReply(rule) {
    const c = confirmRule(rule.confirm);
    if (c && c.declineReply !== undefined) return jsonReply(c.declineReply);
    return jsonReply({ success: 2, message: messages.declined });
  }

  create(request, fields, kind, told) {
    const id = this.state.nextOrderId;
    this.state.nextOrderId = String(BigInt(id) + 1n);
    const order = {
      buy_orderid: id,
      hash_name: fields.hashName,
      price: Math.floor(fields.priceTotal / fields.quantity),
      price_total: fields.priceTotal,
      quantity: fields.quantity,
      quantity_remaining: fields.quantity,
      appid: Number(fields.params.get('appid')) || 730,
      currency: Number(fields.params.get('currency')) || 1,
      requestSeq: request.seq,
    };
    this.state.orders.push(order);
    this.event(request, 'created', {
      buy_orderid: id,
      hash_name: order.hash_name,
      price: order.price,
      price_total: order.price_total,
      quantity: order.quantity,
      confirmation_id: fields.confirmationId,
      kind,
      told,
    });
    return order;
  }

  // The front outcome of the sequence under `key`, as a reply; null when there is none.
  front(key, list, goto) {
    const front = outcomeOf(this.next(key, list || [], false));
    if (!front) return null;
    const reply = this.plainReply(front.kind, goto, front) || this.failureReply(front.kind, front);
    return reply ? this.withDelay(reply, front, null) : null;
  }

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
      const id = decodeCookie(parts[1] || '');
      const groups = config.groups || {};
      if (parts.length !== 2 || !hasOwn(groups, id)) return nm.notFound();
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
  }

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
  }
}

module.exports = { MarketModel };
