// The address to download for a media item, and links to posts and profiles.
import { xLegacyOrigin } from './config';
import { MediaType, type Media } from './types';

function describe(media: Media): string {
  try {
    return JSON.stringify(media);
  } catch {
    return String(media);
  }
}

/** The photo itself (name=orig), the video's highest bitrate, or the GIF's file. */
export function getDownloadUrl(media: Media): string {
  switch (media.type) {
    case MediaType.Photo: {
      if (!media.url) throw new Error('媒体没有下载链接');
      const url = new URL(media.url);
      url.searchParams.set('name', 'orig');
      return url.href;
    }
    case MediaType.Video: {
      const ranked = (media.videoInfo?.variants ?? [])
        .filter((variant) => variant.bitrate !== undefined && variant.bitrate !== 0)
        .sort((a, b) => (a.bitrate as number) - (b.bitrate as number));
      const best = ranked[ranked.length - 1];
      if (!best?.url) throw new Error('视频没有下载链接');
      return best.url;
    }
    case MediaType.Gif: {
      const url = media.videoInfo?.url;
      if (!url) throw new Error('Gif 没有下载链接');
      return url;
    }
    default:
      throw new Error(`无法获取该媒体类型的下载链接 ${describe(media)}`);
  }
}

export function postUrl(screenName: string, postId: string): string {
  return `${xLegacyOrigin}/${screenName}/status/${postId}`;
}

export function profileUrl(screenName: string): string {
  return `${xLegacyOrigin}/${screenName}`;
}
