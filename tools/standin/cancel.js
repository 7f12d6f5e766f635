'use strict';
// The stand-in's cancelling of buy orders and their state, beside the market model (market.js):
//   POST /market/actions with "x-valve-request-type: mutationAction", a JSON content type and the
//     body {"m":"CancelBuyOrder","mp":["ID"]}: {"data":1} when the cancel was taken, {"data":29}
//     when the order is no longer active (filled or cancelled before), {"data":8} for an unknown
//     id; 404 with "cancelApi": false (then the client uses the form); 400 for a wrong header or
//     body.
//   POST /market/cancelbuyorder/ with sessionid (the cookie's) and buy_orderid: {"success":1},
//     {"success":40} while a "cancelPending" cancel is under way, {"success":29} when the order is
//     no longer active, {"success":8} for an unknown id, [] for a wrong sessionid; 404 with
//     "cancelForm": false (then the client uses the mutation).
//   GET /market/getbuyorderstatus/?sessionid=..&buy_orderid=..: {"success":1,"active":0|1,
//     "purchased":n,"quantity":"q","quantity_remaining":"r","purchases":[]}; {"success":8} for an
//     unknown id.
// An item's rule (market.js) may carry:
//   "fillBeforeCancel": n  n more of the order are bought just before a cancel arrives (the fill
//                          that races the cancel; as many as remain fills it: the cancel finds it
//                          inactive)
//   "cancelStays": true    a cancel is taken ({"data":1} / {"success":1}) but the order stays
//                          active: the cancel is never confirmed
//   "cancelPending": n     the form answers 40 and the order reads active for n more status looks
//                          before it goes (the mutation answers 1 and the same looks follow)
//   "statusResult": outcome  every status look answers so (market.js outcomes: 500, "drop", ...)
//   "statusClaims": {..}   every status look of an order the model reads inactive says these
//                          members instead of its own ("quantity", "quantity_remaining", ...): a
//                          status that contradicts the account's list
// Events: "cancelRequested" {buy_orderid, hash_name, via: "action"|"form", answer}, "cancelled"
// {buy_orderid, hash_name, bought} when the order goes, "filled" {buy_orderid, bought} for a fill
// before a cancel, "statusLooked" {buy_orderid, active, bought}.

const actionsPath = '/market/actions';
const formPath = '/market/cancelbuyorder/';
const statusPath = '/market/getbuyorderstatus/';

function handlesCancel(method, path) {
  return (method === 'POST' && (path === actionsPath || path === formPath)) ||
    (method === 'GET' && path === statusPath);
}

function json(object, status) {
  return {
    status: status || 200,
    headers: [['Content-Type', 'application/json; charset=utf-8']],
    body: JSON.stringify(object),
  };
}

function active(order) {
  return !order.cancelled && Number(order.quantity_remaining) > 0;
}

function bought(order) {
  return Number(order.quantity) - Number(order.quantity_remaining);
}

class Cancels {
  // model: the MarketModel whose state, rules and events these share.
  constructor(model) {
    this.model = model;
  }

  handle(config, request, cookies) {
    if (request.path === statusPath) return this.status(config, request);
    if (request.path === actionsPath) return this.action(config, request);
    return this.form(config, request, cookies);
  }

  find(id) {
    return this.model.state.orders.find((o) => o.buy_orderid === String(id));
  }

  // The cancel of `order` arriving: the racing fill first, then the cancel as the rule has it.
  // 1 taken, 29 no longer active.
  cancel(config, request, order, via) {
    const rule = this.model.ruleFor(config, order.hash_name);
    if (rule.fillBeforeCancel && active(order)) {
      const fill = Math.min(Number(rule.fillBeforeCancel), Number(order.quantity_remaining));
      order.quantity_remaining = Number(order.quantity_remaining) - fill;
      order.filledByModel = true;
      this.model.event(request, 'filled', { buy_orderid: order.buy_orderid, bought: bought(order) });
    }
    if (!active(order)) {
      this.model.event(request, 'cancelRequested',
        { buy_orderid: order.buy_orderid, hash_name: order.hash_name, via, answer: 29 });
      return 29;
    }
    const pending = Number(rule.cancelPending || 0);
    this.model.event(request, 'cancelRequested',
      { buy_orderid: order.buy_orderid, hash_name: order.hash_name, via, answer: 1 });
    if (rule.cancelStays) return 1;
    if (pending > 0) {
      order.cancelLooksLeft = pending;
      return 1;
    }
    this.end(request, order);
    return 1;
  }

  end(request, order) {
    order.cancelled = true;
    delete order.cancelLooksLeft;
    this.model.event(request, 'cancelled',
      { buy_orderid: order.buy_orderid, hash_name: order.hash_name, bought: bought(order) });
  }

  action(config, request) {
    if (config.cancelApi === false) {
      return { status: 404, headers: [['Content-Type', 'text/html']], body: 'Not Found\n' };
    }
    const headers = request.headers || {};
    let body = null;
    try {
      body = JSON.parse(request.body.toString('utf8'));
    } catch (e) {
      body = null;
    }
    if (headers['x-valve-request-type'] !== 'mutationAction' ||
      !/^application\/json/.test(headers['content-type'] || '') || !body ||
      body.m !== 'CancelBuyOrder' || !Array.isArray(body.mp) || body.mp.length !== 1) {
      return json({ error: 'bad request' }, 400);
    }
    const order = this.find(body.mp[0]);
    if (!order) return json({ data: 8 });
    const answer = this.cancel(config, request, order, 'action');
    return json({ data: answer });
  }

  form(config, request, cookies) {
    if (config.cancelForm === false) {
      return { status: 404, headers: [['Content-Type', 'text/html']], body: 'Not Found\n' };
    }
    const params = new URLSearchParams(request.body.toString('utf8'));
    const session = cookies.sessionid === undefined ? undefined : decodeURIComponent(cookies.sessionid);
    if (!params.get('sessionid') || params.get('sessionid') !== session) return json([]);
    const order = this.find(params.get('buy_orderid'));
    if (!order) return json({ success: 8 });
    const answer = this.cancel(config, request, order, 'form');
    if (answer === 1 && order.cancelLooksLeft > 0) return json({ success: 40 });
    return json({ success: answer });
  }

  status(config, request) {
    const order = this.find(request.query.get('buy_orderid'));
    if (!order) return json({ success: 8 });
    const rule = this.model.ruleFor(config, order.hash_name);
    if (rule.statusResult !== undefined) {
      const fixed = this.model.outcomeReply(rule.statusResult);
      if (fixed) return fixed;
    }
    if (order.cancelLooksLeft !== undefined && order.cancelLooksLeft-- <= 0) {
      this.end(request, order);
    }
    const isActive = active(order);
    this.model.event(request, 'statusLooked',
      { buy_orderid: order.buy_orderid, active: isActive, bought: bought(order) });
    const claims = !isActive && rule.statusClaims ? rule.statusClaims : {};
    return json(Object.assign({
      success: 1,
      active: isActive ? 1 : 0,
      purchased: bought(order),
      quantity: String(order.quantity),
      quantity_remaining: String(order.quantity_remaining),
      purchases: [],
    }, claims));
  }
}

module.exports = { Cancels, handlesCancel };
