// Turning X's post results into the program's records.
import dayjs, { type Dayjs } from 'dayjs';
import { dig, digList, isRecord } from './read';
import { MediaType, type Media, type Post, type UserInfo, type VideoInfo, type VideoVariant } from './types';

/**
 * X's date text as an instant, by dayjs's parsing without a format. A text
 * that does not parse gives an invalid instant; no text gives undefined.
 */
export function parseXDate(text: unknown): Dayjs | undefined {
  if (typeof text !== 'string' || text === '') return undefined;
  return dayjs(text);
}

// A decimal number written as text, the way X sends view counts.
const decimalPattern = /^\s*[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?\s*$/;

function readViews(count: unknown): number | undefined {
  if (count === undefined || count === null) return undefined;
  if (typeof count === 'number') return count;
  return typeof count === 'string' && decimalPattern.test(count) ? Number(count) : NaN;
}

// Sets target[key] only when the value is there: missing sources stay absent.
function put<T extends object, K extends keyof T>(target: T, key: K, value: unknown): void {
  if (value !== undefined && value !== null) target[key] = value as T[K];
}

/** An account below a result that holds `rest_id` and `legacy`. */
export function mapUserInfo(result: unknown): UserInfo {
  const legacy = dig(result, 'legacy');
  const user: UserInfo = {};
  put(user, 'avatar', dig(legacy, 'profile_image_url_https'));
  put(user, 'name', dig(legacy, 'name'));
  put(user, 'screenName', dig(legacy, 'screen_name'));
  put(user, 'id', dig(result, 'rest_id'));
  put(user, 'mediaCount', dig(legacy, 'media_count'));
  put(user, 'registerTime', parseXDate(dig(legacy, 'created_at')));
  return user;
}

function mapVariant(variant: unknown): VideoVariant {
  const mapped: VideoVariant = {};
  put(mapped, 'bitrate', dig(variant, 'bitrate'));
  // X writes this key as content_type.
  put(mapped, 'contentType', dig(variant, 'contentType') ?? dig(variant, 'content_type'));
  put(mapped, 'url', dig(variant, 'url'));
  return mapped;
}

function mapMedia(entity: unknown): Media | undefined {
  if (!isRecord(entity)) return undefined;
  const type = entity.type;
  if (type !== MediaType.Photo && type !== MediaType.Video && type !== MediaType.Gif) return undefined;
  const media = {} as Media;
  put(media, 'id', entity.id_str);
  put(media, 'url', entity.media_url_https);
  put(media, 'width', dig(entity, 'original_info', 'width'));
  put(media, 'height', dig(entity, 'original_info', 'height'));
  media.type = type;
  if (type === MediaType.Video) {
    const videoInfo: VideoInfo = {};
    put(videoInfo, 'duration', dig(entity, 'video_info', 'duration_millis'));
    put(videoInfo, 'variants', digList(entity, 'video_info', 'variants')?.map(mapVariant));
    // X keeps a video's aspect ratio inside video_info.
    put(videoInfo, 'aspectRatio', entity.aspect_ratio ?? dig(entity, 'video_info', 'aspect_ratio'));
    media.videoInfo = videoInfo;
  } else if (type === MediaType.Gif) {
    const videoInfo: VideoInfo = {};
    put(videoInfo, 'aspectRatio', dig(entity, 'video_info', 'aspect_ratio'));
    put(videoInfo, 'url', dig(digList(entity, 'video_info', 'variants')?.[0], 'url'));
    media.videoInfo = videoInfo;
  }
  return media;
}

function mapPost(result: unknown): Post {
  const legacy = dig(result, 'legacy');
  const post = {} as Post;
  put(post, 'id', dig(result, 'rest_id'));
  put(post, 'views', readViews(dig(result, 'views', 'count')));
  put(post, 'createdAt', parseXDate(dig(legacy, 'created_at')));
  put(post, 'bookmarkCount', dig(legacy, 'bookmark_count'));
  put(post, 'bookmarked', dig(legacy, 'bookmarked'));
  put(post, 'favoriteCount', dig(legacy, 'favorite_count'));
  put(post, 'favorited', dig(legacy, 'favorited'));
  put(post, 'fullText', dig(legacy, 'full_text'));
  put(post, 'lang', dig(legacy, 'lang'));
  put(post, 'possiblySensitive', dig(legacy, 'possibly_sensitive'));
  put(post, 'replyCount', dig(legacy, 'reply_count'));
  put(post, 'retweeted', dig(legacy, 'retweeted'));
  put(post, 'retweetCount', dig(legacy, 'retweet_count'));
  const medias = digList(legacy, 'entities', 'media');
  if (medias) post.medias = medias.map(mapMedia).filter((media): media is Media => media !== undefined);
  post.tags = (digList(legacy, 'entities', 'hashtags') ?? [])
    .map((hashtag) => dig(hashtag, 'text'))
    .filter((text) => text !== undefined && text !== null) as string[];
  post.user = mapUserInfo(dig(result, 'core', 'user_results', 'result'));
  return post;
}

/** One Post for each post result, in order. Filters nothing. */
export function mapTweetResults(results: unknown[]): Post[] {
  return results.map(mapPost);
}
