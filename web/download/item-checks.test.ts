import { describe, expect, it } from 'vitest';
import { checkPlacement, UnplaceableItemError, xMediaUrl } from './item-checks';

describe('xMediaUrl', () => {
  it.each([
    ['https://pbs.twimg.com/media/GEQhX8xbIAAUm5c.jpg?name=orig', 'https://pbs.twimg.com/media/GEQhX8xbIAAUm5c.jpg?name=orig'],
    [
      'https://video.twimg.com/ext_tw_video/1/pu/vid/avc1/1280x720/H1.mp4?tag=12',
      'https://video.twimg.com/ext_tw_video/1/pu/vid/avc1/1280x720/H1.mp4?tag=12',
    ],
    ['https://video.twimg.com/tweet_video/G1.mp4', 'https://video.twimg.com/tweet_video/G1.mp4'],
    // The parsed form goes to aria2c: the host in lower case, the default port dropped.
    ['https://PBS.twimg.com:443/media/a.jpg', 'https://pbs.twimg.com/media/a.jpg'],
    ['https://pbs.twimg.com/media/a b.jpg', 'https://pbs.twimg.com/media/a%20b.jpg'],
  ])('accepts %s', (url, expected) => {
    expect(xMediaUrl(url)).toBe(expected);
  });

  it.each([
    ["aria2c's own RPC port", 'http://127.0.0.1:6801/jsonrpc?name=orig'],
    ['a torrent on another host', 'https://example.com/file.torrent'],
    ['plain http on an X host', 'http://pbs.twimg.com/media/a.jpg'],
    ['another port', 'https://pbs.twimg.com:8443/media/a.jpg'],
    ['a user part', 'https://user:pw@pbs.twimg.com/media/a.jpg'],
    ['a user part that hides the host', 'https://pbs.twimg.com@127.0.0.1/media/a.jpg'],
    ['a look-alike host', 'https://pbs.twimg.com.example.com/media/a.jpg'],
    ['a sub-domain', 'https://x.pbs.twimg.com/media/a.jpg'],
    ['a trailing dot', 'https://pbs.twimg.com./media/a.jpg'],
    ['another X host', 'https://abs.twimg.com/media/a.jpg'],
    ['a file address', 'file:///etc/passwd'],
    ['a magnet link', 'magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567'],
    ['no address at all', 'not a url'],
    ['an empty address', ''],
  ])('refuses %s, naming the address', (_name, url) => {
    const call = () => xMediaUrl(url);
    expect(call).toThrow(UnplaceableItemError);
    expect(call).toThrow(`下载地址不是 X 的媒体地址：${url}`);
  });
});

describe('checkPlacement', () => {
  const base = '/home/me/Downloads';
  it.each([
    ['the base folder itself', base, base, 'a.jpg'],
    ['a sub-folder', base, `${base}/alice/2024`, 'a.jpg'],
    ['a base with a trailing slash', `${base}/`, `${base}/alice`, 'a.jpg'],
    ['names with dots that are no ".."', base, `${base}/..!/...`, '..!'],
  ])('lets %s through', (_name, from, dir, fileName) => {
    expect(() => checkPlacement(from, dir, fileName)).not.toThrow();
  });

  it.each([
    ['a folder outside the base', base, '/home/me', 'a.jpg'],
    ['a ".." sub-folder', base, `${base}/..`, 'a.jpg'],
    ['a ".." deeper down', base, `${base}/a/../../b`, 'a.jpg'],
    ['a base holding ".."', '/home/me/../other', '/home/me/../other/a', 'a.jpg'],
    ['a relative folder under an absolute base', base, 'home/me/Downloads', 'a.jpg'],
    ['an empty base', '', 'a', 'a.jpg'],
    ['a file name of ".."', base, base, '..'],
    ['a file name of "."', base, base, '.'],
    ['an empty file name', base, base, ''],
    ['a file name with a slash', base, base, '../a.jpg'],
  ])('refuses %s', (_name, from, dir, fileName) => {
    const call = () => checkPlacement(from, dir, fileName);
    expect(call).toThrow(UnplaceableItemError);
    expect(call).toThrow(`无法把文件放进下载文件夹：${dir}/${fileName}`);
  });
});
