// The system proxy: network_get_system_proxy_url and network_fetch with an
// empty proxy address, in hosts started with their own environment.
import { describe, it, expect, beforeAll, afterAll, beforeEach } from 'vitest';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchHost, makeHome } from '../support/host.mjs';
import { startHttpServer } from '../support/servers/http-server.mjs';
import { startProxy } from '../support/servers/proxy-server.mjs';
import { trustedTestCa } from '../support/servers/test-ca.mjs';
import { noProxyEnvironment, fetchArgs, commandReplyText } from '../support/servers/fetch-args.mjs';

const ca = trustedTestCa();

let proxy, near, far, secure;
// What went through the proxy to the test's own loopback servers; the program's
// own requests (the update check at start) go elsewhere and are left out.
const ownTraffic = () => proxy.log.filter((e) => /^(https?:\/\/)?127\./.test(e.target));
beforeAll(async () => {
  proxy = await startProxy();
  near = await startHttpServer();
  far = await startHttpServer({ host: '127.0.0.2' });
  for (const s of [near, far]) s.route('*', (req, res) => res.end('direct'));
  if (ca) {
    secure = await startHttpServer({ tls: ca.server });
    secure.route('*', (req, res) => res.end('secure'));
  }
});
afterAll(async () => {
  await Promise.all([proxy?.close(), near?.close(), far?.close(), secure?.close()]);
});
beforeEach(() => {
  proxy.clear();
  near.clear();
  far.clear();
});

/** Runs a host with the given environment for the tests inside. */
function withHost(env, options = {}) {
  const state = {};
  beforeAll(async () => {
    state.host = await launchHost({ env: { ...noProxyEnvironment, ...env }, ...options });
  });
  afterAll(async () => {
    await state.host?.dispose();
    options.home?.remove();
  });
  return {
    systemProxy: async () => (await state.host.command('network_get_system_proxy_url')).value,
    fetch: (url, over = {}) => state.host.command('network_fetch', fetchArgs({ url, enableProxy: true, ...over })),
    replyText: (command, args) => commandReplyText(state.host, command, args),
  };
}

describe('with HTTP_PROXY, HTTPS_PROXY and a bypass list', () => {
  const env = () => ({
    HTTP_PROXY: proxy.address,
    HTTPS_PROXY: `http://${proxy.address}`,
    NO_PROXY: ' 127.0.0.2 , 10.0.0.0/8',
  });
  const lazyEnv = {};
  beforeAll(() => Object.assign(lazyEnv, env()));
  const host = withHost(lazyEnv);

  it('reports host and port by scheme, http before https', async () => {
    expect(await host.systemProxy()).toEqual({ http: proxy.address, https: proxy.address });
    const text = await host.replyText('network_get_system_proxy_url', { ignored: true });
    expect(Object.keys(JSON.parse(text).value)).toEqual(['http', 'https']);
  });

  it('sends requests through the proxy unless the host is on the bypass list', async () => {
    expect((await host.fetch(near.url('/a'))).value.body).toBe('direct');
    expect(ownTraffic().map((e) => e.target)).toEqual([near.url('/a')]);
    proxy.clear();
    expect((await host.fetch(far.url('/b'))).value.body).toBe('direct');
    expect(far.requests).toHaveLength(1);
    expect(ownTraffic()).toEqual([]);
    // With the proxy switched off nothing goes through it.
    await host.fetch(near.url('/c'), { enableProxy: false });
    expect(ownTraffic()).toEqual([]);
  });

  it.skipIf(!ca)('tunnels https targets through the https entry', async () => {
    expect((await host.fetch(secure.url('/s'))).value.body).toBe('secure');
    expect(ownTraffic()).toEqual([expect.objectContaining({ method: 'CONNECT', target: `127.0.0.1:${secure.port}` })]);
  });
});

describe('with NO_PROXY "*"', () => {
  const lazyEnv = { NO_PROXY: '*' };
  beforeAll(() => Object.assign(lazyEnv, { HTTP_PROXY: `http://${proxy.address}` }));
  const host = withHost(lazyEnv);

  it('sends system-proxy requests direct, but an explicit proxy still gets them', async () => {
    expect(await host.systemProxy()).toEqual({ http: proxy.address });
    await host.fetch(near.url('/system'));
    expect(ownTraffic()).toEqual([]);
    expect(near.requests).toHaveLength(1);
    await host.fetch(near.url('/explicit'), { proxyUrl: proxy.address });
    expect(ownTraffic().map((e) => e.target)).toEqual([near.url('/explicit')]);
  });
});

describe('with REQUEST_METHOD set and ALL_PROXY', () => {
  const lazyEnv = { REQUEST_METHOD: 'GET', HTTP_PROXY: '127.0.0.1:1' };
  beforeAll(() => Object.assign(lazyEnv, { ALL_PROXY: `${proxy.address}`, HTTPS_PROXY: '127.0.0.1:2' }));
  const host = withHost(lazyEnv);

  it('lets ALL_PROXY replace the per-scheme entries', async () => {
    expect(await host.systemProxy()).toEqual({ http: proxy.address, https: proxy.address });
    await host.fetch(near.url('/all'));
    expect(ownTraffic().map((e) => e.target)).toEqual([near.url('/all')]);
  });
});

describe('with the desktop proxy settings', () => {
  // GSettings' key-file back end reads the settings from the fresh HOME.
  const home = makeHome();
  const lazyEnv = { GSETTINGS_BACKEND: 'keyfile' };
  beforeAll(() => {
    const dir = join(home.env.XDG_CONFIG_HOME, 'glib-2.0', 'settings');
    mkdirSync(dir, { recursive: true });
    writeFileSync(
      join(dir, 'keyfile'),
      [
        '[system/proxy]',
        "mode='manual'",
        '',
        '[system/proxy/http]',
        "host='127.0.0.1'",
        `port=${proxy.port}`,
        '',
        '[system/proxy/https]',
        "host=''",
        'port=0',
        '',
      ].join('\n'),
    );
  });
  const host = withHost(lazyEnv, { home });

  it('uses the manual proxy when no variable gives one', async () => {
    expect(await host.systemProxy()).toEqual({ http: proxy.address });
    await host.fetch(near.url('/desktop'));
    expect(ownTraffic().map((e) => e.target)).toEqual([near.url('/desktop')]);
  });
});
