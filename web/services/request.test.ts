import { describe, it, expect, vi, afterEach, beforeEach } from 'vitest';
import type { FakeHost } from '../testing/fake-host';
import { startLoggedServices, stopLoggedServices, type Services } from '../testing/start-services';

let host: FakeHost;
let services: Services;

beforeEach(async () => {
  ({ host, services } = await startLoggedServices());
});

afterEach(() => stopLoggedServices(host));

// The logged arguments of each console call of a level, after the five styles.
const logged = (method: 'info' | 'warn' | 'error') => vi.mocked(console[method]).mock.calls.map((call) => call.slice(6));
const ok = { status: 200, headers: {}, body: { data: 1 } };

function scriptFetch(outcomes: Array<'fail' | object>) {
  let attempt = 0;
  host.on('network_fetch', () => {
    const outcome = outcomes[attempt++];
    if (outcome === 'fail') throw `error sending request for url (https://x.com/): attempt ${attempt}`;
    return outcome;
  });
}

describe('request', () => {
  it('retries failed attempts after 100, 200 and 400 ms and resolves with the first answer', async () => {
    scriptFetch(['fail', 'fail', 'fail', ok]);
    let result: unknown;
    void services.request({ url: 'https://x.com/', responseType: 'json' }).then((r) => (result = r));
    await host.settle();
    expect(host.callsOf('network_fetch')).toHaveLength(1);
    for (const [wait, attempts] of [
      [99, 1],
      [1, 2],
      [199, 2],
      [1, 3],
      [399, 3],
      [1, 4],
    ] as const) {
      await vi.advanceTimersByTimeAsync(wait);
      await host.settle();
      expect(host.callsOf('network_fetch')).toHaveLength(attempts);
    }
    expect(result).toEqual(ok);
    expect(logged('warn')).toEqual(
      [16, 15, 14].map((count, i) => [
        `Request failed, retry after ${100 * 2 ** i}ms, remaining retry count: ${count}`,
        `error sending request for url (https://x.com/): attempt ${i + 1}`,
      ]),
    );
    expect(logged('info').map((args) => String(args[0]).replace(/\(\+\d+ms\)/, ''))).toEqual([
      'REQ_0',
      'REQ_1',
      'REQ_2',
      'REQ_3',
      'RES_3',
    ]);
    expect(logged('error')).toEqual([]);
  });

  it('gives up after sixteen failed attempts and 153,500 ms of waiting', async () => {
    scriptFetch(Array(16).fill('fail'));
    let outcome: unknown;
    void services.request({ url: 'https://x.com/', responseType: 'json' }).catch((e) => (outcome = e));
    await host.settle();
    await vi.advanceTimersByTimeAsync(153_499);
    await host.settle();
    expect(host.callsOf('network_fetch')).toHaveLength(16);
    expect(outcome).toBeUndefined();
    // The last wait comes after the sixteenth attempt.
    await vi.advanceTimersByTimeAsync(1);
    await host.settle();
    expect(outcome).toBe('error sending request for url (https://x.com/): attempt 16');
    const warnings = logged('warn').map((args) => args[0]);
    expect(warnings).toHaveLength(16);
    expect(warnings[7]).toBe('Request failed, retry after 12800ms, remaining retry count: 9');
    expect(warnings[8]).toBe('Request failed, retry after 16000ms, remaining retry count: 8');
    expect(warnings[15]).toBe('Request failed, retry after 16000ms, remaining retry count: 1');
    expect(logged('error')).toEqual([['Max retry count reached, last error:', outcome]]);
    expect(host.callsOf('network_fetch')).toHaveLength(16);
  });

  // A decode error: the body of a "json" answer is no JSON object.
  const undecodable = 'error decoding response body: EOF while parsing a value at line 1 column 0';
  const notFound = { status: 404, headers: {}, body: '' };
  it.each([
    ['without onFailure: 16 attempts', undefined, undecodable, 16],
    ['whose onFailure gives nothing: 16 attempts', () => Promise.resolve(undefined), undecodable, 16],
    ['whose onFailure gives an answer: 1 attempt, that answer', () => Promise.resolve(notFound), notFound, 1],
    ['whose onFailure rejects: 1 attempt, that failure', () => Promise.reject('given up'), 'given up', 1],
  ])('retries a decode error by default; a request %s', async (_case, onFailure, expected, attempts) => {
    host.on('network_fetch', () => {
      throw undecodable;
    });
    const asked = vi.fn(onFailure);
    let outcome: unknown = 'pending';
    const done = services.request({ url: 'https://x.com/', responseType: 'json', ...(onFailure && { onFailure: asked }) });
    done.then(
      (answer) => (outcome = answer),
      (e) => (outcome = e),
    );
    await host.settle();
    await vi.advanceTimersByTimeAsync(153_500);
    await host.settle();
    expect(outcome).toEqual(expected);
    expect(host.callsOf('network_fetch')).toHaveLength(attempts);
    if (onFailure) expect(asked.mock.calls).toEqual(Array.from({ length: attempts }, () => [undecodable]));
    if (attempts === 16) expect(logged('warn').at(-1)?.[0]).toBe('Request failed, retry after 16000ms, remaining retry count: 1');
    else expect(logged('warn')).toEqual([]);
  });

  it('returns an error status on the first attempt, without retrying', async () => {
    const notFound = { status: 404, headers: { 'content-type': ['text/html'] }, body: 'Not Found' };
    scriptFetch([notFound]);
    await expect(services.request({ url: 'https://x.com/none', responseType: 'text' })).resolves.toEqual(notFound);
    expect(host.callsOf('network_fetch')).toHaveLength(1);
    expect(logged('warn')).toEqual([]);
  });

  it('rejects an invalid URL at once, with no attempt and no log line', async () => {
    scriptFetch([ok]);
    await expect(services.request({ url: 'x.com/no-scheme', responseType: 'json' })).rejects.toThrow(TypeError);
    await host.settle();
    expect(host.callsOf('network_fetch')).toEqual([]);
    expect(logged('info')).toEqual([]);
  });

  // A cancelled request makes no further attempt and rejects at once, even
  // while the host holds its answer or while it waits to try again.
  it.each([
    ['before it starts', 'before', 0],
    ['while the host holds its answer', 'held', 1],
    ['during the wait after a failed attempt', 'waiting', 1],
  ] as const)('ends at once when cancelled %s, with no further attempt', async (_when, moment, attempts) => {
    let answer!: (response: object) => void;
    host.on('network_fetch', () => {
      if (moment === 'held') return new Promise((resolve) => (answer = resolve));
      throw 'error sending request for url (https://x.com/): stalled';
    });
    const controller = new AbortController();
    if (moment === 'before') controller.abort();
    let outcome: unknown = 'pending';
    void services.request({ url: 'https://x.com/', responseType: 'json', signal: controller.signal }).then(
      (r) => (outcome = r),
      (e) => (outcome = e),
    );
    await host.settle();
    controller.abort();
    await host.settle();
    expect(outcome).toBe(controller.signal.reason);
    expect((outcome as Error).name).toBe('AbortError');
    // The held answer, when it comes late, is dropped; no retry follows.
    answer?.(ok);
    await vi.advanceTimersByTimeAsync(153_500);
    await host.settle();
    expect(outcome).toBe(controller.signal.reason);
    expect(host.callsOf('network_fetch')).toHaveLength(attempts);
    expect(logged('warn')).toHaveLength(moment === 'waiting' ? 1 : 0);
    expect(logged('error')).toEqual([]);
  });

  it.each([
    [
      { enable: true, useSystem: true },
      { enableProxy: true, proxyUrl: '' },
    ],
    [
      { enable: true, useSystem: false },
      { enableProxy: true, proxyUrl: 'http://10.0.0.1:8080' },
    ],
    [
      { enable: false, useSystem: true },
      { enableProxy: false, proxyUrl: '' },
    ],
    [
      { enable: false, useSystem: false },
      { enableProxy: false, proxyUrl: 'http://10.0.0.1:8080' },
    ],
  ])('sends the proxy choice of %j as %j', async (proxy, sent) => {
    services.settingsStore.getState().update({ proxy: { ...proxy, url: 'http://10.0.0.1:8080' } });
    scriptFetch([ok]);
    await services.request({ url: 'https://x.com/', responseType: 'json' });
    expect(host.callsOf('network_fetch')).toEqual([
      { method: 'GET', url: 'https://x.com/', body: '', headers: {}, responseType: 'json', ...sent },
    ]);
  });

  it('reads the proxy settings once, when the request starts', async () => {
    services.settingsStore.getState().update({ proxy: { enable: true, useSystem: false, url: 'http://a:1' } });
    scriptFetch(['fail', ok]);
    const done = services.request({ url: 'https://x.com/', responseType: 'json' });
    await host.settle();
    services.settingsStore.getState().update({ proxy: { enable: false, useSystem: true, url: 'http://b:2' } });
    await vi.advanceTimersByTimeAsync(100);
    await done;
    expect(host.callsOf('network_fetch').map((args) => [args.enableProxy, args.proxyUrl])).toEqual([
      [true, 'http://a:1'],
      [true, 'http://a:1'],
    ]);
  });

  it.each([
    [
      'https://x.com/i/api/graphql/abc/UserMedia',
      {
        features: '{"a":true,"b":false}',
        fieldToggles: '{"withArticlePlainText":false}',
        variables: '{"userId":"12", "count":20}',
      },
      'https://x.com/i/api/graphql/abc/UserMedia?features=%7B%22a%22%3Atrue%2C%22b%22%3Afalse%7D' +
        '&fieldToggles=%7B%22withArticlePlainText%22%3Afalse%7D&variables=%7B%22userId%22%3A%2212%22%2C+%22count%22%3A20%7D',
    ],
    ['https://example.com', undefined, 'https://example.com/'],
    ['https://example.com?q=a b', {}, 'https://example.com/?q=a%20b'],
    ['https://example.com/p?q=a b&r=1', { s: '*-._~ü/' }, 'https://example.com/p?q=a+b&r=1&s=*-._%7E%C3%BC%2F'],
  ])('sends %s with the query %j as %s', async (url, query, sent) => {
    scriptFetch([ok]);
    await services.request({ url, query, responseType: 'json' });
    expect(host.callsOf('network_fetch')[0].url).toBe(sent);
  });

  it('logs each attempt and its answer with the credentials hidden', async () => {
    services.settingsStore.getState().update({ proxy: { enable: true, useSystem: false, url: 'http://me:pw@10.0.0.1:8080' } });
    const answer = { status: 200, headers: { 'set-cookie': ['ct0=new; Path=/', 'lang=en'] }, body: 'hello' };
    host.on('network_fetch', async () => {
      await new Promise((resolve) => setTimeout(resolve, 250));
      return answer;
    });
    const headers = { Cookie: 'auth_token=a;ct0=b', Authorization: 'Bearer AAAA', 'X-Csrf-Token': 'b', Referer: 'https://x.com/' };
    const done = services.request({ url: 'https://x.com/home', method: 'POST', body: '{}', headers, responseType: 'text' });
    await host.settle();
    await vi.advanceTimersByTimeAsync(250);
    await expect(done).resolves.toEqual(answer);
    expect(logged('info')).toEqual([
      [
        'REQ_0',
        'POST',
        'https://x.com/home',
        {
          body: '{}',
          enableProxy: true,
          proxyUrl: 'http://me:******@10.0.0.1:8080',
          headers: { Cookie: '******', Authorization: '******', 'X-Csrf-Token': '******', Referer: 'https://x.com/' },
          responseType: 'text',
        },
      ],
      ['RES_0(+250ms)', 200, 'https://x.com/home', { ...answer, headers: { 'set-cookie': ['******', '******'] } }],
    ]);
    // What goes to the host is untouched.
    expect(host.callsOf('network_fetch')[0]).toMatchObject({ headers, proxyUrl: 'http://me:pw@10.0.0.1:8080' });
  });
});

describe('getSystemProxyUrl', () => {
  it.each([
    [{ http: '127.0.0.1:3128', https: 'proxy.lan:8443' }, 'http://proxy.lan:8443'],
    [{ http: '127.0.0.1:3128' }, 'http://127.0.0.1:3128'],
    [{ https: '', http: '127.0.0.1:3128' }, 'http://127.0.0.1:3128'],
    [{ http: '', https: '' }, ''],
    [{ socks: '127.0.0.1:1080' }, ''],
    [{}, ''],
  ])('turns %j into %j', async (table, url) => {
    host.on('network_get_system_proxy_url', () => table);
    await expect(services.getSystemProxyUrl()).resolves.toBe(url);
  });

  it('passes a rejection on unchanged', async () => {
    host.on('network_get_system_proxy_url', () => {
      throw 'Failed to read the system proxy';
    });
    await expect(services.getSystemProxyUrl()).rejects.toBe('Failed to read the system proxy');
  });
});
