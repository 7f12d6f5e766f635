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
// Prints one JSON line on standard output once listening: {"port":N,"proxyPort":M}.
//
// The script: {"sequence":[reply...], "paths":{"/path":reply or [reply...]}, "default":reply}.
// A request whose path (without query) is in "paths" takes the next reply of that entry (the last
// one repeats); else the n-th request takes sequence[n] (the last one repeats); else "default";
// else 200 with "{}". A reply: {"status":200, "headers":[[name,value]...], "body":"text",
// "bodyBase64":"...", "gzip":false, "setCookie":["a=b; Path=/"], "delayMs":0, "drop":false,
// "partial":"text"}. "drop" closes the connection without a reply; "partial" with "drop" sends
// the status line, a Content-Length larger than the part, the part, then closes.

const fs = require('fs');
const http = require('http');
const http2 = require('http2');
const net = require('net');
const zlib = require('zlib');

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
let connectionCount = 0;
const pathCounts = new Map();
const connIds = new WeakMap();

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

function chooseReply(seq, path) {
  const script = readScript();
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

// The connection a request came on: the HTTP/2 session, or the TLS socket of HTTP/1.1.
function connectionOf(req) {
  return req.httpVersionMajor === 2 ? req.stream.session : req.socket;
}

function sendReply(req, res, reply) {
  const h2 = req.httpVersionMajor === 2;
  const rawSocket = h2 ? req.stream.session : req.socket;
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
  res.writeHead(status, grouped);
  res.end(body);
}

function onRequest(req, res) {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const seq = requestCount++;
    const h2 = req.httpVersionMajor === 2;
    const entry = {
      seq,
      connection: connIds.get(connectionOf(req)) || 0,
      alpn: h2 ? req.stream.session.alpnProtocol : req.socket.alpnProtocol || false,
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
    const reply = chooseReply(seq, path);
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
  connIds.set(session, ++connectionCount);
});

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
