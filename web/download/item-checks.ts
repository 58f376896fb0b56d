// The checks that keep a media item's download inside the download folder
// and its address on X's media hosts.

/** An item that cannot be downloaded where and as it would be; a crawl skips it. */
export class UnplaceableItemError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'UnplaceableItemError';
  }
}

const mediaHosts = new Set(['pbs.twimg.com', 'video.twimg.com']);

/**
 * The address as aria2c gets it (in its parsed form) when it is an https
 * address on an X media host with no user part and the default port; any
 * other address fails.
 */
export function xMediaUrl(url: string): string {
  let parsed: URL | null = null;
  try {
    parsed = new URL(url);
  } catch {
    // Not an address at all.
  }
  if (
    !parsed ||
    parsed.protocol !== 'https:' ||
    !mediaHosts.has(parsed.hostname) ||
    parsed.username !== '' ||
    parsed.password !== '' ||
    parsed.port !== ''
  ) {
    throw new UnplaceableItemError(`下载地址不是 X 的媒体地址：${url}`);
  }
  return parsed.href;
}

const components = (path: string) => path.split('/').filter((part) => part !== '' && part !== '.');

/**
 * Fails unless the folder lies inside (or is) the base folder, neither holds
 * a ".." component, and the file name is one component of its own.
 */
export function checkPlacement(base: string, dir: string, fileName: string): void {
  const inBase = components(base);
  const inDir = components(dir);
  const inside =
    base.startsWith('/') === dir.startsWith('/') &&
    !inDir.includes('..') &&
    inBase.length <= inDir.length &&
    inBase.every((part, i) => inDir[i] === part);
  const single = fileName !== '' && fileName !== '.' && fileName !== '..' && !fileName.includes('/');
  if (!inside || !single || !base) throw new UnplaceableItemError(`无法把文件放进下载文件夹：${dir}/${fileName}`);
}
