import { describe, it, expect } from 'vitest';
import { formatCookieString, parseCookieString } from './cookie';

describe('cookie strings', () => {
  it.each([
    [
      'auth_token=0123abcd; ct0=feedbeef',
      [
        ['auth_token', '0123abcd'],
        ['ct0', 'feedbeef'],
      ],
    ],
    [
      '\tauth_token=a;\u00a0ct0=b\n',
      [
        ['auth_token', 'a'],
        ['ct0', 'b'],
      ],
    ],
    [
      'k=a=b;x',
      [
        ['k', 'a'],
        ['x', undefined],
      ],
    ],
    [
      'ct0=a;auth_token=t;ct0=b',
      [
        ['ct0', 'b'],
        ['auth_token', 't'],
      ],
    ],
    [
      'auth_token=a;',
      [
        ['auth_token', 'a'],
        ['', undefined],
      ],
    ],
    ['', [['', undefined]]],
  ])('parses %j', (text, pairs) => {
    expect([...parseCookieString(text)]).toEqual(pairs);
  });

  it('formats pairs in order, without blanks, and parses back to the same map', () => {
    const map = new Map([
      ['auth_token', '0123abcd'],
      ['ct0', 'feedbeef'],
    ]);
    const text = formatCookieString(map);
    expect(text).toBe('auth_token=0123abcd;ct0=feedbeef');
    expect(parseCookieString(text)).toEqual(map);
    expect(
      formatCookieString(
        new Map([
          ['a', undefined],
          ['b', ''],
        ]),
      ),
    ).toBe('a=;b=');
    expect(formatCookieString(new Map())).toBe('');
  });
});
