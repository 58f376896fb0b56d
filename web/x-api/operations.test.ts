// The operations through the real request bridge and app-state store, behind
// a fake host whose network answers come from a stand-in X.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ResponseType } from '../services';
import { FakeHost, folders } from '../testing/fake-host';
import { startServices, type Services } from '../testing/start-services';
import { FakeXWebClient, operationText, pageText, scriptText, type Retirement } from '../testing/x-web-client';
import { logged } from '../testing/log-stand-in';
import { queryIds } from './config';

const appStateFile = `${folders.appData}/app-state.json`;
const retiredMessage = 'X 的接口已更新，请检查 Vorlane 是否有新版本';
const client = 'https://abs.twimg.com/responsive-web/client-web';
const xWeb = 'https://abs.twimg.com/x-web/x-web';

let x: FakeXWebClient;
let host: FakeHost;
let services: Services;
let xApi: typeof import('./index');

/** A program start: the app-state file as given, then the X client loaded afresh. */
async function start(storedState?: Record<string, unknown>) {
  ({ host, services } = await startServices((h) => {
    h.dirs.add(folders.appData);
    if (storedState) h.files.set(appStateFile, JSON.stringify({ state: storedState, version: 1 }, null, 2));
  }));
  host.on('network_fetch', (args) => x.answer({ url: String(args.url), responseType: args.responseType as ResponseType }));
  await services.appStateLoaded;
  services.appStateStore.getState().setCookieString('auth_token=tok;ct0=csrf');
  xApi = await import('./index');
}

const fresh = { UserByScreenName: 'NewLookup_1', UserMedia: 'NewMedia_2', UserTweets: 'NewTweets_3' };

/** X's web client publishes fresh ids in one of its layouts, and X takes only those. */
function publishFreshIds(layout: 'responsive-web' | 'x-web') {
  const lookup = operationText(
    fresh.UserByScreenName,
    'UserByScreenName',
    ['rweb_cashtags_enabled', 'post_ctas_fetch_enabled'],
    ['withAuxiliaryUserLabels'],
  );
  const media = operationText(fresh.UserMedia, 'UserMedia', ['rweb_cashtags_enabled', 'responsive_web_grok_annotations_enabled']);
  const tweets = operationText(fresh.UserTweets, 'UserTweets', ['content_disclosure_indicator_enabled'], ['withArticlePlainText']);
  const switches = { rweb_cashtags_enabled: true, post_ctas_fetch_enabled: true, responsive_web_grok_annotations_enabled: false };
  if (layout === 'responsive-web') {
    x.page = pageText([`${client}/main.aa11bb22.js`, `${client}/endpoints.Timeline.cc33.js`], switches);
    x.scripts.set(`${client}/main.aa11bb22.js`, scriptText(lookup));
    x.scripts.set(`${client}/endpoints.Timeline.cc33.js`, scriptText(media, tweets));
  } else {
    x.page = pageText([`${xWeb}/entry-dd44.js`], switches);
    x.scripts.set(`${xWeb}/entry-dd44.js`, `const a=["assets/profile-ee55.js"];${scriptText(lookup)}`);
    x.scripts.set(`${xWeb}/assets/profile-ee55.js`, scriptText(media, tweets));
  }
  x.live.clear();
  for (const [name, id] of Object.entries(fresh)) x.live.set(id, name);
}

const calls = {
  UserByScreenName: () => xApi.getUserByScreenName('alice'),
  UserMedia: () => xApi.getUserMediaPage('42'),
  UserTweets: () => xApi.getUserTweetsPage('42'),
};
type Name = keyof typeof calls;

const idsSent = () => x.graphqlCalls().map((call) => call.queryId);
const pageReads = () => x.asked.filter((url) => url === 'https://x.com/').length;

beforeEach(() => {
  x = new FakeXWebClient();
  for (const [name, id] of Object.entries(queryIds)) x.live.set(id, name);
  vi.stubGlobal('navigator', { userAgent: 'TestWebView/1.0' });
});

afterEach(() => {
  host?.stop();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('when X retires the pinned ids', () => {
  const cases: [Name, Retirement, 'responsive-web' | 'x-web'][] = [];
  for (const name of Object.keys(calls) as Name[]) {
    for (const retirement of ['status 404', 'Query: Unspecified'] as Retirement[]) {
      for (const layout of ['responsive-web', 'x-web'] as const) cases.push([name, retirement, layout]);
    }
  }

  it.each(cases)(
    '%s answered with %s: tried once more with the id of the %s client, which is kept',
    async (name, retirement, layout) => {
      await start();
      publishFreshIds(layout);
      x.retirement = retirement;
      await calls[name]();
      expect(idsSent()).toEqual([queryIds[name], fresh[name]]);
      expect(pageReads()).toBe(1);
      // Later requests send the read id at once.
      await calls[name]();
      expect(idsSent()).toEqual([queryIds[name], fresh[name], fresh[name]]);
      const kept = services.appStateStore.getState().xOperations!;
      expect(Object.keys(kept)).toEqual(['UserByScreenName', 'UserMedia', 'UserTweets']);
      expect(kept[name].queryId).toBe(fresh[name]);
      expect(Math.abs(kept[name].readAt - Date.now())).toBeLessThan(60_000);
    },
  );

  it("sends the read operation's switches with the page's values and its field toggles", async () => {
    await start();
    publishFreshIds('responsive-web');
    await calls.UserByScreenName();
    await calls.UserTweets();
    const [, lookup, tweets] = x.graphqlCalls();
    expect([...lookup.params.keys()]).toEqual(['features', 'fieldToggles', 'variables']);
    expect(lookup.params.get('features')).toBe('{"rweb_cashtags_enabled":true,"post_ctas_fetch_enabled":true}');
    expect(lookup.params.get('fieldToggles')).toBe('{"withAuxiliaryUserLabels":false}');
    // A switch the page gives no value is sent false.
    expect(tweets.params.get('features')).toBe('{"content_disclosure_indicator_enabled":false}');
    expect(tweets.params.get('fieldToggles')).toBe('{"withArticlePlainText":false}');
    expect(tweets.params.get('variables')).toBe(
      '{"userId":"42","count":20,"includePromotedContent":true,"withQuickPromoteEligibilityTweetFields":true,"withVoice":true,"withV2Timeline":true}',
    );
  });

  it('reads the web client once for requests that fail while it is read, and each uses its result', async () => {
    await start();
    publishFreshIds('x-web');
    let open!: () => void;
    x.pageGate = new Promise<void>((resolve) => (open = resolve));
    const results = Promise.all([calls.UserByScreenName(), calls.UserMedia(), calls.UserTweets(), calls.UserMedia()]);
    await vi.waitFor(() => expect(x.graphqlCalls()).toHaveLength(4));
    await host.settle();
    open();
    const [user] = await results;
    expect(user.id).toBe('42');
    expect(pageReads()).toBe(1);
    expect(x.askedFor('https://abs.twimg.com/')).toEqual([`${xWeb}/entry-dd44.js`, `${xWeb}/assets/profile-ee55.js`]);
    expect(idsSent().slice(4).sort()).toEqual([fresh.UserByScreenName, fresh.UserMedia, fresh.UserMedia, fresh.UserTweets].sort());
    expect(logged().info.mock.calls.filter(([line]) => String(line).startsWith("Read X's web client"))).toHaveLength(1);
  });

  it('tries the read id only once: when X refuses it too, the request fails with the message', async () => {
    await start();
    publishFreshIds('responsive-web');
    x.live.delete(fresh.UserMedia);
    await expect(calls.UserMedia()).rejects.toThrow(new xApi.RetiredQueryError('UserMedia'));
    expect(idsSent()).toEqual([queryIds.UserMedia, fresh.UserMedia]);
  });

  it('gives the message when the web client lists none of the operations, and reads it again only after 10 minutes', async () => {
    vi.useFakeTimers({ toFake: ['Date'], now: new Date('2026-12-01T08:00:00Z') });
    await start();
    x.page = pageText([`${client}/main.aa11bb22.js`], {});
    x.scripts.set(`${client}/main.aa11bb22.js`, scriptText('var ops=["UserByScreenName","UserMedia","UserTweets"];'));
    x.live.clear();
    const failure = await calls.UserByScreenName().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(xApi.RetiredQueryError);
    expect((failure as Error).message).toBe(retiredMessage);
    expect(logged().warn.mock.calls).toContainEqual(["Read X's web client: 1 scripts read, no operation found"]);
    expect(services.appStateStore.getState().xOperations).toBeUndefined();
    for (const name of ['UserByScreenName', 'UserMedia', 'UserTweets'] as Name[]) {
      vi.setSystemTime(new Date('2026-12-01T08:09:59Z'));
      await expect(calls[name]()).rejects.toThrow(retiredMessage);
    }
    expect(pageReads()).toBe(1);
    vi.setSystemTime(new Date('2026-12-01T08:10:01Z'));
    await expect(calls.UserMedia()).rejects.toThrow(retiredMessage);
    expect(pageReads()).toBe(2);
  });
});

describe('the kept operations at a later start', () => {
  const kept = {
    UserByScreenName: { queryId: 'KeptLookup', features: { rweb_cashtags_enabled: true }, fieldToggles: {}, readAt: 1764000000000 },
    UserMedia: { queryId: 'KeptMedia', features: { post_ctas_fetch_enabled: false }, fieldToggles: {}, readAt: 1764000000000 },
  };

  it('sends the kept ids first, with no refused request before them', async () => {
    x.live.set('KeptLookup', 'UserByScreenName');
    x.live.set('KeptMedia', 'UserMedia');
    await start({ xOperations: kept });
    await calls.UserByScreenName();
    await calls.UserMedia();
    await calls.UserTweets();
    expect(idsSent()).toEqual(['KeptLookup', 'KeptMedia', queryIds.UserTweets]);
    expect(x.graphqlCalls()[0].params.get('features')).toBe('{"rweb_cashtags_enabled":true}');
    expect(pageReads()).toBe(0);
  });

  it('falls back to the pinned id when X refuses a kept one, and keeps it no longer', async () => {
    x.live.set('KeptMedia', 'UserMedia');
    await start({ xOperations: kept });
    await calls.UserByScreenName();
    expect(idsSent()).toEqual(['KeptLookup', queryIds.UserByScreenName]);
    expect(Object.keys(services.appStateStore.getState().xOperations!)).toEqual(['UserMedia']);
    await host.settle();
    expect(Object.keys(JSON.parse(host.files.get(appStateFile)!).state.xOperations)).toEqual(['UserMedia']);
    expect(pageReads()).toBe(0);
  });

  it.each([
    ['a list', [kept.UserMedia]],
    ['a query id holding a slash', { UserMedia: { ...kept.UserMedia, queryId: '../KeptMedia' } }],
    ['a switch stored as a text', { UserMedia: { ...kept.UserMedia, features: { post_ctas_fetch_enabled: 'false' } } }],
    ['no time of reading', { UserMedia: { ...kept.UserMedia, readAt: undefined } }],
    ['one good entry beside a bad one', { UserMedia: kept.UserMedia, UserTweets: { queryId: 7 } }],
  ])('counts %s as missing and sends the pinned id', async (_case, stored) => {
    x.live.set('KeptMedia', 'UserMedia');
    await start({ cookieString: '', xOperations: stored });
    expect(services.appStateStore.getState().xOperations).toBeUndefined();
    await calls.UserMedia();
    expect(idsSent()).toEqual([queryIds.UserMedia]);
  });

  it('writes nothing of its own into a first start’s file', async () => {
    await start();
    await host.settle();
    expect(JSON.parse(host.files.get(appStateFile)!).state).not.toHaveProperty('xOperations');
  });
});

describe('answers that are no retirement', () => {
  const json = (status: number, body: unknown) => ({ status, headers: {}, body });

  it.each([
    ['a 429', json(429, { errors: [{ message: 'Rate limit exceeded' }] }), 'Response error: status=429'],
    [
      'a 400 for a missing switch',
      json(400, { errors: [{ message: 'The following features cannot be null: a' }] }),
      'Response error: status=400',
    ],
    [
      'a 200 with errors and no data',
      json(200, { errors: [{ message: 'Dependency: Internal error' }, { message: 'second' }] }),
      'Response error: Dependency: Internal error',
    ],
    ['a 200 with data: {} and errors', json(200, { data: {}, errors: [{ message: 'Not found' }] }), 'Response error: Not found'],
    ['a 200 with an error without a message', json(200, { errors: [{ code: 131 }] }), 'Response error: status=200'],
  ])('%s fails as it stands, without reading the web client', async (_case, answer, message) => {
    await start();
    for (const name of Object.keys(calls) as Name[]) {
      host.on('network_fetch', () => answer);
      await expect(calls[name]()).rejects.toThrow(new Error(message));
    }
    // One request each: no second id, no page.
    const asked = host.callsOf('network_fetch').map((args) => new URL(String(args.url)).pathname);
    expect(asked).toEqual(Object.keys(calls).map((name) => `/i/api/graphql/${queryIds[name as Name]}/${name}`));
    expect(logged().error.mock.calls.map(([line]) => line)).toEqual([message, message, message]);
  });

  it('reads an answer that carries both data and errors as before', async () => {
    await start();
    const account = {
      data: { user: { result: { rest_id: '42', core: { screen_name: 'alice' } } } },
      errors: [{ message: 'Query: Unspecified' }],
    };
    const page = {
      data: { user: { result: { timeline: { timeline: { instructions: [] } } } } },
      errors: [{ message: 'Unavailable post', path: ['data', 'user'] }],
    };
    host.on('network_fetch', (args) => json(200, String(args.url).includes('/UserByScreenName') ? account : page));
    expect(await calls.UserByScreenName()).toEqual({ id: '42', screenName: 'alice' });
    expect(await calls.UserMedia()).toEqual({ twitterPosts: [], cursor: null });
    expect(await calls.UserTweets()).toEqual({ twitterPosts: [], cursor: null });
  });

  it('keeps "找不到该用户" for an unknown account that X answers without errors', async () => {
    await start();
    host.on('network_fetch', () => json(200, { data: {} }));
    await expect(calls.UserByScreenName()).rejects.toThrow(new Error('找不到该用户'));
  });
});
