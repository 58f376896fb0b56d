// A stand-in for the X client's download-URL choice, for tests: the same
// rule (photo at name=orig, the video variant of the highest bitrate, the
// GIF's first variant), with an optional rewrite of the address so that
// downloads go to a loopback test server.
import { MediaType, type Media } from '../../x-api';

let rewrite: (url: string) => string = (url) => url;

export function setDownloadUrlRewrite(next: ((url: string) => string) | null): void {
  rewrite = next ?? ((url) => url);
}

export function downloadUrlDouble(media: Media): string {
  if (media.type === MediaType.Photo) {
    if (!media.url) throw new Error('媒体没有下载链接');
    const url = new URL(media.url);
    url.searchParams.set('name', 'orig');
    return rewrite(url.toString());
  }
  if (media.type === MediaType.Video) {
    const best = (media.videoInfo?.variants ?? [])
      .filter((variant) => variant.bitrate)
      .sort((a, b) => a.bitrate! - b.bitrate!)
      .pop();
    if (!best?.url) throw new Error('视频没有下载链接');
    return rewrite(best.url);
  }
  if (media.type === MediaType.Gif) {
    if (!media.videoInfo?.url) throw new Error('Gif 没有下载链接');
    return rewrite(media.videoInfo.url);
  }
  throw new Error(`无法获取该媒体类型的下载链接 ${JSON.stringify(media)}`);
}
