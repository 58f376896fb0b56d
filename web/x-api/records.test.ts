import { describe, expect, it } from 'vitest';
import dayjs from 'dayjs';
import { getDownloadUrl, mapTweetResults, MediaType, postUrl, profileUrl, type Media, type Post } from '.';
import { loadFixture } from '../testing/x-answers';

function realResult(id: string): any {
  const body = loadFixture('user-media-2025-03.json');
  const items: any[] = body.data.user.result.timeline_v2.timeline.instructions[2].entries[0].content.items;
  return items.map((item) => item.item.itemContent.tweet_results.result).find((result) => result.rest_id === id);
}

// A real post result of X's current form, whose author has no legacy.
function currentResult(id: string): any {
  const body = loadFixture('user-media-2026-08.json');
  const items: any[] = body.data.user.result.timeline.timeline.instructions[2].entries[0].content.items;
  return items.map((item) => item.item.itemContent.tweet_results.result).find((result) => result.rest_id === id);
}

const mapOne = (result: unknown) => mapTweetResults([result])[0];

describe('mapTweetResults', () => {
  it('maps a real post with a video and a photo field by field', () => {
    const post = mapOne(realResult('1782199752874246406'));
    expect(Object.keys(post)).toEqual([
      'id',
      'views',
      'createdAt',
      'bookmarkCount',
      'bookmarked',
      'favoriteCount',
      'favorited',
      'fullText',
      'lang',
      'possiblySensitive',
      'replyCount',
      'retweeted',
      'retweetCount',
      'medias',
      'tags',
      'user',
    ]);
    expect(post).toMatchObject({
      id: '1782199752874246406',
      views: 387633,
      bookmarkCount: 155,
      bookmarked: false,
      favoriteCount: 2216,
      favorited: false,
      lang: 'en',
      possiblySensitive: false,
      replyCount: 108,
      retweeted: false,
      retweetCount: 172,
      tags: [],
    });
    expect(post.fullText).toMatch(/^Wrapping up the 𝕏 Developer Challenge/);
    expect(post.createdAt!.toISOString()).toBe('2024-04-22T00:08:27.000Z');
    expect(post.user).toMatchObject({ id: '2244994945', screenName: 'XDevelopers', mediaCount: 821 });
    expect(post.user.registerTime!.toISOString()).toBe('2013-12-14T04:35:55.000Z');
    expect(post.medias).toEqual([
      {
        id: '1782198818010021888',
        url: 'https://pbs.twimg.com/ext_tw_video_thumb/1782198818010021888/pu/img/FKkxXTZ4a72qdzlt.jpg',
        width: 720,
        height: 1280,
        type: MediaType.Video,
        videoInfo: {
          duration: 8166,
          variants: [
            {
              contentType: 'application/x-mpegURL',
              url: 'https://video.twimg.com/ext_tw_video/1782198818010021888/pu/pl/3bx8RJZqUgsZawJd.m3u8?tag=12',
            },
            {
              bitrate: 632000,
              contentType: 'video/mp4',
              url: 'https://video.twimg.com/ext_tw_video/1782198818010021888/pu/vid/avc1/320x568/0Zgn72bPKVvsk2-O.mp4?tag=12',
            },
            {
              bitrate: 950000,
              contentType: 'video/mp4',
              url: 'https://video.twimg.com/ext_tw_video/1782198818010021888/pu/vid/avc1/480x852/2V90aHkGJLg-i4yZ.mp4?tag=12',
            },
            {
              bitrate: 2176000,
              contentType: 'video/mp4',
              url: 'https://video.twimg.com/ext_tw_video/1782198818010021888/pu/vid/avc1/720x1280/1RUeVVMjdB2cVqKm.mp4?tag=12',
            },
          ],
          aspectRatio: [9, 16],
        },
      },
      {
        id: '1782198863635656705',
        url: 'https://pbs.twimg.com/media/GLukbIobsAEzj01.jpg',
        width: 4032,
        height: 3024,
        type: MediaType.Photo,
      },
    ]);
  });

  it('maps a real GIF and the hashtags in order', () => {
    const post = mapOne(realResult('1559325365054619648'));
    expect(post.tags).toEqual(['ChirpDevChallenge', 'Chirp']);
    expect(post.medias).toEqual([
      {
        id: '1559325320125317121',
        url: 'https://pbs.twimg.com/tweet_video_thumb/FaPWHfNXgAEv8Lw.jpg',
        width: 1280,
        height: 720,
        type: MediaType.Gif,
        videoInfo: { aspectRatio: [16, 9], url: 'https://video.twimg.com/tweet_video/FaPWHfNXgAEv8Lw.mp4' },
      },
    ]);
  });

  it('keeps one record per result, in order, without filtering', () => {
    const posts = mapTweetResults([{ rest_id: 'b' }, { rest_id: 'a' }, {}]);
    expect(posts.map((post) => post.id)).toEqual(['b', 'a', undefined]);
  });

  it('gives a post without legacy only its id, views, tags and user', () => {
    const post = mapOne({ __typename: 'Tweet', rest_id: '5', views: { count: '12', state: 'EnabledWithCount' } });
    expect(post).toEqual({ id: '5', views: 12, tags: [], user: {} });
    expect(Object.keys(post)).toEqual(['id', 'views', 'tags', 'user']);
  });

  it('keeps photos, videos and GIFs of a mixed list in order and drops other entities', () => {
    const post = mapOne({
      legacy: {
        entities: {
          media: [
            { id_str: 'p', type: 'photo', media_url_https: 'https://pbs.twimg.com/media/p.jpg' },
            { id_str: 'm', type: 'model3d' },
            null,
            { id_str: 'P', type: 'Photo' },
            { id_str: 'v', type: 'video' },
          ],
        },
      },
    });
    expect(post.medias).toEqual([
      { id: 'p', url: 'https://pbs.twimg.com/media/p.jpg', type: MediaType.Photo },
      { id: 'v', type: MediaType.Video, videoInfo: {} },
    ]);
  });

  it('tells an empty media list from a missing one', () => {
    expect(mapOne({ legacy: { entities: { media: [] } } }).medias).toEqual([]);
    expect(mapOne({ legacy: { entities: {} } })).not.toHaveProperty('medias');
  });

  it.each([
    ['a number as text', { count: '7461' }, 7461],
    ['a number', { count: 42 }, 42],
    ['a text that is no number', { count: '12k' }, NaN],
    ['a null count', { count: null }, undefined],
    ['no count', { state: 'Enabled' }, undefined],
  ])('reads views given as %s', (_case, views, expected) => {
    const post = mapOne({ rest_id: '1', views });
    if (expected === undefined) expect(post).not.toHaveProperty('views');
    else expect(post.views).toBe(expected);
  });

  it('reads dates by the date rule and keeps an unparsable one as an invalid instant', () => {
    const dated = (created_at: unknown) => mapOne({ legacy: { created_at } }).createdAt;
    expect(dated(undefined)).toBeUndefined();
    expect(mapOne({ legacy: { created_at: '' } })).not.toHaveProperty('createdAt');
    const invalid = dated('not a date at all');
    expect(dayjs.isDayjs(invalid)).toBe(true);
    expect(invalid!.isValid()).toBe(false);
    expect(dated('Wed Mar 05 19:02:21 +0000 2025')!.toISOString()).toBe('2025-03-05T19:02:21.000Z');
  });

  it('reads an ISO-like date text without a zone as local time', () => {
    const savedZone = process.env.TZ;
    process.env.TZ = 'Asia/Shanghai';
    try {
      const dated = (created_at: string) => mapOne({ legacy: { created_at } }).createdAt!.toISOString();
      expect(dated('2024-03-05 10:20:30')).toBe('2024-03-05T02:20:30.000Z');
      expect(dated('2024/03/05T10:20')).toBe('2024-03-05T02:20:00.000Z');
      expect(dated('2024-03-05T10:20:30Z')).toBe('2024-03-05T10:20:30.000Z');
      expect(dated('2024-03-05T10:20:30+01:00')).toBe('2024-03-05T09:20:30.000Z');
    } finally {
      if (savedZone === undefined) delete process.env.TZ;
      else process.env.TZ = savedZone;
    }
  });

  it("reads an author of X's current form from core, avatar and tweet_counts", () => {
    const post = mapOne(currentResult('1961527131134988419'));
    expect(post.user).toEqual({
      avatar: 'https://pbs.twimg.com/profile_images/1683501992314798080/xl1POYLw_normal.jpg',
      name: 'Developers',
      screenName: 'XDevelopers',
      id: '2244994945',
      mediaCount: 829,
      registerTime: expect.anything(),
    });
    expect(Object.keys(post.user)).toEqual(['avatar', 'name', 'screenName', 'id', 'mediaCount', 'registerTime']);
    expect(post.user.registerTime!.toISOString()).toBe('2013-12-14T04:35:55.000Z');
  });

  it('takes each author field from legacy first and from the current place only where legacy lacks it', () => {
    const author = {
      rest_id: '7',
      legacy: { name: 'Old Name', media_count: 3, profile_image_url_https: { url: 'not a text' } },
      core: { name: 'New Name', screen_name: 'new_name', created_at: 'Sat Dec 14 04:35:55 +0000 2013' },
      avatar: { image_url: 'https://pbs.twimg.com/profile_images/7/new_normal.jpg' },
      tweet_counts: { media_tweets: 9 },
    };
    const user = mapOne({ core: { user_results: { result: author } } }).user;
    expect(user).toMatchObject({
      avatar: 'https://pbs.twimg.com/profile_images/7/new_normal.jpg',
      name: 'Old Name',
      screenName: 'new_name',
      id: '7',
      mediaCount: 3,
    });
    expect(user.registerTime!.toISOString()).toBe('2013-12-14T04:35:55.000Z');
  });

  it('gives an author without a result a user with every field absent', () => {
    expect(mapOne({ rest_id: '1', core: { user_results: {} } }).user).toEqual({});
  });
});

describe('fields of the wrong type', () => {
  // Each case puts a value of the wrong type where X's answer has a field;
  // the field it feeds is then absent, as if X had sent nothing.
  const video = '2074882755905585583';
  const gif = '1961527131134988419';
  const author = (result: any) => result.core.user_results.result;
  const firstMedia = (result: any) => result.legacy.entities.media[0];
  const firstVariant = (result: any) => firstMedia(result).video_info.variants[1];
  type Holder = (post: Post) => object | undefined;
  const onPost: Holder = (post) => post;
  const onUser: Holder = (post) => post.user;
  const onMedia: Holder = (post) => post.medias?.[0];
  const onVideoInfo: Holder = (post) => post.medias?.[0]?.videoInfo;
  const onVariant: Holder = (post) => post.medias?.[0]?.videoInfo?.variants?.[1];
  const cases: [string, string, (result: any) => void, Holder, string][] = [
    // eslint-disable-next-line no-loss-of-precision -- an id past 2^53, as a number loses it
    ['a post id that is a number', video, (r) => (r.rest_id = 2074882755905585583), onPost, 'id'],
    ['a view count that is an object', video, (r) => (r.views.count = { n: 1 }), onPost, 'views'],
    ['a post date that is a number', video, (r) => (r.legacy.created_at = 1700000000), onPost, 'createdAt'],
    ['a bookmark count that is a text', video, (r) => (r.legacy.bookmark_count = '5'), onPost, 'bookmarkCount'],
    ['a bookmarked flag that is a text', video, (r) => (r.legacy.bookmarked = 'false'), onPost, 'bookmarked'],
    ['a favourite count that is a flag', video, (r) => (r.legacy.favorite_count = true), onPost, 'favoriteCount'],
    ['a favourited flag that is a number', video, (r) => (r.legacy.favorited = 0), onPost, 'favorited'],
    ['a text that is an object', video, (r) => (r.legacy.full_text = { text: 'hi' }), onPost, 'fullText'],
    ['a language that is a list', video, (r) => (r.legacy.lang = ['en']), onPost, 'lang'],
    ['a sensitive flag that is a text', video, (r) => (r.legacy.possibly_sensitive = 'no'), onPost, 'possiblySensitive'],
    ['a reply count that is a text', video, (r) => (r.legacy.reply_count = '2'), onPost, 'replyCount'],
    ['a repost flag that is a number', video, (r) => (r.legacy.retweeted = 1), onPost, 'retweeted'],
    ['a repost count that is a list', video, (r) => (r.legacy.retweet_count = [3]), onPost, 'retweetCount'],
    ['a media list that is an object', video, (r) => (r.legacy.entities.media = { 0: firstMedia(r) }), onPost, 'medias'],
    ['an author name that is an object', video, (r) => (author(r).core.name = { text: 'Developers' }), onUser, 'name'],
    ['a screen name that is a list', video, (r) => (author(r).core.screen_name = ['XDevelopers']), onUser, 'screenName'],
    ['an avatar that is a number', video, (r) => (author(r).avatar.image_url = 1), onUser, 'avatar'],
    ['an account id that is a number', video, (r) => (author(r).rest_id = 2244994945), onUser, 'id'],
    ['a media count that is a text', video, (r) => (author(r).tweet_counts.media_tweets = '829'), onUser, 'mediaCount'],
    ['a register date that is an object', video, (r) => (author(r).core.created_at = {}), onUser, 'registerTime'],
    ['a media id that is a number', video, (r) => (firstMedia(r).id_str = 1), onMedia, 'id'],
    ['a media address that is an object', video, (r) => (firstMedia(r).media_url_https = {}), onMedia, 'url'],
    ['a width that is a text', video, (r) => (firstMedia(r).original_info.width = '1080'), onMedia, 'width'],
    ['a height that is a flag', video, (r) => (firstMedia(r).original_info.height = true), onMedia, 'height'],
    ['a duration that is a text', video, (r) => (firstMedia(r).video_info.duration_millis = '8166'), onVideoInfo, 'duration'],
    ['a variant list that is an object', video, (r) => (firstMedia(r).video_info.variants = {}), onVideoInfo, 'variants'],
    ['an aspect ratio that is a text', video, (r) => (firstMedia(r).video_info.aspect_ratio = '1:1'), onVideoInfo, 'aspectRatio'],
    ['a bitrate that is a text', video, (r) => (firstVariant(r).bitrate = '432000'), onVariant, 'bitrate'],
    ['a content type that is a number', video, (r) => (firstVariant(r).content_type = 4), onVariant, 'contentType'],
    ['a variant address that is a list', video, (r) => (firstVariant(r).url = ['https://v/a.mp4']), onVariant, 'url'],
    ['a GIF address that is a number', gif, (r) => (firstMedia(r).video_info.variants[0].url = 5), onVideoInfo, 'url'],
  ];

  it.each(cases)('%s is absent', (_case, id, spoil, holder, field) => {
    const intact = holder(mapOne(currentResult(id)));
    expect(intact).toHaveProperty(field);
    const result = currentResult(id);
    spoil(result);
    const spoilt = holder(mapOne(result));
    expect(spoilt).toBeDefined();
    expect(spoilt).not.toHaveProperty(field);
  });

  it('drops a hashtag whose text is not a text, and reads hashtags that are not a list as none', () => {
    const tagged = (hashtags: unknown) => mapOne({ legacy: { entities: { hashtags } } }).tags;
    expect(tagged([{ text: 'one' }, { text: 2 }, { text: ['three'] }, { text: 'four' }])).toEqual(['one', 'four']);
    expect(tagged({ text: 'one' })).toEqual([]);
  });

  it('reads a post author whose result is not an object as an account with every field absent', () => {
    expect(mapOne({ rest_id: '1', core: { user_results: { result: 'XDevelopers' } } }).user).toEqual({});
  });
});

describe('getDownloadUrl', () => {
  const photo = (url?: string): Media => ({ id: '1', type: MediaType.Photo, ...(url === undefined ? {} : { url }) });

  it.each([
    ['https://pbs.twimg.com/media/GLukbIobsAEzj01.jpg', 'https://pbs.twimg.com/media/GLukbIobsAEzj01.jpg?name=orig'],
    ['https://pbs.twimg.com/media/A.jpg?format=jpg&name=small', 'https://pbs.twimg.com/media/A.jpg?format=jpg&name=orig'],
    ['https://pbs.twimg.com/media/A?name=a&format=png&name=b', 'https://pbs.twimg.com/media/A?name=orig&format=png'],
    ['https://pbs.twimg.com/media/A.jpg?format=jpg', 'https://pbs.twimg.com/media/A.jpg?format=jpg&name=orig'],
    ['https://pbs.twimg.com/media/A.jpg?note=a%20b~', 'https://pbs.twimg.com/media/A.jpg?note=a+b%7E&name=orig'],
    ['https://pbs.twimg.com/media/A.jpg#top', 'https://pbs.twimg.com/media/A.jpg?name=orig#top'],
  ])('sets name=orig on the photo address %s', (url, expected) => {
    expect(getDownloadUrl(photo(url))).toBe(expected);
  });

  it('fails for a photo without an address or with one that does not parse', () => {
    expect(() => getDownloadUrl(photo())).toThrow(new Error('媒体没有下载链接'));
    expect(() => getDownloadUrl(photo(''))).toThrow(new Error('媒体没有下载链接'));
    expect(() => getDownloadUrl(photo('pbs.twimg.com/media/A.jpg'))).toThrow(TypeError);
  });

  it('chooses the real video variant with the highest bitrate', () => {
    const [video] = mapOne(realResult('1565414244052508673')).medias!;
    expect(getDownloadUrl(video)).toMatch(/^https:\/\/video\.twimg\.com\/.*\.mp4/);
    const highest = video.videoInfo!.variants!.find((variant) => variant.bitrate === 2176000)!;
    expect(getDownloadUrl(video)).toBe(highest.url);
  });

  const video = (...variants: object[]): Media => ({ type: MediaType.Video, videoInfo: { variants } });

  it('takes the later of two equal highest bitrates', () => {
    expect(
      getDownloadUrl(
        video(
          { bitrate: 900, url: 'https://v/first-high' },
          { bitrate: 100, url: 'https://v/low' },
          { bitrate: 900, url: 'https://v/second-high' },
          { bitrate: 300, url: 'https://v/mid' },
        ),
      ),
    ).toBe('https://v/second-high');
  });

  it.each([
    ['its only variant has no bitrate', video({ contentType: 'application/x-mpegURL', url: 'https://v/a.m3u8' })],
    ['every bitrate is zero', video({ bitrate: 0, url: 'https://v/a.mp4' })],
    ['it has no variants', { type: MediaType.Video, videoInfo: {} } as Media],
    ['it has no video info', { type: MediaType.Video } as Media],
    ['the best variant has no address', video({ bitrate: 100, url: 'https://v/low' }, { bitrate: 200 })],
  ])('fails for a video when %s', (_case, media) => {
    expect(() => getDownloadUrl(media)).toThrow(new Error('视频没有下载链接'));
  });

  it('gives a GIF its first variant and fails without one', () => {
    const [gif] = mapOne(realResult('1557788977842765827')).medias!;
    expect(getDownloadUrl(gif)).toMatch(/^https:\/\/video\.twimg\.com\/tweet_video\/.*\.mp4$/);
    const empty = mapOne({
      legacy: { entities: { media: [{ type: 'animated_gif', video_info: { aspect_ratio: [1, 1], variants: [] } }] } },
    }).medias![0];
    expect(() => getDownloadUrl(empty)).toThrow(new Error('Gif 没有下载链接'));
  });

  it('fails for another media type with a message naming the media', () => {
    const odd = { id: '9', type: 'model3d' } as unknown as Media;
    expect(() => getDownloadUrl(odd)).toThrow(/^无法获取该媒体类型的下载链接 .*model3d/);
  });
});

describe('links', () => {
  it('builds post and profile links on the legacy origin without escaping', () => {
    expect(postUrl('XDevelopers', '1782199752874246406')).toBe('https://twitter.com/XDevelopers/status/1782199752874246406');
    expect(profileUrl('XDevelopers')).toBe('https://twitter.com/XDevelopers');
  });
});
