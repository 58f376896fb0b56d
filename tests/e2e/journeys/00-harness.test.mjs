// The harness itself: the namespace's names and CA reach the program's three
// TLS clients (the host's libcurl, the web view, aria2c), the stand-in checks
// what X checks, the media and release hosts serve what the journeys expect.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startWorld } from '../harness/world.mjs';
import { makeJourneyHome, startProgram } from '../harness/program.mjs';
import { bearerToken, features as currentFeatures, formEncode, laterQueryIds, retiredQueryIds } from '../harness/x-service.mjs';
import { capturedAccount } from '../harness/accounts.mjs';
import { expectedBytes } from '../harness/media.mjs';
import { releaseListUrl } from '../harness/names.mjs';

const run = (cmd, args) =>
  new Promise((resolve) =>
    execFile(cmd, args, { encoding: 'utf8' }, (error, stdout, stderr) => resolve({ code: error?.code ?? 0, stdout, stderr })),
  );

describe('the harness', () => {
  let world;
  let program;
  let home;
  beforeAll(async () => {
    world = await startWorld();
    world.x.addAccount(capturedAccount());
    home = makeJourneyHome();
    program = await startProgram(world, { home });
  });
  afterAll(async () => {
    await program?.close();
    home?.remove();
    await world?.close();
  });

  const fetch = async (url, headers, responseType = 'text', proxy = {}) => {
    const reply = await program.host.command('network_fetch', {
      method: 'GET',
      url,
      body: '',
      enableProxy: proxy.url !== undefined,
      proxyUrl: proxy.url ?? '',
      headers,
      responseType,
    });
    if (!reply.ok) throw new Error(reply.error);
    return reply.value;
  };
  const ua = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';
  /** The headers of the program's GraphQL requests for this session. */
  const apiHeaders = (session) => ({
    'User-Agent': ua,
    Referer: 'https://x.com',
    Authorization: `Bearer ${bearerToken}`,
    Cookie: session.cookieString,
    'X-Csrf-Token': session.ct0,
  });

  it('starts from an empty HOME', () => {
    expect(readdirSync(home.home).filter((n) => !n.startsWith('.'))).toEqual([]);
  });

  it('answers the host at the real X address, checking the probe and the GraphQL requests', async () => {
    const { session } = world.x;
    const probe = await fetch('https://x.com/', { 'User-Agent': ua, Referer: 'https://x.com', Cookie: session.cookieString });
    expect(probe.status).toBe(200);
    expect(probe.body).toContain(`"screen_name":"${session.screenName}"`);
    const signedOut = await fetch('https://x.com/', { 'User-Agent': ua, Referer: 'https://x.com', Cookie: 'auth_token=x;ct0=y' });
    expect(signedOut.body).not.toContain('screen_name');
    expect(world.x.violations).toEqual([]);

    // The lookup's own switches first, then those of X's current web client.
    const features = currentFeatures.UserByScreenName;
    const names = Object.keys(features);
    expect(names.slice(0, 2)).toEqual(['hidden_profile_likes_enabled', 'hidden_profile_subscriptions_enabled']);
    expect(names.slice(11, 13)).toEqual([
      'subscriptions_feature_can_gift_premium',
      'profile_label_improvements_pcf_label_in_post_enabled',
    ]);
    // A switch of the lookup's own list keeps its value.
    expect(features.subscriptions_verification_info_is_identity_verified_enabled).toBe(true);
    const q = (name, value) => `${name}=${formEncode(JSON.stringify(value))}`;
    const url = (params, id = 'Gb-d6r0vxPOADdG62OEBpQ') => `https://x.com/i/api/graphql/${id}/UserByScreenName?${params.join('&')}`;
    const good = [
      q('features', features),
      q('fieldToggles', { withAuxiliaryUserLabels: false }),
      q('variables', { screen_name: 'XDevelopers', withSafetyModeUserFields: true }),
    ];
    const headers = apiHeaders(session);
    const user = await fetch(url(good), headers, 'json');
    expect(user.status).toBe(200);
    expect(user.body.data.user.result.legacy.screen_name).toBe('XDevelopers');
    expect(world.x.violations).toEqual([]);

    // What X refuses: parameters out of order, a wrong CSRF token, no bearer
    // token, a query id it has retired.
    const retired = await fetch(url(good, retiredQueryIds.UserByScreenName), headers, 'json');
    expect(retired).toMatchObject({ status: 404, body: { errors: [{ message: 'Query: Unspecified' }] } });
    world.x.violations.length = 0;
    const refused = [
      [url([good[1], good[0], good[2]]), headers, 400],
      [url(good), { ...headers, 'X-Csrf-Token': 'other' }, 403],
      [url(good), { ...headers, Authorization: '' }, 401],
      [url([good[0], good[1], q('variables', { withSafetyModeUserFields: true, screen_name: 'XDevelopers' })]), headers, 400],
    ];
    for (const [address, h, status] of refused) expect((await fetch(address, h, 'text')).status).toBe(status);
    expect(world.x.violations.map((v) => v.status)).toEqual([400, 403, 401, 400]);
    world.x.violations.length = 0;
  });

  it("serves X's web client in both layouts; once X retires its ids, it answers only fresh ones with the listed switches", async () => {
    const { session } = world.x;
    const pageHeaders = { 'User-Agent': ua, Referer: 'https://x.com', Cookie: session.cookieString };
    for (const layout of ['responsive', 'x-web']) {
      world.x.webClient.layout = layout;
      const { body } = await fetch('https://x.com/', pageHeaders);
      const named = [...body.matchAll(/src="https:\/\/abs\.twimg\.com([^"]+)"/g)].map((m) => m[1]);
      expect(named.length, layout).toBeGreaterThan(0);
      expect(body).toMatch(/"featureSwitch":\{.*"verified_phone_label_enabled":\{"value":true\}/);
      expect(body).toContain(`"screen_name":"${session.screenName}"`);
      for (const [path, text] of world.x.published().scripts) {
        expect(await fetch(`https://abs.twimg.com${path}`, { 'User-Agent': ua })).toMatchObject({ status: 200, body: text });
      }
    }
    const path = [...world.x.published().scripts.keys()][0];
    expect((await fetch(`https://abs.twimg.com${path}`, { 'User-Agent': ua, Cookie: session.cookieString })).status).toBe(400);
    world.x.violations.length = 0;

    const headers = apiHeaders(session);
    const q = (name, value) => `${name}=${formEncode(JSON.stringify(value))}`;
    const lookup = (id, features) =>
      fetch(
        `https://x.com/i/api/graphql/${id}/UserByScreenName?` +
          [
            q('features', features),
            q('fieldToggles', { withAuxiliaryUserLabels: false }),
            q('variables', { screen_name: 'XDevelopers', withSafetyModeUserFields: true }),
          ].join('&'),
        headers,
        'json',
      );
    expect((await lookup(laterQueryIds.UserByScreenName, currentFeatures.UserByScreenName)).status).toBe(200);

    const fresh = world.x.retire('404').operations.UserByScreenName;
    expect(await lookup(laterQueryIds.UserByScreenName, currentFeatures.UserByScreenName)).toMatchObject({
      status: 404,
      body: { errors: [{ message: 'Query: Unspecified' }] },
    });
    // The pinned switches lack those X added; a switch the page does not give goes as false.
    const missing = await lookup(fresh.id, currentFeatures.UserByScreenName);
    expect(missing.status).toBe(400);
    expect(missing.body.errors[0].message).toBe('The following features cannot be null: content_disclosure_indicator_enabled');
    expect((await lookup(fresh.id, { ...fresh.switches, verified_phone_label_enabled: false })).status).toBe(400);
    const found = await lookup(fresh.id, fresh.switches);
    expect(found.status).toBe(200);
    expect(found.body.data.user.result.legacy.screen_name).toBe('XDevelopers');

    world.x.retire('unspecified');
    expect(await lookup(fresh.id, fresh.switches)).toMatchObject({
      status: 200,
      body: { errors: [{ message: 'Query: Unspecified' }] },
    });
    expect((await lookup(fresh.id, fresh.switches)).body.data).toBeUndefined();
    expect(world.x.violations.map((v) => [v.status, v.retired ?? false])).toEqual([
      [404, true],
      [400, false],
      [400, false],
      [200, true],
      [200, true],
    ]);
    world.x.violations.length = 0;
  });

  it('serves pictures the web view shows and files aria2c downloads, directly and through the proxy', async () => {
    const size = await program.host.session.executeAsync(`
      const done = arguments[0];
      const img = new Image();
      img.onload = () => done([img.naturalWidth, img.naturalHeight]);
      img.onerror = () => done('error');
      img.src = 'https://pbs.twimg.com/media/harness.jpg?format=jpg&name=small';
    `);
    expect(size).toEqual([96, 72]);

    const dir = mkdtempSync(join(tmpdir(), 'vorlane-e2e-aria-'));
    try {
      const direct = 'https://video.twimg.com/tweet_video/harness.mp4';
      const viaProxy = 'https://video.twimg.com/ext_tw_video/1/pu/vid/avc1/1280x720/harness.mp4?tag=12';
      const { username, password } = world.proxyCredentials;
      const a = await run('aria2c', ['-q', '-d', dir, '-o', 'direct.mp4', direct]);
      const b = await run('aria2c', [
        '-q',
        '-d',
        dir,
        '-o',
        'proxied.mp4',
        `--all-proxy=http://${username}:${password}@127.0.0.1:${world.proxy.port}`,
        viaProxy,
      ]);
      expect([a.code, b.code], a.stderr + b.stderr + a.stdout + b.stdout).toEqual([0, 0]);
      expect(readFileSync(join(dir, 'direct.mp4')).equals(expectedBytes(direct))).toBe(true);
      expect(readFileSync(join(dir, 'proxied.mp4')).equals(expectedBytes(viaProxy))).toBe(true);
      expect(world.proxy.tunnelsTo('video.twimg.com').map((e) => e.authorized)).toEqual([true]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('serves the release list with a "link" header to its next page', async ({ skip }) => {
    if (!releaseListUrl()) skip();
    world.releases.newer();
    const first = await fetch(releaseListUrl(), { 'User-Agent': 'Vorlane' });
    expect(JSON.parse(first.body).every((r) => r.prerelease)).toBe(true);
    const next = /<([^>]+)>; rel="next"/.exec(first.headers.link[0])[1];
    const second = await fetch(next, { 'User-Agent': 'Vorlane' });
    expect(JSON.parse(second.body)[0]).toMatchObject({ tag_name: 'v2.3.0', prerelease: false });
    world.releases.equal();
  });
});
