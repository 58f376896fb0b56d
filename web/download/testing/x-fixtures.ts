/// <reference types="node" />
// Timeline pages from the real X answers of the shared fixtures, mapped to the
// X client's records by the client's mapping rules (enough of them for the
// crawl tests).
import { readFileSync } from 'node:fs';
import dayjs from 'dayjs';
import { MediaType, type Media, type Post, type TimelinePage, type UserInfo } from '../../x-api';

const fixtureDir = '/work/shared/fixtures/x';

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

function mapUser(result: Json | undefined): UserInfo {
  const legacy = result?.legacy;
  return {
    avatar: legacy?.profile_image_url_https,
    name: legacy?.name,
    screenName: legacy?.screen_name,
    id: result?.rest_id,
    mediaCount: legacy?.media_count,
    registerTime: legacy?.created_at ? dayjs(legacy.created_at) : undefined,
  };
}

function mapMedia(entity: Json): Media | null {
  const base = {
    id: entity.id_str,
    url: entity.media_url_https,
    width: entity.original_info?.width,
    height: entity.original_info?.height,
  };
  const info = entity.video_info ?? {};
  switch (entity.type) {
    case 'photo':
      return { ...base, type: MediaType.Photo };
    case 'video':
      return {
        ...base,
        type: MediaType.Video,
        videoInfo: {
          duration: info.duration_millis,
          variants: info.variants?.map((v: Json) => ({ bitrate: v.bitrate, contentType: v.content_type, url: v.url })),
          aspectRatio: entity.aspect_ratio,
        },
      };
    case 'animated_gif':
      return { ...base, type: MediaType.Gif, videoInfo: { url: info.variants?.[0]?.url, aspectRatio: info.aspect_ratio } };
    default:
      return null;
  }
}

function mapPost(result: Json): Post {
  const legacy = result.legacy;
  const media = legacy?.entities?.media as Json[] | undefined;
  return {
    id: result.rest_id,
    createdAt: legacy?.created_at ? dayjs(legacy.created_at) : undefined,
    fullText: legacy?.full_text,
    lang: legacy?.lang,
    medias: media?.map(mapMedia).filter((m): m is Media => m !== null),
    tags: (legacy?.entities?.hashtags ?? []).map((tag: Json) => tag.text),
    user: mapUser(result.core?.user_results?.result),
  };
}

/** The first page of a fixture timeline, with its bottom cursor. */
export function fixturePage(file: string): TimelinePage {
  const answer = JSON.parse(readFileSync(`${fixtureDir}/${file}`, 'utf8'));
  const instructions: Json[] = answer.data.user.result.timeline_v2.timeline.instructions;
  const entries = instructions.filter((i) => i.type === 'TimelineAddEntries').flatMap((i) => i.entries as Json[]);
  const results: Json[] = [];
  let cursor: string | null = null;
  for (const entry of entries) {
    const content = entry.content;
    if (content.cursorType === 'Bottom') cursor = content.value;
    if (!/^(tweet|profile-grid|profile-conversation)-/.test(entry.entryId)) continue;
    const items = content.itemContent ? [content.itemContent] : (content.items ?? []).map((i: Json) => i.item.itemContent);
    for (const item of items) {
      const result = item?.tweet_results?.result;
      if (result?.__typename === 'Tweet') results.push(result);
    }
  }
  return { twitterPosts: results.map(mapPost), cursor };
}
