// The X client's own download URL of a media item, rewritten for tests so
// that downloads go to a loopback test server.
import { getDownloadUrl } from '../x-api/urls';
import type { Media } from '../x-api';

let rewrite: (url: string) => string = (url) => url;
// The X address behind each rewritten one.
const originals = new Map<string, string>();

export function setDownloadUrlRewrite(next: ((url: string) => string) | null): void {
  rewrite = next ?? ((url) => url);
}

/** `getDownloadUrl` of the media, then the rewrite. */
export function rewrittenDownloadUrl(media: Media): string {
  const url = getDownloadUrl(media);
  const rewritten = rewrite(url);
  if (rewritten !== url) originals.set(rewritten, url);
  return rewritten;
}

/** The program's check of a download address, made on the X address behind a rewritten one. */
export function checkedRewrittenUrl(check: (url: string) => string): (url: string) => string {
  return (url) => {
    const original = originals.get(url);
    if (original === undefined) return check(url);
    check(original);
    return url;
  };
}
