import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appStateStore, request } from '../services';
import { buildHeaders, checkResponse, fetchAccountInfo, xBearerToken } from '.';
import { response } from '../testing/x-answers';
import { logged } from '../testing/log-stand-in';

vi.mock('../services', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../services')>()),
  request: vi.fn(),
}));

const userAgent = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';
const bearer = `Bearer ${xBearerToken}`;

beforeEach(() => {
  vi.stubGlobal('navigator', { userAgent });
  vi.mocked(request).mockReset();
});
afterEach(() => {
  vi.unstubAllGlobals();
  appStateStore.setState({ cookieString: '' });
});

describe('configuration', () => {
  it('keeps the bearer token exactly as configured', () => {
    expect(xBearerToken).toHaveLength(104);
    expect(xBearerToken).toMatch(/^[A-Za-z0-9]{59}%3D[A-Za-z0-9]{42}$/);
  });
});

describe('buildHeaders', () => {
  it('sends only the user agent and the referer when not authenticated', () => {
    appStateStore.setState({ cookieString: 'auth_token=a;ct0=b' });
    const headers = buildHeaders(false);
    expect(Object.entries(headers)).toEqual([
      ['User-Agent', userAgent],
      ['Referer', 'https://x.com'],
    ]);
  });

  it.each([
    ['an empty cookie string', '', undefined],
    ['pairs separated by "; "', 'auth_token=tok; ct0=csrf', 'csrf'],
    ['a ct0 value holding "="', 'auth_token=tok;ct0=ab=cd', 'ab'],
    ['ct0 twice', 'ct0=first;auth_token=tok;ct0=second', 'second'],
    ['an empty ct0', 'auth_token=tok;ct0=', ''],
    ['a bare ct0 without "="', 'auth_token=tok;ct0', undefined],
  ])('authenticated headers with %s', (_case, cookieString, csrf) => {
    appStateStore.setState({ cookieString });
    const expected: [string, string][] = [
      ['User-Agent', userAgent],
      ['Referer', 'https://x.com'],
      ['Authorization', bearer],
      ['Cookie', cookieString],
    ];
    if (csrf !== undefined) expected.push(['X-Csrf-Token', csrf]);
    expect(Object.entries(buildHeaders())).toEqual(expected);
  });

  it('reads the stored cookie string afresh at every call', () => {
    appStateStore.setState({ cookieString: 'ct0=one' });
    const first = buildHeaders();
    appStateStore.setState({ cookieString: 'ct0=two' });
    expect(first['X-Csrf-Token']).toBe('one');
    expect(buildHeaders()['X-Csrf-Token']).toBe('two');
  });
});

describe('checkResponse', () => {
  it('passes statuses below 400 and logs nothing', () => {
    expect(() => checkResponse(response('', 200))).not.toThrow();
    expect(() => checkResponse(response('', 399))).not.toThrow();
    expect(logged().error).not.toHaveBeenCalled();
  });

  it.each([400, 429, 503])('throws on status %i after logging the whole response', (status) => {
    const failed = { status, headers: { 'set-cookie': ['guest_id=1'] }, body: { errors: [] } };
    expect(() => checkResponse(failed)).toThrow(new Error(`Response error: status=${status}`));
    expect(logged().error).toHaveBeenCalledOnce();
    expect(logged().error.mock.calls[0]).toContainEqual(failed);
  });
});

describe('fetchAccountInfo', () => {
  const page = (text: string) => vi.mocked(request).mockResolvedValueOnce(response(text));

  it('probes the root page with the given cookies only and reads the account from it', async () => {
    appStateStore.setState({ cookieString: 'auth_token=stored;ct0=stored' });
    page(
      '<html><script>window.__INITIAL_STATE__={"users":{"entities":{"1":{"name":"X Dev",' +
        '"profile_image_url_https":"https:\\/\\/pbs.twimg.com\\/profile_images\\/1\\/a_normal.jpg",' +
        '"screen_name":"XDevelopers"}}}};</script></html>',
    );
    await expect(fetchAccountInfo('auth_token=pasted;ct0=csrf')).resolves.toEqual({
      screenName: 'XDevelopers',
      avatar: 'https:\\/\\/pbs.twimg.com\\/profile_images\\/1\\/a_normal.jpg',
    });
    expect(request).toHaveBeenCalledOnce();
    const options = vi.mocked(request).mock.calls[0][0];
    expect(options).toEqual({
      method: 'GET',
      url: 'https://x.com/',
      responseType: 'text',
      headers: { 'User-Agent': userAgent, Referer: 'https://x.com', Cookie: 'auth_token=pasted;ct0=csrf' },
    });
    expect(Object.keys(options.headers!)).toEqual(['User-Agent', 'Referer', 'Cookie']);
    expect(new URL(options.url).pathname).toBe('/');
  });

  it.each([
    ['a blank before the colon', '"screen_name" :"a","profile_image_url_https":"u"', 'Cannot find name in response'],
    ['a blank after the colon', '"screen_name": "a","profile_image_url_https":"u"', 'Cannot find name in response'],
    ['no screen name at all', '"profile_image_url_https":"u"', 'Cannot find name in response'],
    ['a screen name but no avatar', '"screen_name":"a"', 'Cannot find avatar in response'],
    ['an avatar cut by a line break', '"screen_name":"a","profile_image_url_https":"u\nx"', 'Cannot find avatar in response'],
  ])('fails on a page with %s', async (_case, text, message) => {
    page(text);
    await expect(fetchAccountInfo('ct0=x')).rejects.toThrow(new Error(message));
  });

  it.each([
    ['an empty first screen name', '"screen_name":"","screen_name":"later","profile_image_url_https":"u"', ''],
    ['a first value cut by a line break', '"screen_name":"cut\noff","screen_name":"whole","profile_image_url_https":"u"', 'whole'],
    ['a value cut by a carriage return', '"screen_name":"cut\roff"\n"screen_name":"whole","profile_image_url_https":"u"', 'whole'],
    ['the avatar before the name', '"profile_image_url_https":"u","screen_name":"n"', 'n'],
  ])('takes the first whole match with %s', async (_case, text, screenName) => {
    page(text);
    await expect(fetchAccountInfo('ct0=x')).resolves.toEqual({ screenName, avatar: 'u' });
  });

  it('fails with the status check before reading the page', async () => {
    vi.mocked(request).mockResolvedValueOnce(response('"screen_name":"a","profile_image_url_https":"u"', 403));
    await expect(fetchAccountInfo('ct0=x')).rejects.toThrow(new Error('Response error: status=403'));
    expect(logged().error).toHaveBeenCalledOnce();
  });

  it('passes a failure of the request bridge on unchanged', async () => {
    const failure = 'error sending request for url (https://x.com/): connection refused';
    vi.mocked(request).mockRejectedValueOnce(failure);
    await expect(fetchAccountInfo('ct0=x')).rejects.toBe(failure);
  });
});
