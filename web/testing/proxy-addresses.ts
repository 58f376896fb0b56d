// Proxy addresses the settings page's proxy field takes or refuses. The
// integration tests hand those it takes to the host, which must take them too.

/**
 * Taken: IPv4 and IPv6 literals, user information, default and written
 * ports, international host names, underscores in host labels.
 */
export const acceptedProxyAddresses = [
  'http://127.0.0.1:7890',
  'http://127.0.0.1',
  'http://127.0.0.1:1',
  'http://127.0.0.1:65535',
  'http://localhost:3128',
  'http://[::1]:8080',
  'http://[::1]',
  'http://[0:0:0:0:0:0:0:1]:3128',
  'http://[::ffff:127.0.0.1]:1',
  'http://user:pass@proxy.example:8080',
  'http://user:p%40ss@127.0.0.1:3128',
  'http://user@[::1]:3128',
  'http://proxy.example.:8080',
  'http://xn--bcher-kva.example:3128',
  'http://bücher.example:3128',
  'http://例え.テスト',
  'http://127.0.0.1:7890/',
  'http://my_proxy:3128',
  'http://_proxy.internal_net.example:8080',
  'http://bü_cher.example:3128',
];

/** Refused: bad ports, hosts that are neither a host name nor an address, other schemes, no scheme. */
export const refusedProxyAddresses = [
  'http://127.0.0.1:99999',
  'http://127.0.0.1:65536',
  'http://127.0.0.1:0',
  'http://127.0.0.1:',
  'http://256.256.256.256:1',
  'http://1.2.3',
  'http://0x7f.1',
  'http://1234',
  'http://-',
  'http://-proxy.example',
  'http://proxy-.example',
  'http://a..example',
  'http://_-.example',
  'http://a_-.example',
  'http://%ZZ',
  'http://%41.example',
  'http://[v1.x]',
  'http://[fe80::1%25eth0]:1',
  'http://[::1',
  'http://',
  'http://user@',
  'https://127.0.0.1:7890',
  'socks5://127.0.0.1:1080',
  '127.0.0.1:7890',
];
