// The stand-in's late answers, as a benchmark sets them to act like a real
// network: each request to an API host or a media host waits its own delay
// before it is answered (concurrent ones wait alongside each other, not in
// turn), over HTTP/1.1 and HTTP/2 alike; other hosts answer at once.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { request } from 'node:https';
import { connect } from 'node:http2';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerDelays, startWorld } from '../harness/world.mjs';
import { expectedBytes } from '../harness/media.mjs';
import { photoHost, releaseListUrl, videoHost, xHost, xLegacyHost } from '../harness/names.mjs';

describe('the delays of the stand-in answers', () => {
  it.each([
    ['unset', {}, { api: 0, media: 0 }],
    ['empty', { VORLANE_E2E_API_DELAY: '', VORLANE_E2E_MEDIA_DELAY: '' }, { api: 0, media: 0 }],
    ['both set', { VORLANE_E2E_API_DELAY: '400', VORLANE_E2E_MEDIA_DELAY: '60' }, { api: 400, media: 60 }],
    ['one set', { VORLANE_E2E_MEDIA_DELAY: '60' }, { api: 0, media: 60 }],
  ])('reads them from the environment: %s', (_, env, delays) => {
    expect(answerDelays(env)).toEqual(delays);
  });

  // A value the bench cannot read must not leave it quietly on loopback.
  it.each(['400ms', '-5', '1.5', 'abc', ' 400'])('refuses %j', (value) => {
    expect(() => answerDelays({ VORLANE_E2E_API_DELAY: value })).toThrow(/VORLANE_E2E_API_DELAY/);
    expect(() => answerDelays({ VORLANE_E2E_MEDIA_DELAY: value })).toThrow(/VORLANE_E2E_MEDIA_DELAY/);
  });

  describe('on a running stand-in', () => {
    const api = 1500;
    const media = 1000;
    const saved = { ...process.env };
    /** @type {any} */
    let world;
    /** When each handler was reached: `${host}${url}` (each request's own) -> ms. */
    const reached = new Map();
    const ca = () => readFileSync(join(/** @type {string} */ (process.env.VORLANE_TEST_CA_DIR), 'ca.pem'));

    beforeAll(async () => {
      process.env.VORLANE_E2E_API_DELAY = String(api);
      process.env.VORLANE_E2E_MEDIA_DELAY = String(media);
      const noted = (/** @type {any} */ req, /** @type {any} */ res, /** @type {string} */ name, /** @type {Function} */ own) => {
        reached.set(`${name}${req.url}`, Date.now());
        return own(req, res, name);
      };
      const release = releaseListUrl();
      const names = [xHost, xLegacyHost, photoHost, videoHost, ...(release ? [new URL(release).hostname] : [])];
      world = await startWorld({ handlers: Object.fromEntries(names.map((n) => [n, noted])) });
    });
    afterAll(async () => {
      process.env = saved;
      await world?.close();
    });

    /** One HTTP/1.1 GET on a connection of its own. @param {string} url @param {Record<string, string>} [headers] */
    const get = (url, headers = {}) =>
      new Promise((resolve, reject) => {
        const req = request(url, { ca: ca(), headers, agent: false }, (res) => {
          const chunks = /** @type {Buffer[]} */ ([]);
          res.on('data', (c) => chunks.push(c));
          res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
          res.on('error', reject);
        });
        req.on('error', reject);
        req.end();
      });

    /** GETs on one HTTP/2 connection, all at once. @param {string} origin @param {string[]} paths */
    const getAllOverHttp2 = (origin, paths) => {
      const session = connect(origin, { ca: ca() });
      return Promise.all(
        paths.map(
          (path) =>
            new Promise((resolve, reject) => {
              const stream = session.request({ ':path': path });
              const chunks = /** @type {Buffer[]} */ ([]);
              let status = 0;
              stream.on('response', (h) => (status = Number(h[':status'])));
              stream.on('data', (c) => chunks.push(c));
              stream.on('end', () => resolve({ status, body: Buffer.concat(chunks) }));
              stream.on('error', reject);
            }),
        ),
      ).finally(() => session.close());
    };

    it('answers each API and media request after its own delay, the others at once', async () => {
      const { session } = world.x;
      const probe = { 'User-Agent': 'Mozilla/5.0 AppleWebKit/605.1.15', Referer: 'https://x.com', Cookie: session.cookieString };
      const photos = ['/media/late-1.jpg?name=orig', '/media/late-2.jpg?name=orig', '/media/late-3.jpg?name=small'];
      const videos = ['/tweet_video/late-1.mp4', '/tweet_video/late-2.mp4'];
      const release = releaseListUrl();
      const [probes, legacy, photo1, photosOver2, video, releases] = await Promise.all([
        Promise.all([1, 2, 3].map((n) => get(`https://x.com/?n=${n}`, probe))),
        get('https://twitter.com/'),
        get(`https://${photoHost}${photos[0]}`),
        getAllOverHttp2(`https://${photoHost}`, photos.slice(1)),
        Promise.all(videos.map((p) => get(`https://${videoHost}${p}`))),
        release ? get(release, { 'User-Agent': 'Vorlane' }) : null,
      ]);

      // The late answers are the stand-in's own.
      expect(probes.map((/** @type {any} */ r) => r.status)).toEqual([200, 200, 200]);
      for (const r of probes) expect(String(r.body)).toContain(`"screen_name":"${session.screenName}"`);
      expect(world.x.violations).toEqual([]);
      expect(String(legacy.body)).toContain('twitter');
      for (const [r, path] of [
        [photo1, photos[0]],
        ...photosOver2.map((/** @type {any} */ r, /** @type {number} */ i) => [r, photos[i + 1]]),
      ]) {
        expect(r.status).toBe(200);
        expect(r.body.equals(expectedBytes(`https://${photoHost}${path}`))).toBe(true);
      }
      video.forEach((/** @type {any} */ r, /** @type {number} */ i) =>
        expect(r.body.equals(expectedBytes(`https://${videoHost}${videos[i]}`))).toBe(true),
      );
      if (releases) expect(releases.status).toBe(200);

      // Arrival (the server's log) to the handler, per request.
      const waits = world.log.map((/** @type {any} */ e) => ({
        host: e.host,
        arrived: e.at,
        reached: reached.get(`${e.host}${e.url}`),
      }));
      expect(waits).toHaveLength(3 + 1 + 3 + 2 + (releases ? 1 : 0));
      const delayOf = (/** @type {string} */ host) =>
        [xHost, xLegacyHost].includes(host) ? api : [photoHost, videoHost].includes(host) ? media : 0;
      const late = waits.filter((w) => delayOf(w.host) > 0);
      for (const w of late) {
        // Timers may fire a few milliseconds short of the wall clock.
        expect(w.reached - w.arrived, w.host).toBeGreaterThanOrEqual(delayOf(w.host) - 20);
        // Each waits its own delay, not those of the requests before it: in
        // turn, the third of a host would wait three.
        expect(w.reached - w.arrived, w.host).toBeLessThan(2 * delayOf(w.host));
      }
      // A host without a delay is answered before any late one.
      for (const w of waits.filter((w) => delayOf(w.host) === 0)) {
        expect(w.reached).toBeLessThan(Math.min(...late.map((w) => w.reached)));
      }
    });
  });
});
