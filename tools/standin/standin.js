'use strict';
// A stand-in for the market's web site, for tests: HTTPS on 127.0.0.1 with ALPN h2 and http/1.1,
// replies scripted per test, every request recorded as one JSON line, and an optional plain HTTP
// proxy that opens CONNECT tunnels to 127.0.0.1 only.
//
// Arguments:
//   --cert FILE --key FILE   the server certificate chain and key (PEM)
//   --script FILE            the reply script (JSON, read anew for every request; see below)
//   --log FILE               the request log (JSON lines, appended)
//   --alpn LIST              protocols offered, comma-separated (default "h2,http/1.1")
//   --proxy                  also start the CONNECT proxy
//   --lifetime SECONDS       end by itself after this long (default 120)
//   --state FILE             the market model's state: read at start when the file exists,
//                            written after every request the model answers
// Prints one JSON line on standard output once listening: {"port":N,"proxyPort":M}.
//
// The script: {"sequence":[reply...], "paths":{"/path":reply or [reply...]}, "default":reply,
// "market":{...}}.
// A request whose path (without query) is in "paths" takes the next reply of that entry (the last
// one repeats); else, with "market" present, the market model answers its own requests (below);
// the wallet's two pages (GET /market/userbillinginfo and /market/) it answers in any case, with
// "market" or {"requireLogin":false}; else the n-th request (counting every request the stand-in
// received but those for the wallet) takes sequence[n] (the last one repeats); else "default";
// else 200 with "{}". A reply: {"status":200,
// "headers":[[name,value]...], "body":"text", "bodyBase64":"...", "gzip":false,
// "setCookie":["a=b; Path=/"], "delayMs":0, "drop":false, "partial":"text"}. "drop" closes the
// connection without a reply; "partial" with "drop" sends the status line, a Content-Length larger
// than the part, the part, then closes. A redirect is a reply with a 3xx status and a Location
// header (or the market model's "redirect" outcome, below).
//
// "goaway": {"afterRequests": n, "processed": false} in the script ends each HTTP/2 connection at
// its n-th request with a GOAWAY frame, as servers do that limit the requests per connection or
// guard against floods. "processed": false names the stream before that request as the last one
// processed: the request is left unanswered and unhandled (a client sends it again on a new
// connection). "processed": true lets the request be handled (the model may create the order),
// then names it as the last one processed and closes the connection without its reply (the
// outcome is unclear to the client). Either is logged as the event line {"event":"goaway",
// "requestSeq","streamId","lastStreamId","processed","connection"}; an unprocessed request is
// logged as that event only, not as a request. HTTP/1.1 connections are left alone. The HTTP/2
// library names a processed stream when given none, so "processed": false needs an
// "afterRequests" of 2 or more.
// Every HTTP/2 stream the client resets (RST_STREAM) while the stand-in still had it open is
// logged as {"event":"clientReset","connection","streamId","code"}.
//
// Every request is logged as {"seq","connection","alpn","httpVersion","method","url","rawHeaders",
// "body" (base64),"requestLine" (HTTP/1.1),"timeMs"}; the market model adds event lines
// {"event":NAME,"requestSeq":seq of the request,...,"timeMs"} after the request's line:
//   "created"    an order exists now: buy_orderid (string), hash_name, price (cents per unit,
//                price_total / quantity rounded down), price_total, quantity, confirmation_id
//                (string or null), kind (the result that created it: "accept", "8", "drop", ...),
//                told (true when the reply was {"success":1,"buy_orderid":...})
//   "confirmation" a confirmation was opened: confirmation_id, hash_name, price_total, quantity
//   "approved" / "declined"  a repeat found its confirmation approved / declined: confirmation_id,
//                hash_name
//   "confirmationMismatch" a repeat named an unknown confirmation or changed the form
//   "confirmationReused"   a repeat named a confirmation that was already used
//   "tooMany"    the 84 reply; "refused" a 29 or 25 reply (success); "badForm"; "scripted" a
//                createSequence entry answered (kind)
//
// The market model, "market":{...} (every field optional):
//   "requireLogin": true     no steamLoginSecure cookie = expired session (a 302 redirect)
//   "checkSessionId": true   the form's sessionid must equal the sessionid cookie, else the reply
//                            is the body [] (HTTP 400; "mismatchStatus": n for another status)
//   "session": "ok"          "expired" (302 to https://steamcommunity.com/login/home/?goto=...),
//                            "expiredPage" (200 HTML page with "g_steamID = false;") or "mismatch"
//                            ([]) for every order; the first two for the listings as well
//   "tooManyPending": 3      open unapproved confirmations at which a new one is refused with
//                            {"success":84,...}; null for no limit
//   "tooManyWindowMs": n     only confirmations opened within the last n ms count (default all)
//   "orderLimit": n          active orders at which a new order gets {"success":25,...}
//   "delayMs": n             delay of every model reply that has none of its own
//   "default": rule, "rules": [{"contains":"Case", ...rule}], "items": {"hash name": rule}
//                            an item's rule is "default", overridden by the fields of the first
//                            of "rules" whose "contains" is part of its name, overridden by
//                            "items"[name]
//   "orders": [{"buy_orderid":"...","hash_name":"...","price":29,"quantity":2,
//               "quantity_remaining":2,"cancelled":false,"appid":730,"currency":1}]
//                            orders the account has: added once by id, their named fields set
//                            again on every request (quantity_remaining 0 or cancelled: inactive)
//   "createSequence": [outcome or null...]  the n-th POST /market/createbuyorder/ takes entry n
//                            before anything else (null or "accept": the model goes on); used once
//   "listingsSequence": [outcome or null...]  the same for GET /market/mylistings/
//   "listingsResult": outcome  every listings request past the sequence and the session answers so
//   "listingsNesting": n     the listing's "assets" (before its "buy_orders") is n arrays nested
//                            one in another
//   "reset": any             when this value differs from the one seen before, the state starts
//                            anew (then "orders" apply; ids are never handed out twice)
// The state (orders, confirmations, ids, the positions in sequences and result lists) stays while
// the script is rewritten. A sequence or result list starts from its beginning when its text
// changes.
//
// A rule: {"confirm": confirm, "result": outcome or [outcome...], "delayMs": n}.
//   confirm: false/absent  no confirmation needed; true = {"afterRepeats":0};
//     {"afterMs": n}       approved n ms after the first request;
//     {"afterRepeats": n}  the first n repeats still wait, the next one is approved;
//     either given: whichever comes first; neither: never approved;
//     "decline": true      declined instead when the approval would come (at once without
//                          afterMs/afterRepeats); "declineReply": {...} the body then
//                          (default {"success":2,"message":...}).
//   A first request (no "confirmation" field) for an item that needs confirmation gets 29 for an
//   item with an active order, 25 at "orderLimit", 84 at "tooManyPending"; else it opens a new
//   confirmation with a fresh id (20 digits, above 2^63) and answers HTTP 406
//   {"need_confirmation":true,"confirmation":{"confirmation_id":"ID"},"success":22}. A repeat is
//   the same form plus confirmation=ID: before approval the same 406; once declined
//   {"success":2,...}; once approved the order step below. An unknown ID or a changed form:
//   {"success":2,...}.
//   The order step: an active order for the item gives 29; "orderLimit" reached gives 25; else
//   the item's next "result" (a list repeats its last; default "accept") decides.
// An outcome: a kind, or {"result": kind, "created": bool, "delayMs": n}, or
//   {"reply": reply as above, "created": bool}. Kinds:
//   "accept"  the order is created: {"success":1,"buy_orderid":"ID"}
//   29, 25, 84  {"success":N,"message":...}, nothing created
//   8, 107, 16  {"success":N,"message":...}; created only with "created": true
//   500..599  that HTTP status with an HTML page; created only with "created": true
//   "drop"    the connection closes without a reply; created unless "created": false
//   "rateLimited" HTTP 429 without Retry-After; "sessionExpired" 302 to the login page;
//   "sessionExpiredPage" 200 page with "g_steamID = false;"; "sessionMismatch" [];
//   {"result":"redirect","status":307,"location":"URL"}  a redirect (default status 302) with
//   that Location and an empty body, nothing created ("redirected" event: status, location)
// In createSequence, listingsSequence and listingsResult nothing is ever created. The state
// changes when the request arrives; "delayMs" delays only the reply (a client killed meanwhile
// does not know the outcome).
// GET /market/mylistings/?norender=1 answers {"success":true,...,"buy_orders":[{"appid":730,
// "hash_name":...,"wallet_currency":1,"price":"29","quantity":"2","quantity_remaining":"2",
// "buy_orderid":"...","description":{...}}]} with the active orders, oldest first; without
// norender=1 an HTML page. GET /login/home/ is the login page with "g_steamID = false;".
// The group listing pages, the query API of the account's buy orders, the wallet and the single-
// page site's shell are described at the top of newmarket.js; cancelling orders and their state
// ("cancelApi": false turns the query API's cancel off) at the top of cancel.js.

const fs = require('fs');
const http = require('http');
const http2 = require('http2');
const net = require('net');
const zlib = require('zlib');
const { MarketModel } = require('./market');
const nm = require('./newmarket');

function parseArgs(argv) {
  const opts = { alpn: 'h2,http/1.1', lifetime: 120, proxy: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--proxy') {
      opts.proxy = true;
    } else if (a.startsWith('--') && i + 1 < argv.length) {
      opts[a.slice(2)] = argv[++i];
    } else {
      throw new Error('unknown argument ' + a);
    }
  }
  for (const need of ['cert', 'key', 'script', 'log']) {
    if (!opts[need]) throw new Error('missing --' + need);
  }
  return opts;
}

const opts = parseArgs(process.argv.slice(2));
let requestCount = 0;
let walletReads = 0; // the requests for the wallet the model answered
let connectionCount = 0;
const pathCounts = new Map();
const connIds = new WeakMap();
const market = new MarketModel(opts.state, record);

function record(entry) {
  entry.timeMs = Date.now();
  fs.appendFileSync(opts.log, JSON.stringify(entry) + '\n');
}

function readScript() {
  try {
    return JSON.parse(fs.readFileSync(opts.script, 'utf8'));
  } catch (e) {
    return {};
  }
}

function pick(list, n) {
  if (!Array.isArray(list)) return list;
  if (list.length === 0) return undefined;
  return list[Math.min(n, list.length - 1)];
}

function chooseReply(seq, path, script) {
  if (script.paths && Object.prototype.hasOwnProperty.call(script.paths, path)) {
    const n = pathCounts.get(path) || 0;
    pathCounts.set(path, n + 1);
    const r = pick(script.paths[path], n);
    if (r) return r;
  }
  if (Array.isArray(script.sequence) && script.sequence.length > 0) {
    return pick(script.sequence, seq);
  }
  return script.default || { status: 200, body: '{}' };
}

function bodyOf(reply) {
  if (reply.bodyBase64 !== undefined) return Buffer.from(reply.bodyBase64, 'base64');
  return Buffer.from(reply.body || '', 'utf8');
}

// The connection a request came on: the HTTP/2 session, or the TLS socket of HTTP/1.1. An
// HTTP/2 stream whose session has gone (closed by a GOAWAY, or by the client) has none.
function connectionOf(req) {
  if (req.httpVersionMajor !== 2) return req.socket;
  return (req.stream && req.stream.session) || null;
}

function sendReply(req, res, reply) {
  const rawSocket = connectionOf(req);
  if (!rawSocket || rawSocket.destroyed || (req.stream && req.stream.destroyed)) {
    return;  // the connection is gone: nothing can be sent
  }
  if (reply.drop && reply.partial === undefined) {
    rawSocket.destroy();
    return;
  }
  const headers = [];
  for (const [name, value] of reply.headers || []) headers.push([name, value]);
  for (const c of reply.setCookie || []) headers.push(['set-cookie', c]);
  let body = bodyOf(reply);
  if (reply.gzip) {
    body = zlib.gzipSync(body);
    headers.push(['content-encoding', 'gzip']);
  }
  const status = reply.status || 200;
  const grouped = {};
  for (const [name, value] of headers) {
    const key = name.toLowerCase();
    if (key === 'set-cookie') {
      (grouped[key] = grouped[key] || []).push(value);
    } else {
      grouped[key] = value;
    }
  }
  if (reply.drop) {
    const part = Buffer.from(reply.partial, 'utf8');
    grouped['content-length'] = String(part.length + 1000);
    res.writeHead(status, grouped);
    res.write(part);
    setTimeout(() => rawSocket.destroy(), 100);
    return;
  }
  grouped['content-length'] = String(body.length);
  if (req.httpVersionMajor === 2) {
    // The headers, then the body in DATA frames whose last one carries END_STREAM, as servers
    // frame a reply. (The compatibility layer's writeHead and end send END_STREAM in an empty
    // DATA frame of its own, after the body: a client done at Content-Length then still has the
    // stream open and resets it, and the session's guard against floods of resets ends the
    // connection after about a thousand requests.)
    req.stream.respond(Object.assign({ ':status': status }, grouped));
    req.stream.end(body);
    return;
  }
  res.writeHead(status, grouped);
  res.end(body);
}

// What the script's "goaway" asks of this request: null, or {processed, lastStreamId}.
function goawayFor(req, script) {
  const rule = script.goaway;
  const session = connectionOf(req);
  if (req.httpVersionMajor !== 2 || !rule || !session || !(Number(rule.afterRequests) > 0)) {
    return null;
  }
  session.standinRequests = (session.standinRequests || 0) + 1;
  if (session.standinRequests !== Number(rule.afterRequests)) return null;
  const processed = rule.processed === true;
  const streamId = req.stream.id;
  return { processed, streamId, lastStreamId: processed ? streamId : Math.max(streamId - 2, 0) };
}

// Sends the GOAWAY and then closes the connection, leaving the request without a reply.
function sendGoaway(req, goaway, seq) {
  const session = connectionOf(req);
  record({
    event: 'goaway',
    requestSeq: seq,
    streamId: goaway.streamId,
    lastStreamId: goaway.lastStreamId,
    processed: goaway.processed,
    connection: connIds.get(session) || 0,
  });
  if (!session || session.destroyed) return;
  try {
    session.goaway(http2.constants.NGHTTP2_NO_ERROR, goaway.lastStreamId);
  } catch (e) {
    process.stderr.write('goaway failed: ' + e.message + '\n');
  }
  // Time for the frame to go out before the connection closes.
  setTimeout(() => {
    if (!session.destroyed) session.destroy();
  }, 50);
}

function onRequest(req, res) {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  // A stream reset or a connection gone while the request is read or answered ends that request
  // only.
  req.on('error', () => {});
  res.on('error', () => {});
  req.on('end', () => {
    const seq = requestCount++;
    const h2 = req.httpVersionMajor === 2;
    const connection = connectionOf(req);
    const script = readScript();
    const goaway = goawayFor(req, script);
    if (goaway && !goaway.processed) {
      sendGoaway(req, goaway, seq);
      return;
    }
    const entry = {
      seq,
      connection: connIds.get(connection) || 0,
      alpn: h2 ? (connection && connection.alpnProtocol) || 'h2' : req.socket.alpnProtocol || false,
      httpVersion: req.httpVersion,
      method: req.method,
      url: req.url,
      rawHeaders: [],
      body: Buffer.concat(chunks).toString('base64'),
    };
    for (let i = 0; i + 1 < req.rawHeaders.length; i += 2) {
      entry.rawHeaders.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
    }
    if (req.httpVersionMajor !== 2) {
      entry.requestLine = `${req.method} ${req.url} HTTP/${req.httpVersion}`;
    }
    record(entry);
    const path = req.url.split('?')[0];
    let reply;
    const scripted = script.paths && Object.prototype.hasOwnProperty.call(script.paths, path);
    // The wallet is read at the start of every run that orders: the model answers it even for a
    // script without "market" (as a session it does not check), and "sequence" does not count it.
    const wallet = !scripted && nm.isWalletPath(req.method, path);
    if (wallet) walletReads++;
    if (!scripted && (script.market || wallet) && market.handles(req.method, path)) {
      const query = req.url.slice(path.length);
      try {
        reply = market.handle(script.market || { requireLogin: false }, {
          seq,
          method: req.method,
          path,
          search: query,
          query: new URLSearchParams(query),
          cookie: req.headers.cookie,
          headers: req.headers,
          body: Buffer.concat(chunks),
        });
      } catch (e) {
        process.stderr.write('market model failed: ' + e.stack + '\n');
        reply = { status: 500, body: 'market model failed' };
      }
    } else {
      reply = chooseReply(seq - walletReads, path, script);
    }
    if (goaway) {
      sendGoaway(req, goaway, seq);  // handled, but its reply never goes out
      return;
    }
    const go = () => {
      try {
        sendReply(req, res, reply);
      } catch (e) {
        process.stderr.write('reply failed: ' + e.stack + '\n');
      }
    };
    if (reply.delayMs) setTimeout(go, reply.delayMs);
    else go();
  });
}

const offered = opts.alpn.split(',');
const tlsOptions = { cert: fs.readFileSync(opts.cert), key: fs.readFileSync(opts.key) };
// The HTTP/2 server always offers h2; without it in the list an HTTPS/1.1 server stands in.
const server = offered.includes('h2')
  ? http2.createSecureServer(
      Object.assign({ allowHTTP1: offered.includes('http/1.1') }, tlsOptions),
      onRequest
    )
  : require('https').createServer(
      Object.assign({ ALPNProtocols: ['http/1.1'] }, tlsOptions),
      onRequest
    );
server.on('secureConnection', (socket) => {
  if (socket.alpnProtocol !== 'h2') connIds.set(socket, ++connectionCount);
});
server.on('session', (session) => {
  const id = ++connectionCount;
  connIds.set(session, id);
  // A session that fails (a client gone mid-frame, a flood guard) ends alone.
  session.on('error', (e) => {
    record({ event: 'sessionError', connection: id, message: String(e && e.message) });
  });
  session.on('frameError', (type, code, streamId) => {
    record({ event: 'frameError', connection: id, type, code, streamId });
  });
  session.on('stream', (stream) => {
    stream.on('error', () => {});
    stream.on('close', () => {
      // A reset the client sent while the stand-in still had the stream open.
      const code = stream.rstCode;
      if (code !== undefined && code !== http2.constants.NGHTTP2_NO_ERROR && !session.destroyed &&
          !session.closed) {
        record({ event: 'clientReset', connection: id, streamId: stream.id, code });
      }
    });
  });
});
server.on('sessionError', () => {});

let proxyPort = 0;
function startProxy(done) {
  const proxy = http.createServer((req, res) => {
    record({ proxy: true, method: req.method, url: req.url, rawHeaders: req.rawHeaders });
    res.writeHead(405);
    res.end();
  });
  proxy.on('connect', (req, clientSocket, head) => {
    const entry = { proxy: true, method: req.method, url: req.url, rawHeaders: [] };
    for (let i = 0; i + 1 < req.rawHeaders.length; i += 2) {
      entry.rawHeaders.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
    }
    record(entry);
    const m = /^(.*):(\d+)$/.exec(req.url);
    if (!m || (m[1] !== '127.0.0.1' && m[1] !== 'localhost')) {
      clientSocket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
      return;
    }
    const upstream = net.connect(Number(m[2]), '127.0.0.1', () => {
      clientSocket.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head && head.length) upstream.write(head);
      upstream.pipe(clientSocket);
      clientSocket.pipe(upstream);
    });
    upstream.on('error', () => clientSocket.destroy());
    clientSocket.on('error', () => upstream.destroy());
  });
  proxy.listen(0, '127.0.0.1', () => {
    proxyPort = proxy.address().port;
    done();
  });
}

server.listen(0, '127.0.0.1', () => {
  const announce = () => {
    process.stdout.write(JSON.stringify({ port: server.address().port, proxyPort }) + '\n');
  };
  if (opts.proxy) startProxy(announce);
  else announce();
});

setTimeout(() => process.exit(0), Number(opts.lifetime) * 1000);
process.on('SIGTERM', () => process.exit(0));
