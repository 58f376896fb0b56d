// The X client's own download URL of a media item, rewritten for tests so
// that downloads go to a loopback test server.
import { getDownloadUrl } from '../../x-api/urls';
import type { Media } from '../../x-api';

let rewrite: (url: string) => string = (url) => url;

export function setDownloadUrlRewrite(next: ((url: string) => string) | null): void {
  rewrite = next ?? ((url) => url);
}

/** `getDownloadUrl` of the media, then the rewrite. */
export function rewrittenDownloadUrl(media: Media): string {
  return rewrite(getDownloadUrl(media));
}
