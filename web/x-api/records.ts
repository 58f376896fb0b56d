// Turning X's post results into the program's records.
import dayjs, { type Dayjs } from 'dayjs';
import { isJsonObject } from '../services';
import { dig, digList } from './read';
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
  if (typeof count === 'number') return count;
  if (typeof count !== 'string') return undefined;
  return decimalPattern.test(count) ? Number(count) : NaN;
}

// Sets target[key] only when the value is there: missing sources stay absent.
function put<T extends object, K extends keyof T>(target: T, key: K, value: unknown): void {
  if (value !== undefined && value !== null) target[key] = value as T[K];
}

// A value of the type a field holds, else undefined: a source of the wrong
// type counts as a missing one.
const text = (value: unknown) => (typeof value === 'string' ? value : undefined);
const number = (value: unknown) => (typeof value === 'number' ? value : undefined);
const flag = (value: unknown) => (typeof value === 'boolean' ? value : undefined);
const list = (value: unknown) => (Array.isArray(value) ? value : undefined);

/**
 * An account below a result that holds `rest_id` and its profile: each field
 * from `legacy` (older answers), else from X's current place for it.
 */
export function mapUserInfo(result: unknown): UserInfo {
  const legacy = dig(result, 'legacy');
  const user: UserInfo = {};
  put(user, 'avatar', text(dig(legacy, 'profile_image_url_https')) ?? text(dig(result, 'avatar', 'image_url')));
  put(user, 'name', text(dig(legacy, 'name')) ?? text(dig(result, 'core', 'name')));
  put(user, 'screenName', text(dig(legacy, 'screen_name')) ?? text(dig(result, 'core', 'screen_name')));
  put(user, 'id', text(dig(result, 'rest_id')));
  put(user, 'mediaCount', number(dig(legacy, 'media_count')) ?? number(dig(result, 'tweet_counts', 'media_tweets')));
  put(user, 'registerTime', parseXDate(text(dig(legacy, 'created_at')) ?? text(dig(result, 'core', 'created_at'))));
  return user;
}

function mapVariant(variant: unknown): VideoVariant {
  const mapped: VideoVariant = {};
  put(mapped, 'bitrate', number(dig(variant, 'bitrate')));
  // X writes this key as content_type.
  put(mapped, 'contentType', text(dig(variant, 'contentType')) ?? text(dig(variant, 'content_type')));
  put(mapped, 'url', text(dig(variant, 'url')));
  return mapped;
}

function mapMedia(entity: unknown): Media | undefined {
  if (!isJsonObject(entity)) return undefined;
  const type = entity.type;
  if (type !== MediaType.Photo && type !== MediaType.Video && type !== MediaType.Gif) return undefined;
  const media = {} as Media;
  put(media, 'id', text(entity.id_str));
  put(media, 'url', text(entity.media_url_https));
  put(media, 'width', number(dig(entity, 'original_info', 'width')));
  put(media, 'height', number(dig(entity, 'original_info', 'height')));
  media.type = type;
  if (type === MediaType.Video) {
    const videoInfo: VideoInfo = {};
    put(videoInfo, 'duration', number(dig(entity, 'video_info', 'duration_millis')));
    put(videoInfo, 'variants', digList(entity, 'video_info', 'variants')?.map(mapVariant));
    // X keeps a video's aspect ratio inside video_info.
    put(videoInfo, 'aspectRatio', list(entity.aspect_ratio) ?? list(dig(entity, 'video_info', 'aspect_ratio')));
    media.videoInfo = videoInfo;
  } else if (type === MediaType.Gif) {
    const videoInfo: VideoInfo = {};
    put(videoInfo, 'aspectRatio', list(dig(entity, 'video_info', 'aspect_ratio')));
    put(videoInfo, 'url', text(dig(digList(entity, 'video_info', 'variants')?.[0], 'url')));
    media.videoInfo = videoInfo;
  }
  return media;
}

function mapPost(result: unknown): Post {
  const legacy = dig(result, 'legacy');
  const post = {} as Post;
  put(post, 'id', text(dig(result, 'rest_id')));
  put(post, 'views', readViews(dig(result, 'views', 'count')));
  put(post, 'createdAt', parseXDate(dig(legacy, 'created_at')));
  put(post, 'bookmarkCount', number(dig(legacy, 'bookmark_count')));
  put(post, 'bookmarked', flag(dig(legacy, 'bookmarked')));
  put(post, 'favoriteCount', number(dig(legacy, 'favorite_count')));
  put(post, 'favorited', flag(dig(legacy, 'favorited')));
  put(post, 'fullText', text(dig(legacy, 'full_text')));
  put(post, 'lang', text(dig(legacy, 'lang')));
  put(post, 'possiblySensitive', flag(dig(legacy, 'possibly_sensitive')));
  put(post, 'replyCount', number(dig(legacy, 'reply_count')));
  put(post, 'retweeted', flag(dig(legacy, 'retweeted')));
  put(post, 'retweetCount', number(dig(legacy, 'retweet_count')));
  const medias = digList(legacy, 'entities', 'media');
  if (medias) post.medias = medias.map(mapMedia).filter((media): media is Media => media !== undefined);
  post.tags = (digList(legacy, 'entities', 'hashtags') ?? [])
    .map((hashtag) => text(dig(hashtag, 'text')))
    .filter((tag): tag is string => tag !== undefined);
  post.user = mapUserInfo(dig(result, 'core', 'user_results', 'result'));
  return post;
}

/** One Post for each post result, in order. Filters nothing. */
export function mapTweetResults(results: unknown[]): Post[] {
  return results.map(mapPost);
}
