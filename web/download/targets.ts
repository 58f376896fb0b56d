// Where a media item is downloaded to, and from where: the folder and file
// name under the current settings, and the checks that keep both inside the
// download folder and the address on X's media hosts.
import { settingsStore } from '../services';
import { renderFileName, renderFolderNames, type PostMedia } from './naming';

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

/**
 * Where a media item goes under the current settings: the rendered folder
 * template, its sub-folder names, the segments of the host join that makes
 * the folder (null when the folder is the base folder itself, or when the
 * base folder is still to be resolved), `saveDirBase` and the file name.
 */
export function downloadTarget(postMedia: PostMedia): {
  dirName: string;
  subFolders: string[];
  dirSegments: string[] | null;
  saveDirBase: string;
  fileName: string;
} {
  const { download } = settingsStore.getState();
  const subFolders = renderFolderNames(download.dirTemplate, postMedia);
  const dirSegments = subFolders.length && download.saveDirBase ? [download.saveDirBase, ...subFolders] : null;
  const fileName = renderFileName(download.fileNameTemplate, postMedia);
  return { dirName: subFolders.join('\\'), subFolders, dirSegments, saveDirBase: download.saveDirBase, fileName };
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
