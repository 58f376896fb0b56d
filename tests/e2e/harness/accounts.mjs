// Accounts of the stand-in X service: the captured account of the fixtures
// and generated accounts of any size, with their answers in X's own shapes
// (UserByScreenName, UserMedia pages, UserTweets pages).
//
// Two forms of answer: '2026', X's current one (the timeline below
// `timeline`, an account's profile in `core`, `avatar` and `tweet_counts`
// with an empty `legacy`), the default; and '2024', the older one
// (`timeline_v2`, the profile in `legacy`).
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

export const fixturesDir = fileURLToPath(new URL('../../fixtures/x/', import.meta.url));
export const readFixture = (name) => JSON.parse(readFileSync(join(fixturesDir, name), 'utf8'));

const clone = (value) => structuredClone(value);
const days = (n) => n * 86_400_000;

const weekdays = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const pad = (n) => String(n).padStart(2, '0');

/** X's date text: "Sun Oct 13 00:22:31 +0000 2024". */
export function xDate(date) {
  const d = new Date(date);
  return `${weekdays[d.getUTCDay()]} ${months[d.getUTCMonth()]} ${pad(d.getUTCDate())} ${pad(d.getUTCHours())}:${pad(
    d.getUTCMinutes(),
  )}:${pad(d.getUTCSeconds())} +0000 ${d.getUTCFullYear()}`;
}

let serial = 0n;
/** A fresh 19-digit id, unique within the run. */
export function nextId() {
  serial += 1n;
  return String(1_790_000_000_000_000_000n + serial * 7919n);
}

// One media entity as X writes it.
function mediaEntity(media, postId, screenName) {
  const base = {
    display_url: `pic.x.com/${media.id.slice(-10)}`,
    expanded_url: `https://x.com/${screenName}/status/${postId}/${media.kind === 'photo' ? 'photo' : 'video'}/1`,
    id_str: media.id,
    indices: [0, 23],
    media_key: `${media.kind === 'photo' ? 3 : media.kind === 'video' ? 7 : 16}_${media.id}`,
    url: `https://t.co/${media.id.slice(-10)}`,
    ext_media_availability: { status: 'Available' },
    original_info: { height: media.height ?? 720, width: media.width ?? 1280, focus_rects: [] },
  };
  if (media.kind === 'photo') {
    return { ...base, media_url_https: `https://pbs.twimg.com/media/${media.file ?? `P${media.id}`}.jpg`, type: 'photo' };
  }
  if (media.kind === 'video') {
    const dir = `https://video.twimg.com/ext_tw_video/${media.id}/pu`;
    return {
      ...base,
      media_url_https: `https://pbs.twimg.com/ext_tw_video_thumb/${media.id}/pu/img/T${media.id}.jpg`,
      type: 'video',
      video_info: {
        aspect_ratio: [16, 9],
        ...(media.duration === undefined ? {} : { duration_millis: media.duration }),
        variants: [
          { content_type: 'application/x-mpegURL', url: `${dir}/pl/L${media.id}.m3u8?tag=12` },
          { bitrate: 256000, content_type: 'video/mp4', url: `${dir}/vid/avc1/480x270/S${media.id}.mp4?tag=12` },
          { bitrate: 2176000, content_type: 'video/mp4', url: `${dir}/vid/avc1/1280x720/H${media.id}.mp4?tag=12` },
          { bitrate: 832000, content_type: 'video/mp4', url: `${dir}/vid/avc1/640x360/M${media.id}.mp4?tag=12` },
        ],
      },
    };
  }
  return {
    ...base,
    media_url_https: `https://pbs.twimg.com/tweet_video_thumb/G${media.id}.jpg`,
    type: 'animated_gif',
    video_info: {
      aspect_ratio: [16, 9],
      variants: [{ bitrate: 0, content_type: 'video/mp4', url: `https://video.twimg.com/tweet_video/G${media.id}.mp4` }],
    },
  };
}

/** The download URL the program must choose for a generated media item. */
export function downloadUrlOf(media) {
  if (media.kind === 'photo') return `https://pbs.twimg.com/media/${media.file ?? `P${media.id}`}.jpg?name=orig`;
  if (media.kind === 'video')
    return `https://video.twimg.com/ext_tw_video/${media.id}/pu/vid/avc1/1280x720/H${media.id}.mp4?tag=12`;
  return `https://video.twimg.com/tweet_video/G${media.id}.mp4`;
}

export const extOf = (media) => (media.kind === 'photo' ? '.jpg' : '.mp4');

/** The avatar address of a generated account. */
export const avatarOf = (account) => `https://pbs.twimg.com/profile_images/${account.id}/avatar_normal.jpg`;

/** The media count a generated account's lookup gives. */
export const mediaCountOf = (account) => account.mediaCount ?? account.posts.reduce((n, p) => n + p.media.length, 0);

function userResult(account) {
  const created = xDate(account.registered ?? Date.UTC(2015, 4, 6, 7, 8, 9));
  const common = {
    __typename: 'User',
    id: Buffer.from(`User:${account.id}`).toString('base64'),
    rest_id: account.id,
    is_blue_verified: false,
    profile_image_shape: 'Circle',
  };
  if (account.form === '2024') {
    return {
      ...common,
      legacy: {
        can_dm: false,
        created_at: created,
        default_profile: true,
        description: `${account.name} (a generated account)`,
        favourites_count: 12,
        followers_count: 345,
        friends_count: 67,
        media_count: mediaCountOf(account),
        name: account.name,
        normal_followers_count: 345,
        profile_image_url_https: avatarOf(account),
        screen_name: account.screenName,
        statuses_count: account.posts.length,
        verified: false,
      },
    };
  }
  return {
    ...common,
    avatar: { image_url: avatarOf(account) },
    core: { created_at: created, name: account.name, screen_name: account.screenName },
    dm_permissions: { can_dm: false },
    legacy: {},
    privacy: { protected: false },
    profile_bio: { description: `${account.name} (a generated account)` },
    relationship_counts: { followers: 345, following: 67 },
    tweet_counts: { media_tweets: mediaCountOf(account), tweets: account.posts.length },
    verification: { verified: false },
  };
}

// A post result as X writes it in a timeline.
function tweetResult(account, post) {
  const user = { user_results: { result: userResult(account) } };
  const media = post.media.map((m) => mediaEntity(m, post.id, account.screenName));
  /** @type {Record<string, any>} */
  const legacy = {
    bookmark_count: 1,
    bookmarked: false,
    ...(post.createdAt === null ? {} : { created_at: xDate(post.createdAt) }),
    conversation_id_str: post.id,
    entities: {
      hashtags: (post.tags ?? []).map((text) => ({ indices: [0, text.length + 1], text })),
      symbols: [],
      urls: [],
      user_mentions: [],
      ...(post.noMediaKey ? {} : { media }),
    },
    ...(media.length ? { extended_entities: { media } } : {}),
    favorite_count: 7,
    favorited: false,
    full_text: post.text ?? `post ${post.id}`,
    is_quote_status: false,
    lang: 'en',
    possibly_sensitive: false,
    quote_count: 0,
    reply_count: 2,
    retweet_count: 3,
    retweeted: false,
    user_id_str: account.id,
    id_str: post.id,
  };
  if (post.repostOf) {
    legacy.retweeted_status_result = { result: tweetResult(post.repostOf.account, post.repostOf.post) };
  }
  return {
    __typename: 'Tweet',
    rest_id: post.id,
    core: user,
    views: { count: '1234', state: 'EnabledWithCount' },
    source: '<a href="https://mobile.twitter.com" rel="nofollow">Twitter Web App</a>',
    legacy,
  };
}

const timelineItem = (result) => ({
  itemContent: { itemType: 'TimelineTweet', __typename: 'TimelineTweet', tweet_results: { result } },
});

const cursorEntry = (kind, value) => ({
  entryId: `cursor-${kind.toLowerCase()}-${value}`,
  sortIndex: '0',
  content: { entryType: 'TimelineTimelineCursor', __typename: 'TimelineTimelineCursor', value, cursorType: kind },
});

const timelineAnswer = (instructions, form) => ({
  data: {
    user: {
      result: {
        __typename: 'User',
        [form === '2024' ? 'timeline_v2' : 'timeline']: { timeline: { instructions, metadata: {} } },
      },
    },
  },
});

/** The timeline instructions of an answer of either form. */
export const instructionsOf = (answer) =>
  (answer.data.user.result.timeline_v2 ?? answer.data.user.result.timeline).timeline.instructions;

const chunks = (list, size) => {
  const out = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
};

/**
 * A generated account. `posts` (newest first) are
 * { id?, createdAt (ms, or null for none), text?, tags?, media: [{ kind, id?, duration? }], repost?, noMediaKey? }.
 * The media timeline holds the posts with media, `mediaPageSize` a page;
 * the posts timeline holds every post, `tweetsPageSize` a page. `form` is the
 * form of its answers: '2026' (X's current one) or '2024'.
 * @param {{ screenName: string, name?: string, id?: string, posts: any[], mediaPageSize?: number, tweetsPageSize?: number, mediaCount?: number, form?: string }} account
 */
export function generatedAccount({
  screenName,
  name = screenName,
  id = nextId(),
  posts,
  mediaPageSize = 20,
  tweetsPageSize = 20,
  mediaCount,
  form = '2026',
}) {
  const account = { kind: 'generated', form, screenName, name, id, mediaCount, posts: [] };
  const other = { form, screenName: 'someone_else', name: 'Someone Else', id: nextId(), posts: [] };
  account.posts = posts.map((p) => {
    const post = {
      ...p,
      id: p.id ?? nextId(),
      createdAt: p.createdAt === undefined ? Date.now() : p.createdAt,
      media: (p.media ?? []).map((m) => ({ ...m, id: m.id ?? nextId() })),
    };
    if (p.repost) {
      post.repostOf = { account: other, post: { id: nextId(), createdAt: post.createdAt, media: post.media } };
      post.media = [];
    }
    return post;
  });

  account.lookupAnswer = () => ({ data: { user: { result: userResult(account) } } });

  const mediaPosts = account.posts.filter((p) => p.media.length > 0 && !p.repost);
  account.mediaPages = chunks(mediaPosts, mediaPageSize);
  account.tweetsPages = chunks(account.posts, tweetsPageSize);

  /** Media timeline page i: the module entry first, later items added to it, then an empty end page. */
  account.mediaPage = (i) => {
    const page = account.mediaPages[i] ?? [];
    const items = page.map((post) => ({
      entryId: `profile-grid-0-tweet-${post.id}`,
      item: timelineItem(tweetResult(account, post)),
    }));
    const cursors = [cursorEntry('Top', `top-${account.id}-${i}`), cursorEntry('Bottom', `${account.id}-media-${i + 1}`)];
    if (i === 0) {
      const grid = {
        entryId: 'profile-grid-0',
        sortIndex: '1',
        content: {
          entryType: 'TimelineTimelineModule',
          __typename: 'TimelineTimelineModule',
          items,
          displayType: 'VerticalGrid',
        },
      };
      return timelineAnswer([{ type: 'TimelineClearCache' }, { type: 'TimelineAddEntries', entries: [grid, ...cursors] }], form);
    }
    const instructions = [];
    if (items.length) instructions.push({ type: 'TimelineAddToModule', moduleItems: items, moduleEntryId: 'profile-grid-0' });
    instructions.push({ type: 'TimelineAddEntries', entries: cursors });
    return timelineAnswer(instructions, form);
  };

  /** Posts timeline page i: tweet entries (two posts of a page in a conversation); the end page has no Bottom cursor. */
  account.tweetsPage = (i) => {
    const page = account.tweetsPages[i] ?? [];
    const entries = [];
    for (let k = 0; k < page.length; k++) {
      const post = page[k];
      if (k === 1 && page.length > 2) {
        const next = page[k + 1];
        entries.push({
          entryId: `profile-conversation-${post.id}`,
          sortIndex: post.id,
          content: {
            entryType: 'TimelineTimelineModule',
            __typename: 'TimelineTimelineModule',
            items: [post, next].map((p) => ({
              entryId: `profile-conversation-${post.id}-tweet-${p.id}`,
              item: timelineItem(tweetResult(account, p)),
            })),
          },
        });
        k += 1;
        continue;
      }
      entries.push({
        entryId: `tweet-${post.id}`,
        sortIndex: post.id,
        content: {
          entryType: 'TimelineTimelineItem',
          __typename: 'TimelineTimelineItem',
          itemContent: timelineItem(tweetResult(account, post)).itemContent,
        },
      });
    }
    entries.push(cursorEntry('Top', `top-${account.id}-${i}`));
    if (i < account.tweetsPages.length) entries.push(cursorEntry('Bottom', `${account.id}-tweets-${i + 1}`));
    return timelineAnswer([{ type: 'TimelineClearCache' }, { type: 'TimelineAddEntries', entries }], form);
  };

  /** The page index a cursor asks for (0 without one), or null for a cursor of no page. */
  account.pageOf = (timeline, cursor) => {
    if (cursor === undefined) return 0;
    const match = new RegExp(`^${account.id}-${timeline}-(\\d+)$`).exec(cursor);
    return match ? Number(match[1]) : null;
  };
  return account;
}

/**
 * The captured account (XDevelopers): the captured lookup and first media
 * page, then one generated page of further posts, then the empty end page.
 * Its posts timeline is the captured first page, then the end. `form` '2024'
 * serves the answers captured in 2025 (the older form), '2026' those captured
 * in August 2026 (X's current form).
 */
export function capturedAccount({ morePosts = 8, form = '2024' } = {}) {
  const captured = form === '2024' ? '2025-03' : '2026-08';
  const lookup = readFixture(`user-by-screen-name-${captured}.json`);
  const firstMedia = readFixture(`user-media-${captured}.json`);
  const firstTweets = readFixture(`user-tweets-${captured}.json`);
  const profile = lookup.data.user.result;
  const screenName = profile.legacy?.screen_name ?? profile.core.screen_name;
  const name = profile.legacy?.name ?? profile.core.name;
  const bottom = (answer) =>
    instructionsOf(answer)
      .flatMap((i) => i.entries ?? [])
      .find((e) => e.content?.cursorType === 'Bottom').content.value;

  const more = generatedAccount({
    screenName,
    name,
    id: profile.rest_id,
    form,
    mediaPageSize: morePosts,
    posts: Array.from({ length: morePosts }, (_, k) => ({
      createdAt: Date.UTC(2024, 3, 20 - k, 10, 0, 0),
      media: [{ kind: k % 3 === 2 ? 'video' : 'photo', duration: 65_000 }],
    })),
  });
  const mediaBottom = bottom(firstMedia);
  const tweetsBottom = bottom(firstTweets);
  // The generated posts, as module items added to the grid on page 2.
  const items = instructionsOf(more.mediaPage(0))[1].entries[0].content.items;
  return {
    kind: 'captured',
    form,
    screenName,
    name,
    id: profile.rest_id,
    mediaCount: profile.legacy?.media_count ?? profile.tweet_counts.media_tweets,
    avatar: profile.legacy?.profile_image_url_https ?? profile.avatar.image_url,
    lookupAnswer: () => clone(lookup),
    mediaPage(i) {
      if (i === 0) return clone(firstMedia);
      if (i === 1) {
        return timelineAnswer(
          [
            { type: 'TimelineAddToModule', moduleItems: clone(items), moduleEntryId: 'profile-grid-0' },
            { type: 'TimelineAddEntries', entries: [cursorEntry('Top', 'top-x'), cursorEntry('Bottom', `${this.id}-media-2`)] },
          ],
          form,
        );
      }
      return timelineAnswer(
        [{ type: 'TimelineAddEntries', entries: [cursorEntry('Top', 'top-y'), cursorEntry('Bottom', `${this.id}-media-3`)] }],
        form,
      );
    },
    tweetsPage: (i) => (i === 0 ? clone(firstTweets) : more.tweetsPage(99)),
    pageOf(timeline, cursor) {
      if (cursor === undefined) return 0;
      if (timeline === 'media' && cursor === mediaBottom) return 1;
      if (timeline === 'tweets' && cursor === tweetsBottom) return 1;
      const match = new RegExp(`^${this.id}-${timeline}-(\\d+)$`).exec(cursor);
      return match ? Number(match[1]) : null;
    },
    /** Media of the captured first page, in grid order: { post, media } as X wrote them. */
    capturedMedia() {
      const module = instructionsOf(firstMedia)
        .find((i) => i.type === 'TimelineAddEntries')
        .entries.find((e) => e.content.entryType === 'TimelineTimelineModule');
      return module.content.items.flatMap((item) => {
        const result = item.item.itemContent.tweet_results.result;
        return (result.legacy.entities.media ?? []).map((m) => ({ post: result, media: m }));
      });
    },
    /** The generated posts of page 2. */
    morePosts: more.posts,
  };
}

export { days };
