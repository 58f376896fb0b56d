import { describe, expect, it } from 'vitest';
import { asciiProxyAddress } from './proxy-address';

describe('asciiProxyAddress', () => {
  it.each([
    ['http://bücher.test:3128', 'http://xn--bcher-kva.test:3128'],
    ['http://user:p%40ss@bücher.test', 'http://user:p%40ss@xn--bcher-kva.test'],
    ['http://BÜCHER.test:3128/', 'http://xn--bcher-kva.test:3128/'],
    ['http://例え.テスト', 'http://xn--r8jz45g.xn--zckzah'],
    ['http://bü_cher.example:1', 'http://xn--b_cher-3ya.example:1'],
    // Everything else as it was written.
    ['http://My_Proxy:3128', 'http://My_Proxy:3128'],
    ['http://xn--bcher-kva.test:3128', 'http://xn--bcher-kva.test:3128'],
    ['http://[::1]:8080', 'http://[::1]:8080'],
    ['http://127.0.0.1:7890', 'http://127.0.0.1:7890'],
    ['http://proxy.example.:8080', 'http://proxy.example.:8080'],
  ])('%s is %s', (address, ascii) => {
    expect(asciiProxyAddress(address)).toBe(ascii);
  });

  it.each(['', 'http://', 'http://a..b', 'http://bü cher.test', 'http://127.0.0.1:0', '127.0.0.1:7890'])(
    '%j has none',
    (address) => {
      expect(asciiProxyAddress(address)).toBeNull();
    },
  );
});
