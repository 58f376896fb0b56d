// Setup of the tests that drive a real aria2c: their downloads go to a
// loopback stand-in of X's media hosts (./download-urls), and the download
// address check still sees the X address behind each.
import { vi } from 'vitest';

vi.mock('../download/item-checks', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../download/item-checks')>();
  const { checkedRewrittenUrl } = await import('./download-urls');
  return { ...actual, xMediaUrl: checkedRewrittenUrl(actual.xMediaUrl) };
});
