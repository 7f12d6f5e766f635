'use strict';
// The stand-in's buy orders (a part of the market model, market.js): POST
// /market/createbuyorder/ checked against the session and the form, the confirmations in the
// mobile app it waits for, the refusals (an active order for the item, the order limit, too many
// orders waiting for approval), and the orders it creates.

const { messages, jsonReply, parseCookies, decodeCookie, outcomeOf } = require('./replies');

// Confirmation ids step by a large odd number so that they do not look consecutive.
const confirmationIdStep = 7919000003n;

// Kinds that may create the order although the reply does not say so.
const uncertainKinds = new Set(['8', '107', '16', 'drop', 'reply']);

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

// What a confirmation rule says: null when none is needed, else {afterMs, afterRepeats, decline}.
function confirmRule(confirm) {
  if (confirm === undefined || confirm === null || confirm === false) return null;
  if (confirm === true) return { afterRepeats: 0 };
  return confirm;
}

// Methods of MarketModel (market.js adds them to its class).
const methods = {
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
  },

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
      // As the market answers in 2027: the body [] with HTTP 400 ("mismatchStatus" to change it).
      return jsonReply([], config.mismatchStatus === undefined ? 400 : Number(config.mismatchStatus));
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
  },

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
  },

  unapproved(config, now) {
    const window = config.tooManyWindowMs;
    let count = 0;
    for (const c of this.state.confirmations) {
      if (c.status !== 'pending') continue;
      if (window !== undefined && now - c.openedMs >= Number(window)) continue;
      if (this.decide(this.ruleFor(config, c.hash_name), c, now) === 'wait') count++;
    }
    return count;
  },

  confirmationReply(id) {
    return jsonReply(
      { need_confirmation: true, confirmation: { confirmation_id: id }, success: 22 },
      406
    );
  },

  declineReply(rule) {
    const c = confirmRule(rule.confirm);
    if (c && c.declineReply !== undefined) return jsonReply(c.declineReply);
    return jsonReply({ success: 2, message: messages.declined });
  },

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
  },

};

module.exports = { methods };
