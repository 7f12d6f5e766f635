'use strict';
// The replies the stand-in's market model (market.js) and its parts (orders.js, listings.js)
// share: JSON and HTML replies, the login page and the redirect to it, the market's messages,
// the request's cookies, and the outcome entries a script names.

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

function hasOwn(object, name) {
  return object !== null && typeof object === 'object' &&
    Object.prototype.hasOwnProperty.call(object, name);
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

module.exports = {
  messages, hasOwn, jsonReply, htmlReply, loginPage, redirectToLogin, parseCookies, decodeCookie,
  outcomeOf,
};
