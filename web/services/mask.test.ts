import { describe, it, expect } from 'vitest';
import { proxyUrlValidator } from '../ui/settings/validators';
import { maskCredentials, maskText } from './mask';

describe('maskText on proxy addresses the settings page accepts', () => {
  // [user, password]: every pair makes an address the proxy field saves.
  const credentials: [string, string][] = [
    ['me', "it's"],
    ['me', "'"],
    ['me', "!$&'()*+,;="],
    ['me', 'a%40b'],
    ['me', 'pa:ss'],
    ['me', "it's:a:b"],
    ['me', '~._-'],
    ['me', 'p%20w%2F'],
    ["o'neil", 'pw'],
    ['a%3Ab', "x'y"],
    ['', 'onlypass'],
    ["'", "'"],
  ];
  const proxies = credentials.map(([user, password]) => ({ user, password, url: `http://${user}:${password}@127.0.0.1:7890` }));

  it.each(proxies)('hides the password of $url', async ({ user, password, url }) => {
    expect(await proxyUrlValidator(url)).toBe('');
    const masked = `http://${user}:******@127.0.0.1:7890`;
    expect(maskText(url)).toBe(masked);
    // Where the address stands inside a longer text, as in aria2's option lines.
    expect(maskText(`Update proxy url: ${url} (all-proxy)`)).toBe(`Update proxy url: ${masked} (all-proxy)`);
    expect(maskText(JSON.stringify({ 'all-proxy': url }))).not.toContain(`:${password}@`);
  });

  it.each([
    ['a path after the host', 'http://u:p@h:1/x?y#z', 'http://u:******@h:1/x?y#z'],
    ['an at sign in the path, not in the authority', 'http://h:1/a:b@c', 'http://h:1/a:b@c'],
    ['an at sign in the query', 'http://h:1?u:p@c', 'http://h:1?u:p@c'],
    ['the last at sign of the authority ends the user information', 'http://u:p@x@h:1', 'http://u:******@h:1'],
    ['a user name alone', 'http://u@h:1', 'http://u@h:1'],
    ['an empty password', 'http://u:@h:1', 'http://u:@h:1'],
    ['two addresses on one line', 'a://u:p@h b://v:q@k/', 'a://u:******@h b://v:******@k/'],
    ['a blank ends the authority', 'http://h:1 u:p@x', 'http://h:1 u:p@x'],
    ['no scheme separator', 'u:p@h', 'u:p@h'],
  ])('%s', (_case, text, masked) => {
    expect(maskText(text)).toBe(masked);
  });
});

describe('maskText on long texts', () => {
  // Each text is a few MB: linear work takes well under a second, while work
  // that grows with the square of the length would take hours.
  const size = 4_000_000;
  const fill = (unit: string) => unit.repeat(Math.ceil(size / unit.length)).slice(0, size);
  const addresses = fill('s://u:p@h ');
  it.each([
    ['letters and digits', fill('a1B2'), undefined],
    ['one address followed by letters', `http://${fill('x')}`, undefined],
    ['scheme separators', fill('a://'), undefined],
    ['colons after a separator', `http://${fill(':')}`, undefined],
    ['at signs after a separator', `http://${fill('@')}`, undefined],
    ['user information without a separator', fill('u:p@'), undefined],
    ['one long user information', `http://${fill('a:')}@h`, 'http://a:******@h'],
    ['addresses with passwords', addresses, addresses.replaceAll('u:p@', 'u:******@')],
  ])(
    'masks %s in one pass',
    (_case, text, expected) => {
      // Compared without a diff: the texts are too long to print.
      expect(maskText(text) === (expected ?? text)).toBe(true);
    },
    60_000,
  );
});

describe('maskCredentials', () => {
  const cookie = 'auth_token=0123abcd; ct0=feedbeef';
  it.each([
    ['a cookie field in lower case', { cookie }, { cookie: '******' }],
    [
      'header fields in any letter case',
      { AUTHORIZATION: 'Bearer AAAA', 'x-csrf-token': 'feedbeef', 'Set-Cookie': 'a=b' },
      { AUTHORIZATION: '******', 'x-csrf-token': '******', 'Set-Cookie': '******' },
    ],
    [
      'the values of a set-cookie response header',
      { headers: { 'set-cookie': ['a=1', 'b=2', ''] } },
      { headers: { 'set-cookie': ['******', '******', '******'] } },
    ],
    ['an empty or absent credential field', { Cookie: '', Authorization: undefined }, { Cookie: '', Authorization: undefined }],
    ['a proxy address with a password', 'http://me:s3cret@127.0.0.1:7890', 'http://me:******@127.0.0.1:7890'],
    ['a password holding an at sign', 'socks5://me:p@ss@proxy.lan:1080/', 'socks5://me:******@proxy.lan:1080/'],
    ['a URL with a user but no password', 'http://me@127.0.0.1:7890', 'http://me@127.0.0.1:7890'],
    ['a URL without user information', 'https://x.com:443/i/api?a=b@c', 'https://x.com:443/i/api?a=b@c'],
    [
      'URLs inside a longer text',
      'proxy http://a:b@h:1 then https://c:d@h:2/x',
      'proxy http://a:******@h:1 then https://c:******@h:2/x',
    ],
    [
      'the side program arguments',
      ['--enable-rpc', '--rpc-secret', 'f47ac10b', '--rpc-listen-port', 6801],
      ['--enable-rpc', '--rpc-secret', '******', '--rpc-listen-port', 6801],
    ],
    ['a JSON-RPC token', ['token:f47ac10b', ['http://x/y'], { dir: '/d' }], ['token:******', ['http://x/y'], { dir: '/d' }]],
    ['other values', [1, true, null, undefined, 'token', 'a token:x'], [1, true, null, undefined, 'token', 'a token:x']],
    [
      'fields deep inside lists and records',
      [{ a: [{ b: { Cookie: cookie, proxyUrl: 'http://u:p@h:1' } }] }],
      [{ a: [{ b: { Cookie: '******', proxyUrl: 'http://u:******@h:1' } }] }],
    ],
  ])('hides %s', (_case, value, masked) => {
    const before = structuredClone(value);
    expect(maskCredentials(value)).toEqual(masked);
    expect(value).toEqual(before);
  });

  it('masks the message of an error on a copy of the error', () => {
    const error = new TypeError('proxy http://me:s3cret@h:1 refused');
    const masked = maskCredentials({ error }).error;
    expect(masked).toBeInstanceOf(TypeError);
    expect(masked).toMatchObject({ name: 'TypeError', message: 'proxy http://me:******@h:1 refused' });
    expect(masked.stack).not.toContain('s3cret');
    expect(error.message).toContain('s3cret');
  });

  it('gives back a value with nothing to mask as it is, and copies one with a credential deep inside', () => {
    const post: Record<string, unknown> = { id: '1', media: [{ url: 'https://pbs.twimg.com/a.jpg' }], user: { name: 'a' } };
    post.self = post;
    const args = [post, ['--dir', '/d'], 'text', 3, new Date(0)];
    expect(maskCredentials(args)).toBe(args);
    const deep = [{ ...post, media: [{ url: 'http://u:p@h/a.jpg' }] }, post];
    const masked = maskCredentials(deep);
    expect(masked).not.toBe(deep);
    expect(masked[0].media).toEqual([{ url: 'http://u:******@h/a.jpg' }]);
    expect(deep[0].media).toEqual([{ url: 'http://u:p@h/a.jpg' }]);
  });

  it('copies a value that contains itself', () => {
    const record: Record<string, unknown> = { Cookie: 'x' };
    record.self = record;
    const masked = maskCredentials(record);
    expect(masked.Cookie).toBe('******');
    expect(masked.self).toBe(masked);
  });
});
