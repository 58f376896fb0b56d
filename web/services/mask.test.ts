import { describe, it, expect } from 'vitest';
import { proxyUrlValidator } from '../ui/settings/validators';
import { maskText } from './mask';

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
  ])('masks %s in one pass', (_case, text, expected) => {
    // Compared without a diff: the texts are too long to print.
    expect(maskText(text) === (expected ?? text)).toBe(true);
  }, 60_000);
});
