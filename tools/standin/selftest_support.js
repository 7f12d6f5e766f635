'use strict';
// What the stand-in's self-test cases share (selftest.js runs them): the test CA, one stand-in
// process with its own script and log, the tool's order form, the checks of the market's replies
// and the list of cases.

const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const http2 = require('http2');
const https = require('https');
const os = require('os');
const path = require('path');

const standinJs = path.join(__dirname, 'standin.js');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'standin-selftest-'));
const children = [];

const goodCookies = 'sessionid=abc123; steamLoginSecure=7656%7C%7Ctoken';
const redline = 'AK-47 | Redline (Field-Tested)';
const fracture = 'Fracture Case';
const message29 =
  'You already have an active buy order for this item. You will need to either cancel that ' +
  'order, or wait for it to be fulfilled before you can place a new order.';
const message8 =
  'Sorry! We had trouble hearing back from the Steam servers about your order. Double check ' +
  'whether or not your order has actually been created or not. If it has not, please try ' +
  'again later.';
const message84 =
  'You have tried too many purchases without confirmation. Please wait a few minutes before ' +
  'trying again.';

function makeCertificates() {
  fs.writeFileSync(
    path.join(dir, 'leaf.ext'),
    'subjectAltName=DNS:steamcommunity.com,DNS:localhost,IP:127.0.0.1\n' +
      'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n'
  );
  const run = (args) => childProcess.execFileSync('openssl', args, { cwd: dir, stdio: 'pipe' });
  run(['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Self-test CA']);
  run(['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout',
    'leaf.key', '-out', 'leaf.csr', '-subj', '/CN=steamcommunity.com']);
  run(['x509', '-req', '-in', 'leaf.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key',
    '-CAcreateserial', '-out', 'leaf.pem', '-days', '2', '-extfile', 'leaf.ext']);
}

// One stand-in process with its own script and log; `state` names the state file.
class Market {
  constructor(name, state) {
    this.script = path.join(dir, name + '-script.json');
    this.log = path.join(dir, name + '-log.jsonl');
    this.state = state;
    fs.writeFileSync(this.script, '{}');
    fs.writeFileSync(this.log, '');
  }

  start() {
    const args = [standinJs, '--cert', path.join(dir, 'leaf.pem'), '--key',
      path.join(dir, 'leaf.key'), '--script', this.script, '--log', this.log, '--lifetime', '100'];
    if (this.state) args.push('--state', this.state);
    this.child = childProcess.spawn(process.execPath, args, {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    children.push(this.child);
    return new Promise((resolve, reject) => {
      let out = '';
      const timer = setTimeout(() => reject(new Error('the stand-in did not start')), 20000);
      this.child.stdout.on('data', (d) => {
        out += d;
        if (out.includes('\n')) {
          clearTimeout(timer);
          this.port = JSON.parse(out).port;
          resolve();
        }
      });
      this.child.on('exit', () => reject(new Error('the stand-in ended early')));
    });
  }

  stop() {
    return new Promise((resolve) => {
      if (!this.child || this.child.exitCode !== null || this.child.signalCode !== null) {
        return resolve();
      }
      this.child.on('exit', () => resolve());
      this.child.kill('SIGTERM');
    });
  }

  setScript(object) {
    const text = typeof object === 'string' ? object : JSON.stringify(object);
    fs.writeFileSync(this.script + '.new', text);
    fs.renameSync(this.script + '.new', this.script);
  }

  // The log's lines since the last mark().
  lines() {
    const all = fs.readFileSync(this.log, 'utf8').split('\n').filter((l) => l);
    return all.slice(this.marked || 0).map((l) => JSON.parse(l));
  }

  mark() {
    this.marked = 0;
    this.marked = this.lines().length;
  }

  requests() {
    return this.lines().filter((l) => l.event === undefined);
  }

  events(name) {
    return this.lines().filter((l) => l.event !== undefined && (!name || l.event === name));
  }

  // An HTTP/1.1 request; resolves to {status, headers, body} or {error}.
  request(method, url, { body, cookie = goodCookies, extra = {} } = {}) {
    return new Promise((resolve) => {
      const headers = { Host: 'steamcommunity.com' };
      if (cookie) headers.Cookie = cookie;
      if (body !== undefined) {
        headers['Content-Type'] = 'application/x-www-form-urlencoded; charset=UTF-8';
        headers['Content-Length'] = Buffer.byteLength(body);
      }
      Object.assign(headers, extra);
      const req = https.request(
        { host: '127.0.0.1', port: this.port, method, path: url, headers, agent: false,
          ca: fs.readFileSync(path.join(dir, 'ca.pem')), servername: 'steamcommunity.com' },
        (res) => {
          const chunks = [];
          res.on('data', (c) => chunks.push(c));
          res.on('end', () =>
            resolve({ status: res.statusCode, headers: res.headers,
              body: Buffer.concat(chunks).toString('utf8') }));
          res.on('error', (e) => resolve({ error: e.message }));
        }
      );
      req.setTimeout(20000, () => req.destroy(new Error('timed out')));
      req.on('error', (e) => resolve({ error: e.message }));
      if (body !== undefined) req.write(body);
      req.end();
    });
  }

  order(fields, options) {
    const body = form(fields);
    return this.request('POST', '/market/createbuyorder/', Object.assign({ body }, options));
  }

  listings(options) {
    return this.request('GET', '/market/mylistings/?norender=1', options);
  }

  // The query API's cancel of `id`; `extra` headers replace the tool's.
  cancelAction(id, extra) {
    return this.request('POST', '/market/actions', {
      body: JSON.stringify({ m: 'CancelBuyOrder', mp: [id] }),
      extra: Object.assign({ 'x-valve-request-type': 'mutationAction',
        'Content-Type': 'application/json; charset=utf-8' }, extra || {}),
    });
  }

  cancelForm(id, sessionid = 'abc123') {
    return this.request('POST', '/market/cancelbuyorder/',
      { body: new URLSearchParams({ sessionid, buy_orderid: id }).toString() });
  }

  orderStatus(id) {
    return this.request('GET', '/market/getbuyorderstatus/?sessionid=abc123&buy_orderid=' + id);
  }
}

// The tool's order form for `hashName`, with `extra` fields added or replaced.
function form(fields) {
  const f = Object.assign(
    {
      appid: '730', billing_address: '', billing_address_two: '', billing_city: '',
      billing_country: 'US', billing_postal_code: '', billing_state: '', currency: '1',
      first_name: '', last_name: '', market_hash_name: redline, price_total: '58', quantity: '2',
      save_my_address: '1', sessionid: 'abc123',
    },
    fields
  );
  return new URLSearchParams(Object.entries(f)).toString();
}

function json(reply) {
  assert.ok(!reply.error, 'request failed: ' + reply.error);
  return JSON.parse(reply.body);
}

function expectAccepted(reply) {
  assert.strictEqual(reply.status, 200, reply.body);
  const body = json(reply);
  assert.strictEqual(body.success, 1, reply.body);
  assert.match(body.buy_orderid, /^[0-9]+$/);
  assert.strictEqual(reply.body, `{"success":1,"buy_orderid":"${body.buy_orderid}"}`);
  return body.buy_orderid;
}

function expectConfirmation(reply) {
  assert.strictEqual(reply.status, 406, reply.body);
  const m =
    /^\{"need_confirmation":true,"confirmation":\{"confirmation_id":"([0-9]+)"\},"success":22\}$/.exec(
      reply.body
    );
  assert.ok(m, reply.body);
  assert.ok(BigInt(m[1]) > 2n ** 63n, 'id above 2^63: ' + m[1]);
  return m[1];
}

function expect29(reply) {
  assert.strictEqual(reply.status, 200);
  assert.strictEqual(reply.body, JSON.stringify({ success: 29, message: message29 }));
}

// A listed buy order as the fields a test compares.
function row(o) {
  return [o.hash_name, o.price, o.quantity, o.quantity_remaining, o.buy_orderid];
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

const cases = [];
function test(name, fn) {
  cases.push({ name, fn });
}


module.exports = {
  dir, children, goodCookies, redline, fracture, message29, message8, message84, makeCertificates,
  Market, form, json, expectAccepted, expectConfirmation, expect29, row, sleep, cases, test,
};
