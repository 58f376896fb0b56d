import { beforeEach, describe, expect, it, vi } from 'vitest';
import { appStateStore, request } from '../services';
import { clientScriptUrl } from './client-page';
import { maxScriptBytes, readWebClient } from './web-client';
import { FakeXWebClient, operationText, pageText, scriptText } from '../testing/x-web-client';
import { logged } from '../testing/log-stand-in';

vi.mock('../services', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../services')>()),
  request: vi.fn(),
}));

const client = 'https://abs.twimg.com/responsive-web/client-web';
const xWeb = 'https://abs.twimg.com/x-web/x-web';

let x: FakeXWebClient;
beforeEach(() => {
  x = new FakeXWebClient();
  vi.mocked(request).mockReset().mockImplementation(x.answer);
  vi.stubGlobal('navigator', { userAgent: 'TestWebView/1.0' });
  appStateStore.setState({ cookieString: 'auth_token=tok;ct0=csrf' });
});

const lookup = operationText(
  'L1',
  'UserByScreenName',
  ['hidden_profile_subscriptions_enabled', 'rweb_cashtags_enabled'],
  ['withAuxiliaryUserLabels', 'withPayments'],
);
const media = operationText('M1', 'UserMedia', ['rweb_cashtags_enabled', 'post_ctas_fetch_enabled'], ['withArticlePlainText']);
const tweets = operationText('T1', 'UserTweets', ['content_disclosure_indicator_enabled']);
const pageSwitches = { hidden_profile_subscriptions_enabled: true, rweb_cashtags_enabled: true, post_ctas_fetch_enabled: false };

const allThree = {
  UserByScreenName: {
    queryId: 'L1',
    features: { hidden_profile_subscriptions_enabled: true, rweb_cashtags_enabled: true },
    fieldToggles: { withAuxiliaryUserLabels: false, withPayments: false },
  },
  UserMedia: {
    queryId: 'M1',
    features: { rweb_cashtags_enabled: true, post_ctas_fetch_enabled: false },
    fieldToggles: { withArticlePlainText: false },
  },
  // The page gives this switch no value.
  UserTweets: { queryId: 'T1', features: { content_disclosure_indicator_enabled: false }, fieldToggles: {} },
};

describe('reading the web client', () => {
  // [case, page scripts, scripts served, page switches, the operations found, scripts read]
  const cases: [string, string[], Record<string, string>, Record<string, boolean> | undefined, object, number][] = [
    [
      'responsive-web: main.<hash>.js and a chunk the page names',
      [`${client}/vendor.1a2b3c4a.js`, `${client}/main.5d6e7f8a.js`, `${client}/endpoints.UserMedia.9b8c7d6a.js`],
      {
        [`${client}/vendor.1a2b3c4a.js`]: scriptText('var a="UserMedia";'),
        [`${client}/main.5d6e7f8a.js`]: scriptText(lookup, tweets),
        [`${client}/endpoints.UserMedia.9b8c7d6a.js`]: scriptText(media),
      },
      pageSwitches,
      allThree,
      3,
    ],
    [
      'x-web: an entry that names assets/<name>.js beside it',
      [`${xWeb}/entry-4f3e2d1c.js`],
      {
        [`${xWeb}/entry-4f3e2d1c.js`]: `import("./assets/profile-aa11.js");const m=["assets/timeline-bb22.js"];${scriptText(lookup)}`,
        [`${xWeb}/assets/profile-aa11.js`]: scriptText(media),
        [`${xWeb}/assets/timeline-bb22.js`]: scriptText(tweets),
      },
      pageSwitches,
      allThree,
      3,
    ],
    [
      'an operation named in unrelated text but in no operation object',
      [`${client}/main.5d6e7f8a.js`],
      {
        [`${client}/main.5d6e7f8a.js`]:
          scriptText(lookup) +
          'const names=["UserMedia","UserTweets"];/* operationName:"UserMedia" */' +
          'x={operationName:"UserTweets",operationType:"query"};' +
          operationText('Mx', 'UserMedia', ['rweb_cashtags_enabled'], [], 'mutation'),
      },
      pageSwitches,
      { UserByScreenName: allThree.UserByScreenName },
      1,
    ],
    [
      'switches missing from the page are sent false',
      [`${client}/main.5d6e7f8a.js`],
      { [`${client}/main.5d6e7f8a.js`]: scriptText(lookup) },
      { rweb_cashtags_enabled: true },
      {
        UserByScreenName: {
          ...allThree.UserByScreenName,
          features: { hidden_profile_subscriptions_enabled: false, rweb_cashtags_enabled: true },
        },
      },
      1,
    ],
    [
      'a page without its state: every switch is false',
      [`${client}/main.5d6e7f8a.js`],
      { [`${client}/main.5d6e7f8a.js`]: scriptText(media) },
      undefined,
      { UserMedia: { ...allThree.UserMedia, features: { rweb_cashtags_enabled: false, post_ctas_fetch_enabled: false } } },
      1,
    ],
    [
      'the first definition of an operation counts',
      [`${client}/main.5d6e7f8a.js`, `${client}/late.0a0b0c0d.js`],
      {
        [`${client}/main.5d6e7f8a.js`]: scriptText(media),
        [`${client}/late.0a0b0c0d.js`]: scriptText(operationText('M2', 'UserMedia', []), lookup),
      },
      pageSwitches,
      { UserByScreenName: allThree.UserByScreenName, UserMedia: allThree.UserMedia },
      2,
    ],
  ];

  it.each(cases)('%s', async (_case, scripts, served, switches, expected, read) => {
    x.page = pageText(scripts, switches);
    for (const [url, text] of Object.entries(served)) x.scripts.set(url, text);
    const reading = await readWebClient();
    expect(reading.operations).toEqual(expected);
    expect(reading.scripts).toBe(read);
    // Keys keep the order in which the script lists them.
    for (const [name, setup] of Object.entries(reading.operations)) {
      const own = (expected as Record<string, { features: object }>)[name];
      expect(Object.keys(setup.features)).toEqual(Object.keys(own.features));
    }
  });

  it('fetches the page with the stored cookies and the scripts without them', async () => {
    x.page = pageText([`${client}/main.5d6e7f8a.js`], pageSwitches);
    x.scripts.set(`${client}/main.5d6e7f8a.js`, scriptText(lookup));
    await readWebClient();
    const [page, script] = vi.mocked(request).mock.calls.map(([options]) => options);
    expect(page).toMatchObject({ url: 'https://x.com/', responseType: 'text' });
    expect(page.headers).toEqual({ 'User-Agent': 'TestWebView/1.0', Referer: 'https://x.com', Cookie: 'auth_token=tok;ct0=csrf' });
    expect(script).toMatchObject({ url: `${client}/main.5d6e7f8a.js`, responseType: 'text' });
    expect(script.headers).toEqual({ 'User-Agent': 'TestWebView/1.0', Referer: 'https://x.com' });
  });

  it('stops once the three operations are found, and logs one line with the scripts read and the operations found', async () => {
    x.page = pageText([`${client}/main.5d6e7f8a.js`, `${client}/gone.1.js`, `${client}/more.2.js`, `${client}/rest.3.js`], {});
    x.scripts.set(`${client}/main.5d6e7f8a.js`, scriptText(lookup, media));
    x.scripts.set(`${client}/more.2.js`, scriptText(tweets));
    x.scripts.set(`${client}/rest.3.js`, scriptText());
    await readWebClient();
    expect(x.askedFor('https://abs.twimg.com/')).toEqual([
      `${client}/main.5d6e7f8a.js`,
      `${client}/gone.1.js`,
      `${client}/more.2.js`,
    ]);
    expect(logged().info.mock.calls).toEqual([
      ["Read X's web client: 2 scripts read (1 failed), found UserByScreenName, UserMedia, UserTweets"],
    ]);
    expect(logged().warn).not.toHaveBeenCalled();
  });

  it('reads no script over 40 MB in all: the one that would pass the bound is not read, nor any after it', async () => {
    const big = `${client}/big.2.js`;
    x.page = pageText([`${client}/main.5d6e7f8a.js`, big, `${client}/after.3.js`], {});
    x.scripts.set(`${client}/main.5d6e7f8a.js`, scriptText(lookup) + ' '.repeat(1_000_000));
    // Over the bound only together with the first; its operation is never read.
    x.scripts.set(big, scriptText(media) + '\u00e9'.repeat((maxScriptBytes - 1_000_000) / 2));
    x.scripts.set(`${client}/after.3.js`, scriptText(tweets));
    const reading = await readWebClient();
    expect(Object.keys(reading.operations)).toEqual(['UserByScreenName']);
    expect(x.askedFor('https://abs.twimg.com/')).toEqual([`${client}/main.5d6e7f8a.js`, big]);
    expect(logged().info.mock.calls).toEqual([
      [`Read X's web client: 1 scripts read, found UserByScreenName, stopped at 40 MB before ${big}`],
    ]);
  });

  it('reads at most 100 scripts', async () => {
    const chunks = Array.from({ length: 150 }, (_, at) => `${xWeb}/assets/chunk-${at}.js`);
    x.page = pageText([`${xWeb}/entry-1.js`], {});
    x.scripts.set(`${xWeb}/entry-1.js`, chunks.map((url) => `"${url.slice(xWeb.length + 1)}"`).join(','));
    for (const url of chunks) x.scripts.set(url, scriptText());
    x.scripts.set(chunks[120], scriptText(lookup));
    const reading = await readWebClient();
    expect(reading.operations).toEqual({});
    expect(x.askedFor('https://abs.twimg.com/')).toHaveLength(100);
    expect(logged().warn.mock.calls).toEqual([
      ["Read X's web client: 100 scripts read, no operation found, stopped at 100 scripts"],
    ]);
  });

  it('finds nothing when the page fails, and says so', async () => {
    vi.mocked(request).mockResolvedValueOnce({ status: 403, headers: {}, body: '' });
    expect(await readWebClient()).toEqual({ operations: {}, scripts: 0 });
    expect(logged().warn.mock.calls).toEqual([
      ["Read X's web client: the page failed (Response error: status=403), 0 scripts read, no operation found"],
    ]);
  });
});

describe('the addresses the reading follows', () => {
  it.each([
    ['https://abs.twimg.com/responsive-web/client-web/main.5d6e7f8a.js', true],
    ['https://abs.twimg.com:443/x-web/x-web/entry-1.js', true],
    ['https://ABS.twimg.com/x-web/x-web/assets/a.js', true],
    ['http://abs.twimg.com/responsive-web/client-web/main.5d6e7f8a.js', false],
    ['https://abs.twimg.com:8443/x-web/x-web/entry-1.js', false],
    ['https://abs.twimg.com.example/x-web/x-web/entry-1.js', false],
    ['https://user:pw@abs.twimg.com/x-web/x-web/entry-1.js', false],
    ['https://pbs.twimg.com/responsive-web/client-web/main.js', false],
    ['https://abs.twimg.com/responsive-web/client-web/main.css', false],
    ['https://abs.twimg.com/sticky/default_profile_images/a.js', false],
    ['https://abs.twimg.com/x-web/x-web/../../sticky/a.js', false],
    ['https://abs.twimg.com/x-web/x-web/%2e%2e/%2e%2e/sticky/a.js', false],
  ])('%s: %s', (address, followed) => {
    expect(clientScriptUrl(address) !== undefined).toBe(followed);
  });

  it('follows no script that the page names off abs.twimg.com, nor relative assets outside an /x-web/ script', async () => {
    x.page = pageText(
      ['https://evil.example/x-web/x-web/entry-1.js', 'http://abs.twimg.com/x-web/x-web/entry-1.js', `${client}/main.1.js`],
      {},
    );
    x.scripts.set(`${client}/main.1.js`, '"assets/chunk-1.js"');
    await readWebClient();
    expect(x.asked).toEqual(['https://x.com/', `${client}/main.1.js`]);
  });
});
