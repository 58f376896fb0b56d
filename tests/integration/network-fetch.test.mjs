// network_fetch through the real host, against loopback servers.
import { describe, it, expect, beforeAll, afterAll, beforeEach } from 'vitest';
import { createGzip, gzipSync } from 'node:zlib';
import { launchHost } from '../support/host.mjs';
import { startHttpServer, writeRaw } from '../support/servers/http-server.mjs';
import { startRawHttpServer } from '../support/servers/raw-http-server.mjs';
import { startProxy } from '../support/servers/proxy-server.mjs';
import { startSilentServer, startUnacceptingListener } from '../support/servers/stalled-servers.mjs';
import { trustedTestCa } from '../support/servers/test-ca.mjs';
import { noProxyEnvironment, fetchArgs, commandReplyText } from '../support/servers/fetch-args.mjs';
import { proxyUrlValidator } from '../../web/ui/settings/validators.ts';
import { acceptedProxyAddresses, refusedProxyAddresses } from '../../web/testing/proxy-addresses.ts';

const ca = trustedTestCa();

/** Routes used by the tests; the query of /body says what to answer. */
function addRoutes(server, other) {
  server.route('/text', (req, res) => {
    res.writeHead(200, { 'content-type': 'text/plain' });
    res.end('hello');
  });
  server.route('/large-json', (req, res) => {
    // Sent in small pieces a moment apart, so that the host reads the body
    // as it comes: with its length, in chunks, or compressed.
    const q = new URL(req.url, 'http://x').searchParams;
    const mode = q.get('mode');
    let body = Buffer.from(largeJson(q.get('broken') === '1', q.get('lone') === '1'));
    const headers = { 'content-type': 'application/json' };
    if (mode === 'gzip') {
      body = gzipSync(body);
      headers['content-encoding'] = 'gzip';
    }
    if (mode !== 'chunked') headers['content-length'] = body.length;
    res.writeHead(200, headers);
    let at = 0;
    const next = () => {
      if (at >= body.length) return res.end();
      res.write(body.subarray(at, at + 7919));
      at += 7919;
      setImmediate(next);
    };
    next();
  });
  server.route('/body', (req, res) => {
    const q = new URL(req.url, 'http://x').searchParams;
    let body = Buffer.from(q.get('hex') ?? '', 'hex');
    const headers = {};
    if (q.has('type')) headers['content-type'] = q.get('type');
    if (q.get('gzip') === '1') {
      body = gzipSync(body);
      headers['content-encoding'] = 'gzip';
    }
    headers['content-length'] = body.length;
    res.writeHead(Number(q.get('status') ?? 200), headers);
    res.end(body);
  });
  for (const [set, pieces] of Object.entries(cjkBodies())) {
    server.route(`/cjk/${set}`, (req, res) => {
      const body = Buffer.from(pieces.flat());
      res.writeHead(200, {
        'content-type': new URL(req.url, 'http://x').searchParams.get('type'),
        'content-length': body.length,
      });
      res.end(body);
    });
  }
  server.route('/raw-headers', (req, res) => {
    writeRaw(
      res,
      'HTTP/1.1 200 OK\r\nX-Plain: yes\r\nX-File: caf\xc3\xa9.jpg\r\nSet-Cookie: a=1\r\nX-Mixed: \xff\r\n' +
        'Set-Cookie: b=2\r\nX-Mixed: fine\r\nX-Tab: a\tb\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok',
    );
  });
  server.route('*', (req, res) => {
    const path = req.url.split('?')[0];
    const hop = path.match(/^\/redirect\/(\d+)$/);
    if (hop) {
      const n = Number(hop[1]);
      if (n === 0) {
        res.end('done');
      } else {
        res.writeHead(302, { location: `/redirect/${n - 1}` });
        res.end();
      }
      return;
    }
    const redirects = {
      '/to-other': other?.url('/landing'),
      '/to-same': '/landing',
      '/to-ftp': 'ftp://127.0.0.1/',
      '/303': '/landing',
      '/307': '/landing',
    };
    if (path in redirects) {
      res.writeHead(path === '/307' ? 307 : path === '/303' ? 303 : 302, { location: redirects[path] });
      res.end();
      return;
    }
    res.writeHead(200, { 'content-type': 'text/plain' });
    res.end('landed');
  });
}

const hex = (bytes) => Buffer.from(bytes).toString('hex');

/**
 * A timeline-like object of about 400 KB, its members out of order, with
 * escapes and brackets within strings; broken near the middle on request,
 * and on request with texts cut in the middle of an emoji here and there.
 */
function largeJson(broken = false, lone = false) {
  const entries = Array.from(
    { length: 2000 },
    (_, i) =>
      `{"sortIndex":"${9e15 - i}","content":{"text":"caf\\u00e9 [${i}] {\\"q\\",}\\\\","id":${i},"ratio":${i}.5,` +
      `"media":[{"url":"https://pbs.twimg.com/media/${i}.jpg","type":"photo"}],"b":null},"entryId":"tweet-${i}"}`,
  );
  if (broken) entries[1000] = entries[1000].replace('"type"', '"type');
  if (lone) for (let i = 0; i < entries.length; i += 97) entries[i] = entries[i].replace('caf\\u00e9', 'cut \\ud83d');
  return `{"data":{"user":{"result":{"timeline":{"instructions":[{"type":"clear"},{"entries":[${entries.join(',')}]}]}}}},"z":[1,{"y":2,"x":[]}]}`;
}

/** A gzip stream of `size` zero bytes, made piece by piece. */
async function gzipOfZeros(size) {
  const gzip = createGzip({ level: 9 });
  const chunks = [];
  gzip.on('data', (c) => chunks.push(c));
  const done = new Promise((resolve, reject) => {
    gzip.on('end', resolve);
    gzip.on('error', reject);
  });
  const piece = Buffer.alloc(1 << 20);
  for (let left = size; left > 0; left -= piece.length) {
    if (!gzip.write(left >= piece.length ? piece : piece.subarray(0, left))) await new Promise((r) => gzip.once('drain', r));
  }
  gzip.end();
  await done;
  return Buffer.concat(chunks);
}

/**
 * Bodies for the comparison of the CJK decoders with the web view's own, as
 * lists of pieces that each leave the decoder as it began: every byte pair
 * from a byte 0x80 or above (well-formed, malformed and truncated), each
 * followed by a line feed, and for gb18030, EUC-JP and ISO-2022-JP their longer
 * sequences. A leading "a" keeps byte-order-mark sniffing out of it.
 */
function cjkBodies() {
  const pairs = [[0x61]];
  for (let lead = 0x80; lead <= 0xff; lead++) {
    for (let trail = 0; trail <= 0xff; trail++) pairs.push([lead, trail, 0x0a]);
    pairs.push([lead, 0x0a]);
  }
  const euc_jp = [[0x61]];
  for (let lead = 0xa1; lead <= 0xfe; lead++) for (let trail = 0; trail <= 0xff; trail++) euc_jp.push([0x8f, lead, trail, 0x0a]);
  for (let b = 0; b <= 0xff; b++) euc_jp.push([0x8e, b, 0x0a], [0x8f, b, 0x0a]);
  const gb18030 = [[0x61]];
  for (let p = 0; p < 39420; p++)
    gb18030.push([
      0x81 + Math.floor(p / 12600),
      0x30 + (Math.floor(p / 1260) % 10),
      0x81 + (Math.floor(p / 10) % 126),
      0x30 + (p % 10),
    ]);
  for (let first = 0x81; first <= 0xfe; first += 3)
    for (const second of [0x30, 0x39, 0x2f, 0x3a])
      for (const third of [0x80, 0x81, 0xfe, 0xff, 0x30, 0x0a])
        for (const fourth of [0x30, 0x39, 0x3a, 0x81]) gb18030.push([first, second, third, fourth, 0x0a]);
  for (const first of [0x84, 0x85, 0x8f, 0x90, 0xe3, 0xe4, 0xfe]) gb18030.push([first, 0x31, 0xa4, 0x39, first, 0x39, 0xfe, 0x39]);
  // ISO-2022-JP: every pair in the two-byte state; every byte after each
  // escape state and each of the other states, then back to ASCII. Where the
  // web view refuses an escape sequence, it drops the byte after it if the
  // state it returns to refuses that byte too, which the Standard reads again
  // and refuses once more: no such sequence is in here ("ESC $" or "ESC ("
  // before 0x0E, 0x0F or a byte from 0x80, and no ESC among the pairs).
  const iso = [[0x61]];
  const back = [0x1b, 0x28, 0x42, 0x0a];
  for (let lead = 0x21; lead <= 0x7e; lead++) {
    const piece = [0x1b, 0x24, 0x42];
    for (let trail = 0; trail <= 0x80; trail++) if (trail !== 0x1b) piece.push(lead, trail);
    iso.push([...piece, ...back]);
  }
  const starts = [
    [],
    [0x1b],
    [0x1b, 0x24],
    [0x1b, 0x28],
    [0x1b, 0x28, 0x4a],
    [0x1b, 0x28, 0x49],
    [0x1b, 0x24, 0x40],
    [0x1b, 0x24, 0x42, 0x1b, 0x28, 0x42],
    [0x1b, 0x28, 0x42, 0x1b, 0x28, 0x4a],
    [0x1b, 0x24, 0x42, 0x30],
  ];
  for (const start of starts)
    for (let b = 0; b <= 0xff; b++) {
      const refused = b === 0x0e || b === 0x0f || b >= 0x80;
      const open = start.length === 2 && (start[1] === 0x24 || start[1] === 0x28);
      if (!(refused && open)) iso.push([...start, b, 0x61, ...back]);
    }
  return { pairs, euc_jp, gb18030, iso };
}

describe('network_fetch', () => {
  let host, server, other;
  const fetch = (over) => host.command('network_fetch', fetchArgs(over));

  beforeAll(async () => {
    // The second server stands for another host.
    other = await startHttpServer({ host: '127.0.0.2' });
    server = await startHttpServer();
    addRoutes(server, other);
    addRoutes(other);
    host = await launchHost({ env: noProxyEnvironment });
  });
  afterAll(async () => {
    await host?.dispose();
    await server?.close();
    await other?.close();
  });
  beforeEach(() => {
    server.clear();
    other.clear();
  });

  it('reports no system proxy when none is set', async () => {
    expect(await host.command('network_get_system_proxy_url')).toMatchObject({ ok: true, value: {} });
  });

  it('upper-cases the method by full Unicode case mapping and refuses the others first', async () => {
    const sent = [
      ['get', 'GET'],
      ['Get', 'GET'],
      ['po\u017ft', 'POST'],
      ['pUt', 'PUT'],
      ['delete', 'DELETE'],
      ['patch', 'PATCH'],
      ['head', 'HEAD'],
    ];
    for (const [method, seen] of sent) {
      const reply = await fetch({ method, url: server.url('/text') });
      expect(reply.ok, method).toBe(true);
      expect(server.requests.at(-1).method).toBe(seen);
    }
    server.clear();
    for (const method of [' GET', 'GET ', 'OPTIONS', 'CONNECT', '']) {
      expect(await fetch({ method, url: server.url('/text') })).toMatchObject({ ok: false, error: 'Invalid method' });
    }
    // Checked before the proxy address.
    expect(
      await fetch({ method: 'OPTIONS', url: server.url('/text'), enableProxy: true, proxyUrl: 'socks5://127.0.0.1:1' }),
    ).toMatchObject({ ok: false, error: 'Invalid method' });
    expect(server.connections()).toBe(0);
  });

  it('sends no body with GET and the given one, even empty, with the other methods', async () => {
    /** @type {any[][]} */
    const cases = [
      ['GET', 'ignored', false, ''],
      ['POST', 'a=1&b=2', true, 'a=1&b=2'],
      ['DELETE', '', true, ''],
      ['HEAD', '', true, ''],
      ['PUT', '{"x":1}', true, '{"x":1}'],
    ];
    for (const [method, body, hasBody, received] of cases) {
      server.clear();
      expect((await fetch({ method, body, url: server.url('/text') })).ok).toBe(true);
      const got = server.requests[0];
      expect(got.hasBodyHeader, method).toBe(hasBody);
      expect(got.bodyText).toBe(received);
      if (hasBody) expect(got.headers['content-length']).toBe(String(Buffer.byteLength(body)));
      // No Content-Type or Expect of the client's own.
      expect(got.headers['content-type']).toBeUndefined();
      expect(got.headers.expect).toBeUndefined();
    }
  });

  it('adds Accept and Accept-Encoding only where the page gave none, and no User-Agent', async () => {
    await fetch({ url: server.url('/text') });
    expect(server.requests[0].headers).toMatchObject({ accept: '*/*', 'accept-encoding': 'gzip' });
    expect(server.requests[0].headers['user-agent']).toBeUndefined();
    await fetch({
      url: server.url('/text'),
      headers: { Accept: 'application/json', 'User-Agent': 'Vorlane test', Range: 'bytes=0-1', 'X-Empty': '' },
    });
    const h = server.requests[1].headers;
    expect(h).toMatchObject({ accept: 'application/json', 'user-agent': 'Vorlane test', 'x-empty': '' });
    expect(h['accept-encoding']).toBeUndefined();
  });

  it('sends every member of headers as one header, a blank value as an empty one', async () => {
    const raw = await startRawHttpServer();
    try {
      const host = `Host: 127.0.0.1:${raw.port}`;
      /** @type {any[][]} */
      const cases = [
        [
          'GET',
          { 'X-Blank': '   ', 'X-Tab': '\t', 'X-Empty': '', 'X-Plain': 'v', 'X-Padded': 'a b  ' },
          [host, 'X-Blank:', 'X-Tab:', 'X-Empty:', 'X-Plain: v', 'X-Padded: a b  ', 'Accept: */*', 'Accept-Encoding: gzip'],
        ],
        // A blank header stands in place of the one the client would add.
        [
          'POST',
          { Accept: ' ', 'Content-Type': '  ' },
          [host, 'Accept:', 'Content-Type:', 'Accept-Encoding: gzip', 'Content-Length: 4'],
        ],
        // Nothing but blank and empty values.
        ['GET', { Accept: ' ', Range: '\t' }, [host, 'Accept:', 'Range:']],
        ['GET', { Accept: ' ', 'Accept-Encoding': '' }, [host, 'Accept:', 'Accept-Encoding:']],
      ];
      for (const [method, headers, lines] of cases) {
        raw.heads.length = 0;
        expect((await fetch({ method, body: 'data', url: raw.url('/h'), headers })).value.body).toBe('ok');
        const [requestLine, ...sent] = raw.heads[0].split('\r\n');
        expect(requestLine).toBe(`${method} /h HTTP/1.1`);
        expect(sent.sort(), JSON.stringify(headers)).toEqual(lines.sort());
      }
    } finally {
      await raw.close();
    }
  });

  it('answers with the status, the lower-case header map and the body, members in byte order', async () => {
    const reply = await fetch({
      url: server.url(`/body?status=404&type=application/json&hex=${hex(Buffer.from('{"error":"gone"}'))}`),
      responseType: 'json',
    });
    expect(reply.ok).toBe(true);
    expect(reply.value.status).toBe(404);
    expect(reply.value.body).toEqual({ error: 'gone' });
    expect(reply.value.headers['content-type']).toEqual(['application/json']);
    // JSON.parse keeps the order in which the members stand in the text.
    const text = await commandReplyText(host, 'network_fetch', fetchArgs({ url: server.url('/raw-headers') }));
    const value = JSON.parse(text).value;
    expect(Object.keys(value)).toEqual(['body', 'headers', 'status']);
    expect(Object.keys(value.headers)).toEqual(['connection', 'content-length', 'set-cookie', 'x-mixed', 'x-plain', 'x-tab']);
  });

  it('keeps header values of tab and visible ASCII only, repeated names in arrival order', async () => {
    const reply = await fetch({ url: server.url('/raw-headers') });
    expect(reply.ok).toBe(true);
    const h = reply.value.headers;
    expect(h['set-cookie']).toEqual(['a=1', 'b=2']);
    expect(h['x-plain']).toEqual(['yes']);
    expect(h['x-tab']).toEqual(['a\tb']);
    expect(h['x-mixed']).toEqual(['fine']);
    expect('x-file' in h).toBe(false);
    expect(reply.value.body).toBe('ok');
  });

  it('decodes a gzip body and drops Content-Encoding and Content-Length', async () => {
    const text = 'packed '.repeat(1000);
    const reply = await fetch({ url: server.url(`/body?gzip=1&type=text/plain&hex=${hex(Buffer.from(text))}`) });
    expect(reply.value.body).toBe(text);
    expect(reply.value.headers['content-encoding']).toBeUndefined();
    expect(reply.value.headers['content-length']).toBeUndefined();
    expect(reply.value.headers['content-type']).toEqual(['text/plain']);
  });

  it('stops decoding a gzip body past 256 MiB and goes on answering', async () => {
    const limit = 256 * 1024 * 1024;
    const bombs = new Map();
    for (const size of [limit, limit + 1, 300 * 1024 * 1024]) bombs.set(size, await gzipOfZeros(size));
    server.route('/bomb', (req, res) => {
      const body = bombs.get(Number(new URL(req.url, 'http://x').searchParams.get('size')));
      res.writeHead(200, { 'content-type': 'text/plain', 'content-encoding': 'gzip', 'content-length': body.length });
      res.end(body);
    });
    const tooLarge = (url) => `error decoding response body for url (${url}): the decoded body is larger than ${limit} bytes`;
    /** @type {any[][]} */
    const cases = [
      // At the limit the body is whole, and then it is no JSON object.
      [limit, 'json', () => 'error decoding response body: expected a JSON object at line 1 column 1'],
      [limit + 1, 'json', tooLarge],
      [300 * 1024 * 1024, 'binary', tooLarge],
    ];
    for (const [size, responseType, error] of cases) {
      const url = server.url(`/bomb?size=${size}`);
      expect(await fetch({ url, responseType }), `${size} ${responseType}`).toMatchObject({ ok: false, error: error(url) });
      expect((await fetch({ url: server.url('/text') })).value.body).toBe('hello');
    }
  });

  it('sends the request, then refuses a response type of another letter case', async () => {
    const reply = await fetch({ method: 'POST', body: 'sent', url: server.url('/text'), responseType: 'JSON' });
    expect(reply).toMatchObject({ ok: false, error: 'Unsupported response type' });
    expect(server.requests.map((r) => [r.method, r.bodyText])).toEqual([['POST', 'sent']]);
  });

  it('fails with a builder error, before connecting, for a URL or header it cannot send', async () => {
    const cases = [
      [
        { url: `ftp://127.0.0.1:${server.port}/x` },
        `builder error for url (ftp://127.0.0.1:${server.port}/x): URL scheme is not allowed`,
      ],
      [{ url: 'no url at all' }, 'builder error: relative URL without a base'],
      [{ url: 'http://' }, 'builder error: empty host'],
      [{ url: server.url('/text'), headers: { 'X Bad': '1' } }, 'builder error: invalid HTTP header name'],
      [{ url: server.url('/text'), headers: { 'X-Bad': 'a\r\nInjected: 1' } }, 'builder error: failed to parse header value'],
    ];
    for (const [over, error] of cases) expect(await fetch(over)).toEqual(expect.objectContaining({ ok: false, error }));
    expect(server.connections()).toBe(0);
  });

  it('follows nine redirections and fails on the tenth redirect response', async () => {
    const nine = await fetch({ url: server.url('/redirect/9') });
    expect(nine.value).toMatchObject({ status: 200, body: 'done' });
    expect(server.requests).toHaveLength(10);
    expect(await fetch({ url: server.url('/redirect/10') })).toMatchObject({
      ok: false,
      error: `error following redirect for url (${server.url('/redirect/1')}): too many redirects`,
    });
    expect(await fetch({ url: server.url('/to-ftp') })).toMatchObject({
      ok: false,
      error: 'error following redirect for url (ftp://127.0.0.1/): URL scheme is not allowed',
    });
  });

  it('carries credentials only to the same host and port, and turns POST into GET on 303', async () => {
    const headers = { Cookie: 'a=1', Authorization: 'Bearer t', 'X-Keep': 'kept' };
    await fetch({ url: server.url('/to-other'), headers });
    expect(other.requests[0].headers).toMatchObject({ 'x-keep': 'kept' });
    expect(other.requests[0].headers.cookie).toBeUndefined();
    expect(other.requests[0].headers.authorization).toBeUndefined();
    await fetch({ url: server.url('/to-same'), headers });
    expect(server.requests[1].headers).toMatchObject({ cookie: 'a=1', authorization: 'Bearer t' });

    server.clear();
    await fetch({ method: 'POST', body: 'data', url: server.url('/303'), headers: { 'Content-Type': 'text/plain' } });
    expect(server.requests[1]).toMatchObject({ method: 'GET', bodyText: '', hasBodyHeader: false });
    expect(server.requests[1].headers['content-type']).toBeUndefined();
    server.clear();
    await fetch({ method: 'POST', body: 'data', url: server.url('/307') });
    expect(server.requests[1]).toMatchObject({ method: 'POST', bodyText: 'data' });
  });

  it('reads "json" as one object with white space around it', async () => {
    const deep = (levels) => '{"a":'.repeat(levels - 1) + '{}' + '}'.repeat(levels - 1);
    const decodeError = /^error decoding response body: .* at line \d+ column \d+$/;
    const cases = [
      ['[1,2]', decodeError],
      ['', decodeError],
      ['{"a":1}x', decodeError],
      ['{"a":1}\0garbage', /^error decoding response body: invalid character U\+0000 \(NUL\) at line 1 column 8$/],
      ['{"a":1}\0', /^error decoding response body: invalid character U\+0000 \(NUL\) at line 1 column 8$/],
      ['\ufeff{"a":1}', decodeError],
      [' \r\n{"b":1,"a":2}\t\n', { a: 2, b: 1 }],
      ['{"a":1,"a":2}', { a: 2 }],
      [deep(127), JSON.parse(deep(127))],
      [deep(128), /^error decoding response body: recursion limit exceeded at line 1 column 636$/],
    ];
    for (const [text, expected] of cases) {
      const reply = await fetch({ url: server.url(`/body?hex=${hex(Buffer.from(text))}`), responseType: 'json' });
      if (expected instanceof RegExp) {
        expect(reply.ok, text.slice(0, 20)).toBe(false);
        expect(reply.error).toMatch(expected);
      } else {
        expect(reply.value.body).toEqual(expected);
        expect(Object.keys(reply.value.body)).toEqual(Object.keys(expected).sort());
      }
    }
  });

  it('reads a large "json" body alike with its length, in chunks and compressed', async () => {
    const expected = JSON.parse(largeJson());
    const errors = [];
    for (const mode of ['length', 'chunked', 'gzip']) {
      // JSON.parse keeps the order in which the members stand in the text.
      const text = await commandReplyText(
        host,
        'network_fetch',
        fetchArgs({ url: server.url(`/large-json?mode=${mode}`), responseType: 'json' }),
      );
      const { body } = JSON.parse(text).value;
      expect(body, mode).toEqual(expected);
      const entry = body.data.user.result.timeline.instructions[1].entries[1234];
      expect(Object.keys(entry), mode).toEqual(['content', 'entryId', 'sortIndex']);
      expect(Object.keys(entry.content), mode).toEqual(['b', 'id', 'media', 'ratio', 'text']);
      const broken = await fetch({ url: server.url(`/large-json?mode=${mode}&broken=1`), responseType: 'json' });
      expect(broken.ok, mode).toBe(false);
      errors.push(broken.error);
    }
    expect(errors[0]).toMatch(/^error decoding response body: .* at line 1 column \d+$/);
    expect(new Set(errors).size).toBe(1);
  });

  it('gives lone surrogate escapes to the page as its own JSON.parse reads them', async () => {
    // The page's reading of the reply beside its JSON.parse of the body, both
    // written with sorted names (the host sorts them) and lone surrogates as
    // escapes (JSON.stringify writes them so).
    const read = (args, text) =>
      host.session.executeAsync(
        `const [message, text, done] = arguments;
         const id = 'lone-' + Math.random().toString(36).slice(2);
         const sorted = (value) => JSON.stringify(value, (name, v) =>
           v && typeof v === 'object' && !Array.isArray(v) ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, v[k]])) : v);
         const onMessage = (event) => {
           const reply = JSON.parse(event.detail);
           if (reply.id !== id) return;
           document.removeEventListener('vorlane:from-host', onMessage);
           done(reply.ok ? { got: sorted(reply.value.body), expected: sorted(JSON.parse(text)) } : { error: reply.error });
         };
         document.addEventListener('vorlane:from-host', onMessage);
         document.dispatchEvent(new CustomEvent('vorlane:to-host', { detail: JSON.stringify({ ...message, id }) }));`,
        [{ kind: 'command', command: 'network_fetch', args }, text],
      );
    const bodies = [
      '{"data":{"user":{"result":{"legacy":{"name":"\\ud800","screen_name":"lone"}}}}}',
      '{"full_text":"cut in the middle of an emoji \\ud83d"}',
      '{"a":"\\udc00\\ud800","b":"\\ud83d\\ude00","\\ud800":["\\uDFFF","\\\\ud800"]}',
    ];
    for (const text of bodies) {
      const reading = await read(fetchArgs({ url: server.url(`/body?hex=${hex(Buffer.from(text))}`), responseType: 'json' }), text);
      expect(reading.error, text).toBeUndefined();
      expect(reading.got, text).toBe(reading.expected);
      expect(reading.got).toMatch(/\\ud[89a-f]/);
    }
    // Read as it arrives, with its length, in chunks and compressed.
    for (const mode of ['length', 'chunked', 'gzip']) {
      const url = server.url(`/large-json?mode=${mode}&lone=1`);
      const reading = await read(fetchArgs({ url, responseType: 'json' }), largeJson(false, true));
      expect(reading.error, mode).toBeUndefined();
      expect(reading.got === reading.expected, mode).toBe(true);
    }
    // What is no JSON object is still refused.
    for (const text of ['["\\ud800"]', '{"a":"\\ud800"', '{"a":\\ud800}', '{"a":"\\ud80"}']) {
      const reply = await fetch({ url: server.url(`/body?hex=${hex(Buffer.from(text))}`), responseType: 'json' });
      expect(reply.ok, text).toBe(false);
      expect(reply.error).toMatch(/^error decoding response body: .* at line 1 column \d+$/);
    }
  });

  it('decodes "text" by the charset parameter, with byte-order-mark sniffing', async () => {
    /** @type {any[][]} */
    const cases = [
      ['text/html; charset=ISO-8859-1', [0xe9], 'é'],
      ['text/plain; charset=utf-8', [0xff, 0xfe, 0x41, 0x00], 'A'],
      ['text/plain; charset=utf-16be', [0xfe, 0xff, 0x00, 0x41], 'A'],
      ['text/plain; charset=no-such-thing', [0xc3, 0xa9], 'é'],
      ['text/plain', [0x61, 0xff, 0x62], 'a\ufffdb'],
      [undefined, [0xef, 0xbb, 0xbf, 0x41], 'A'],
      ['text/plain; charset=" Windows-1252 "', [0x80], '€'],
      ['text/plain; charset=shift_jis', [0x82, 0xa0], 'あ'],
      ['text/plain; charset=utf-16', [0x41], '\ufffd'],
    ];
    for (const [type, bytes, text] of cases) {
      const query = (type ? `type=${encodeURIComponent(type)}&` : '') + `hex=${hex(bytes)}`;
      const reply = await fetch({ url: server.url(`/body?${query}`) });
      expect(reply.value.body, type).toBe(text);
    }
  });

  it('gives "binary" as byte values, and empty bodies as empty values', async () => {
    const bytes = async (h, responseType) => (await fetch({ url: server.url(`/body?hex=${h}`), responseType })).value.body;
    expect(await bytes('007fff', 'binary')).toEqual([0, 127, 255]);
    expect(await bytes('', 'binary')).toEqual([]);
    expect(await bytes('', 'text')).toBe('');
  });

  it('decodes single-byte encodings as the web view itself does', async () => {
    const names = [
      'IBM866',
      'ISO-8859-2',
      'ISO-8859-3',
      'ISO-8859-4',
      'ISO-8859-5',
      'ISO-8859-6',
      'ISO-8859-7',
      'ISO-8859-8',
      'ISO-8859-8-I',
      'ISO-8859-10',
      'ISO-8859-13',
      'ISO-8859-14',
      'ISO-8859-15',
      'KOI8-R',
      'KOI8-U',
      'macintosh',
      'windows-874',
      'windows-1250',
      'windows-1251',
      'windows-1252',
      'windows-1253',
      'windows-1254',
      'windows-1255',
      'windows-1256',
      'windows-1257',
      'windows-1258',
      'x-mac-cyrillic',
    ];
    const upper = hex(Array.from({ length: 128 }, (_, i) => i + 128));
    for (const name of names) {
      const page = await host.session.execute(
        `return new TextDecoder(arguments[0]).decode(Uint8Array.from(arguments[1].match(/../g), (h) => parseInt(h, 16)))`,
        [name, upper],
      );
      const reply = await fetch({
        url: server.url(`/body?type=${encodeURIComponent(`text/plain;charset=${name}`)}&hex=${upper}`),
      });
      expect(reply.value.body, name).toBe(page);
    }
  });

  it('decodes the CJK encodings as the web view itself does, malformed sequences included', async () => {
    const bodies = cjkBodies();
    const cases = [
      ['GBK', 'pairs'],
      ['gb18030', 'pairs'],
      ['gb18030', 'gb18030'],
      ['Big5', 'pairs'],
      ['EUC-JP', 'pairs'],
      ['EUC-JP', 'euc_jp'],
      ['Shift_JIS', 'pairs'],
      ['EUC-KR', 'pairs'],
      ['ISO-2022-JP', 'iso'],
    ];
    for (const [name, set] of cases) {
      // The page decodes piece by piece, each with a decoder of its own: the
      // web view's keeps some state past the end of a decode() (ISO-2022-JP's,
      // EUC-JP's JIS X 0212 flag after a refused sequence). The host decodes
      // the whole body, where each piece starts in the state it began in.
      const page = await host.session.execute(
        `return arguments[1].map((piece) => new TextDecoder(arguments[0])
           .decode(Uint8Array.from(piece.match(/../g), (h) => parseInt(h, 16)))).join('')`,
        [name, bodies[set].map(hex)],
      );
      const reply = await fetch({ url: server.url(`/cjk/${set}?type=${encodeURIComponent(`text/plain;charset=${name}`)}`) });
      const body = reply.value.body;
      let at = 0;
      while (at < body.length && body[at] === page[at]) at++;
      const around = (text) => JSON.stringify(text.slice(Math.max(0, at - 8), at + 8));
      expect(at === body.length && at === page.length, `${name} ${set} differs at ${at}: ${around(body)} vs ${around(page)}`).toBe(
        true,
      );
    }
  });

  it('rejects a missing or mistyped argument by its name, in table order, before any request', async () => {
    const base = fetchArgs({ url: server.url('/text') });
    const without = (...keys) => Object.fromEntries(Object.entries(base).filter(([k]) => !keys.includes(k)));
    /** @type {any[][]} */
    const cases = [
      [{}, /`method`.*network_fetch.*missing required key method/],
      [without('method', 'url'), /`method`/],
      [{ ...base, enableProxy: 'true' }, /`enableProxy`.*invalid type: string "true", expected a boolean/],
      [{ ...base, headers: { 'X-Number': 1 } }, /`headers`.*invalid type: integer `1`, expected a string/],
      [{ ...base, headers: [] }, /`headers`.*expected a map/],
      [{ ...base, body: null }, /`body`.*invalid type: null/],
      [without('responseType'), /`responseType`/],
    ];
    for (const [args, pattern] of cases) {
      const reply = await host.command('network_fetch', args);
      expect(reply.ok).toBe(false);
      expect(reply.error).toMatch(pattern);
      expect(reply.error).toContain('network_fetch');
    }
    expect(server.connections()).toBe(0);
    expect((await host.command('network_fetch', { ...base, extra: 1 })).ok).toBe(true);
  });

  describe('with an explicit proxy', () => {
    let proxy, guarded;
    beforeAll(async () => {
      proxy = await startProxy();
      guarded = await startProxy({ username: 'user', password: 'pa ss' });
    });
    afterAll(async () => {
      await proxy?.close();
      await guarded?.close();
    });
    beforeEach(() => {
      proxy.clear();
      guarded.clear();
    });

    it('sends an http target through it, loopback included, and reaches it as http:// without a scheme', async () => {
      const reply = await fetch({ url: server.url('/text'), enableProxy: true, proxyUrl: proxy.address });
      expect(reply.value.body).toBe('hello');
      expect(proxy.log).toEqual([expect.objectContaining({ method: 'GET', target: server.url('/text') })]);
    });

    it('presents Basic credentials from the password, and none for a user name alone', async () => {
      const ok = await fetch({ url: server.url('/text'), enableProxy: true, proxyUrl: `http://user:pa%20ss@${guarded.address}` });
      expect(ok.value.status).toBe(200);
      expect(guarded.log[0].headers['proxy-authorization']).toBe('Basic ' + Buffer.from('user:pa ss').toString('base64'));
      const refused = await fetch({ url: server.url('/text'), enableProxy: true, proxyUrl: `http://user@${guarded.address}` });
      expect(refused.value.status).toBe(407);
      expect(guarded.log[1].headers['proxy-authorization']).toBeUndefined();
    });

    it("reaches an address without a port on its scheme's default port, 80", async () => {
      // Port 80 is free in the tests' private network namespace.
      const onDefault = await startProxy({ host: '127.0.0.80', port: 80 });
      try {
        for (const proxyUrl of ['http://127.0.0.80', 'http://127.0.0.80:', '127.0.0.80']) {
          onDefault.clear();
          const reply = await fetch({ url: server.url('/text'), enableProxy: true, proxyUrl });
          expect(reply.value?.body, proxyUrl).toBe('hello');
          expect(onDefault.log).toEqual([expect.objectContaining({ method: 'GET', target: server.url('/text') })]);
        }
      } finally {
        await onDefault.close();
      }
    });

    it('refuses an address it cannot use, and ignores the address while the proxy is off', async () => {
      for (const proxyUrl of ['socks5://127.0.0.1:1080', 'http://', 'http://127.0.0.1:99999']) {
        expect(await fetch({ url: server.url('/text'), enableProxy: true, proxyUrl })).toMatchObject({
          ok: false,
          error: 'Failed to set proxy url',
        });
      }
      expect(server.connections()).toBe(0);
      const direct = await fetch({ url: server.url('/text'), enableProxy: false, proxyUrl: 'no address at all' });
      expect(direct.value.body).toBe('hello');
      expect(proxy.log).toEqual([]);
    });

    it('takes every address that the settings page takes', async () => {
      const taken = [];
      for (const address of [...acceptedProxyAddresses, ...refusedProxyAddresses]) {
        if ((await proxyUrlValidator(address)) === '') taken.push(address);
      }
      expect(taken).toEqual(acceptedProxyAddresses);
      for (const proxyUrl of taken) {
        // Nothing listens at these addresses: the request fails later, or reaches the server directly.
        const reply = await fetch({ url: server.url('/text'), enableProxy: true, proxyUrl });
        expect(reply.error ?? '', proxyUrl).not.toBe('Failed to set proxy url');
      }
    });

    it.skipIf(!ca)('tunnels an https target with CONNECT, with the credentials on the CONNECT', async () => {
      const secure = await startHttpServer({ tls: ca.server });
      secure.route('/secure', (req, res) => res.end('secret'));
      try {
        const direct = await fetch({ url: secure.url('/secure') });
        expect(direct.value.body).toBe('secret');
        const tunnelled = await fetch({
          url: secure.url('/secure'),
          enableProxy: true,
          proxyUrl: `http://user:pa%20ss@${guarded.address}`,
        });
        expect(tunnelled.value.body).toBe('secret');
        expect(guarded.log).toEqual([
          expect.objectContaining({
            method: 'CONNECT',
            target: `127.0.0.1:${secure.port}`,
            headers: expect.objectContaining({ 'proxy-authorization': 'Basic ' + Buffer.from('user:pa ss').toString('base64') }),
          }),
        ]);
        // The tunnelled request itself carries no proxy credentials.
        expect(secure.requests.at(-1).headers['proxy-authorization']).toBeUndefined();
      } finally {
        await secure.close();
      }
    });
  });

  it.skipIf(!ca)('verifies the server certificate and its host name', async () => {
    const wrongName = await startHttpServer({ tls: ca.other });
    try {
      const reply = await fetch({ url: wrongName.url('/') });
      expect(reply.ok).toBe(false);
      expect(reply.error).toMatch(
        new RegExp(`^error sending request for url \\(${wrongName.url('/').replace(/[.()/]/g, '\\$&')}\\): .+`),
      );
      expect(wrongName.requests).toEqual([]);
    } finally {
      await wrongName.close();
    }
  });
});

describe('network_fetch time limits', () => {
  // The test build takes shorter limits than the program's 30 s and 60 s.
  const connectLimit = 1000;
  const stallLimit = 5000;
  let host, server, silent, unaccepting, proxy;
  const fetch = (over) => host.command('network_fetch', fetchArgs(over));
  /** The reply and how long it took. */
  const timed = async (over) => {
    const start = Date.now();
    const reply = await fetch(over);
    return { reply, elapsed: Date.now() - start };
  };

  beforeAll(async () => {
    server = await startHttpServer();
    // Answers nothing at all.
    server.route('/no-head', () => {});
    // The head and a part of the body, then nothing.
    server.route('/part', (req, res) => {
      const q = new URL(req.url, 'http://x').searchParams;
      const size = Number(q.get('size') ?? 100);
      let body = Buffer.from(`{"items":[${Array.from({ length: size }, (_, i) => `{"id":${i}}`).join(',')}]}`);
      const headers = { 'content-type': 'application/json' };
      if (q.get('gzip') === '1') {
        body = gzipSync(body);
        headers['content-encoding'] = 'gzip';
      }
      if (q.get('chunked') !== '1') headers['content-length'] = body.length;
      res.writeHead(200, headers);
      res.write(body.subarray(0, body.length >> 1));
    });
    // The head, and then the body a byte at a time, each after a pause
    // shorter than the stall limit: far below a byte a second all along.
    server.route('/trickle', (req, res) => {
      const body = '{}';
      res.writeHead(200, { 'content-type': 'application/json', 'content-length': body.length });
      res.flushHeaders();
      let at = 0;
      const next = () => {
        res.write(body[at++]);
        if (at === body.length) res.end();
        else setTimeout(next, stallLimit * 0.7);
      };
      setTimeout(next, stallLimit * 0.7);
    });
    server.route('/text', (req, res) => res.end('hello'));
    silent = await startSilentServer();
    unaccepting = await startUnacceptingListener();
    proxy = await startProxy();
    host = await launchHost({
      env: {
        ...noProxyEnvironment,
        VORLANE_TEST_CONNECT_LIMIT_MS: String(connectLimit),
        VORLANE_TEST_STALL_LIMIT_MS: String(stallLimit),
      },
    });
  });
  afterAll(async () => {
    await host?.dispose();
    await server?.close();
    await silent?.close();
    unaccepting?.close();
    await proxy?.close();
  });
  beforeEach(() => proxy.clear());

  it('gives up connecting after the connect limit, a proxy tunnel and TLS included', async () => {
    const failed = (url) => `error sending request for url (${url}): connection timed out after 1 s`;
    /** @type {any[][]} */
    const cases = [
      // No answer to the SYN.
      [{ url: unaccepting.url('/x') }, failed(unaccepting.url('/x'))],
      // The same from the proxy, and a proxy that never answers CONNECT.
      [{ url: server.url('/text'), enableProxy: true, proxyUrl: `127.0.0.1:${unaccepting.port}` }, failed(server.url('/text'))],
      [{ url: 'https://127.0.0.1:9/', enableProxy: true, proxyUrl: `127.0.0.1:${silent.port}` }, failed('https://127.0.0.1:9/')],
      // A TLS handshake that is never answered, direct and through a tunnel.
      [{ url: silent.url('/', 'https') }, failed(silent.url('/', 'https'))],
      [{ url: silent.url('/', 'https'), enableProxy: true, proxyUrl: proxy.address }, failed(silent.url('/', 'https'))],
    ];
    const results = await Promise.all(cases.map(([over]) => timed(over)));
    results.forEach(({ reply, elapsed }, i) => {
      expect(reply, JSON.stringify(cases[i][0])).toMatchObject({ ok: false, error: cases[i][1] });
      expect(elapsed).toBeGreaterThanOrEqual(connectLimit);
    });
    expect(proxy.log.map((entry) => entry.method)).toEqual(['CONNECT']);
  });

  it('gives up on a response that stops coming for the stall limit, before its head or within its body', async () => {
    const beforeHead = (url) => `error sending request for url (${url}): no data received for 5 s`;
    const withinBody = 'request or response body error: no data received for 5 s';
    /** @type {any[][]} */
    const cases = [
      [{ url: silent.url('/x') }, beforeHead(silent.url('/x'))],
      [{ url: server.url('/no-head') }, beforeHead(server.url('/no-head'))],
      [{ url: server.url('/no-head'), enableProxy: true, proxyUrl: proxy.address }, beforeHead(server.url('/no-head'))],
      // A proxy that takes the request and never answers it.
      [{ url: server.url('/text'), enableProxy: true, proxyUrl: `127.0.0.1:${silent.port}` }, beforeHead(server.url('/text'))],
      ...['text', 'json', 'binary'].map((responseType) => [{ url: server.url('/part'), responseType }, withinBody]),
      [{ url: server.url('/part?gzip=1'), responseType: 'json' }, withinBody],
      [{ url: server.url('/part?chunked=1'), responseType: 'json' }, withinBody],
      // Large enough to be read while it arrives.
      [{ url: server.url('/part?size=100000'), responseType: 'json' }, withinBody],
      [{ url: server.url('/part?size=100000&chunked=1'), responseType: 'json' }, withinBody],
    ];
    const results = await Promise.all(cases.map(([over]) => timed(over)));
    results.forEach(({ reply, elapsed }, i) => {
      expect(reply, JSON.stringify(cases[i][0])).toMatchObject({ ok: false, error: cases[i][1] });
      expect(elapsed).toBeGreaterThanOrEqual(stallLimit);
    });
    expect((await fetch({ url: server.url('/text') })).value.body).toBe('hello');
  });

  it('never cuts a response that keeps coming, however slowly', async () => {
    const [json, text] = await Promise.all([
      timed({ url: server.url('/trickle'), responseType: 'json' }),
      timed({ url: server.url('/trickle'), enableProxy: true, proxyUrl: proxy.address }),
    ]);
    expect(json.reply).toMatchObject({ ok: true, value: { status: 200, body: {} } });
    expect(text.reply).toMatchObject({ ok: true, value: { status: 200, body: '{}' } });
    // Longer than the stall limit, in pieces that each came within it.
    expect(json.elapsed).toBeGreaterThan(stallLimit);
  });
});
