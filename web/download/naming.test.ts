import { describe, expect, it, vi } from 'vitest';
import dayjs from 'dayjs';

vi.hoisted(() => {
  process.env.TZ = 'Asia/Shanghai';
});
import { MediaType, type Media, type Post } from '../x-api';
import {
  codePointAt,
  renderTemplate,
  samplePostMedia,
  sanitizeFileName,
  sliceCodePoints,
  splitCodePoints,
  substringByCodePoints,
  templateVariables,
  type PostMedia,
} from './naming';

const sample = samplePostMedia;
const withPost = (post: Partial<Post>): PostMedia => ({ ...sample, post: { ...sample.post, ...post } });
const withUser = (user: Partial<Post['user']>): PostMedia => withPost({ user: { ...sample.post.user, ...user } });

describe('renderTemplate', () => {
  const first32 = '这里是推文内容,这里是推文内容，这里是推文内容，这里是推文内容，';
  const emoji = '😀';
  const cases: [string, string, PostMedia, string][] = [
    ['empty template', '', sample, ''],
    ['template without placeholders', 'plain name', sample, 'plain name'],
    [
      'default template in UTC+8',
      '%POST_TIME% %USER_SCREEN_NAME% %POST_ID%-%MEDIA_INDEX%%EXT%',
      sample,
      `2024-01-20 21-15-36 userscreenname ${sample.post.id}-1.jpg`,
    ],
    ['CONTENT defaults to 32 code points', '%CONTENT%', sample, first32],
    ['CONTENT t=16', '%CONTENT,t=16%', sample, '这里是推文内容,这里是推文内容，'],
    ['CONTENT t=0', '[%CONTENT,t=0%]', sample, '[]'],
    ['CONTENT t=-3', '[%CONTENT,t=-3%]', sample, '[]'],
    ['CONTENT t=abc reads as 32', '%CONTENT,t=abc%', sample, first32],
    ['CONTENT t=7.9 rounds down', '%CONTENT,t=7.9%', sample, '这里是推文内容'],
    ['a parameter only counts in lower case', '%CONTENT,T=8%', sample, first32],
    ['a later parameter replaces an earlier one', '%CONTENT,t=2,t=3%', sample, '这里是'],
    ['CONTENT of an empty text', '[%CONTENT,t=5%]', withPost({ fullText: '' }), '[]'],
    ['emoji count as one code point', '%CONTENT,t=3%', withPost({ fullText: `a${emoji}b${emoji}` }), `a${emoji}b`],
    ['an emoji is never split', '%CONTENT,t=1%', withPost({ fullText: `${emoji}${emoji}` }), emoji],
    ['POST_TIME d=1', '%POST_TIME,d=1%', sample, '2024-01-20'],
    ['POST_TIME d=0', '%POST_TIME,d=0%', sample, '2024-01-20 21-15-36'],
    ['POST_TIME d=true', '%POST_TIME,d=true%', sample, '2024-01-20 21-15-36'],
    ['each placeholder has its own parameters', '%POST_TIME,d=1% %POST_TIME%', sample, '2024-01-20 2024-01-20 21-15-36'],
    ['POST_TIME without a time', '%POST_TIME%', withPost({ createdAt: undefined }), '未知日期'],
    ['POST_TIME of an invalid instant', '%POST_TIME%', withPost({ createdAt: dayjs('not a date') }), 'Invalid Date'],
    ['TAGS', '%TAGS%', sample, '标签1,标签2'],
    ['TAGS when there are none', '[%TAGS%]', withPost({ tags: [] }), '[]'],
    ['MEDIA_TYPE', '%MEDIA_TYPE%', sample, 'photo'],
    ['width and height', '%MEDIA_WIDTH%x%MEDIA_HEIGHT%', sample, '1323x1136'],
    ['names in any letter case', '%Post_Id%|%post_id%', sample, `${sample.post.id}|${sample.post.id}`],
    ['an unclosed placeholder stays', '%POST_ID', sample, '%POST_ID'],
    ['an empty parameter part is no placeholder', '%POST_ID,%', sample, '%POST_ID,%'],
    ['an unknown name stays', '%UNKNOWN%', sample, '%UNKNOWN%'],
    ['a value may not span a line break', '%CONTENT,t=1\n%', sample, '%CONTENT,t=1\n%'],
    ['values are sanitised', '%USER_NAME%', withUser({ name: 'a:b' }), 'a!b'],
    ['a reserved screen name', '%USER_SCREEN_NAME%', withUser({ screenName: 'nul' }), 'nul!'],
    ['COM10 is not reserved', '%USER_SCREEN_NAME%', withUser({ screenName: 'COM10' }), 'COM10'],
    ['the template text itself is not sanitised', 'a\\b:%POST_ID%', sample, `a\\b:${sample.post.id}`],
    ['a value holding a later placeholder gets it replaced', '%CONTENT%', withPost({ fullText: 'x%EXT%' }), 'x.jpg'],
    ['a line break in a value becomes "!"', '%CONTENT%', withPost({ fullText: 'a\nb' }), 'a!b'],
  ];
  it.each(cases)('%s', (_name, template, postMedia, expected) => {
    expect(renderTemplate(template, postMedia)).toBe(expected);
  });

  it('takes the index of the first media with the same id and the extension of the download URL', () => {
    const video: Media = {
      id: 'v2',
      type: MediaType.Video,
      videoInfo: {
        variants: [
          { bitrate: 832000, url: 'https://video.twimg.com/v/low.mp4?tag=12' },
          { bitrate: 2176000, url: 'https://video.twimg.com/v/high.mp4?tag=12' },
        ],
      },
    };
    const post = { ...sample.post, medias: [sample.media, video] };
    expect(renderTemplate('%MEDIA_INDEX%%EXT%', { post, media: video })).toBe('2.mp4');
  });

  it('passes the failure of the download URL through, and only when EXT is used', () => {
    const media: Media = { id: 'p', type: MediaType.Photo, url: '' };
    const postMedia = { post: { ...sample.post, medias: [media] }, media };
    expect(() => renderTemplate('%POST_ID%%EXT%', postMedia)).toThrow('媒体没有下载链接');
    expect(renderTemplate('%MEDIA_INDEX%', postMedia)).toBe('1');
  });

  // A post text that opens placeholders it never closes must not make the
  // search backtrack without end (the test's time-out catches a hang).
  it('renders text that opens many placeholders without closing them', () => {
    const fullText = `%TAGS${',a=1'.repeat(20000)}`;
    const rendered = renderTemplate('%CONTENT,t=999999%', withPost({ fullText }));
    expect(rendered === fullText).toBe(true);
  });
});

describe('sanitizeFileName', () => {
  it.each([
    ['CON', 'CON!'],
    ['lpt1', 'lpt1!'],
    ['Aux', 'Aux!'],
    ['COM10', 'COM10'],
    ['con.txt', 'con.txt'],
    ['a/b?c', 'a!b!c'],
    ['<>:"/\\|?*', '!!!!!!!!!'],
    ['\u0000\u001f\u0020', '!! '],
    [' .name. ', ' .name. '],
    ['.', '.!'],
    ['..', '..!'],
    ['...', '...'],
    ['\ud83d\ude00\ud83d', '\ud83d\ude00\ud83d'],
  ])('%j gives %j', (value, expected) => {
    expect(sanitizeFileName(value)).toBe(expected);
  });
});

describe('code points', () => {
  const text = `a\ud83d\ude00\ud800b`;
  it('counts a surrogate pair as one and a lone surrogate as one', () => {
    expect(splitCodePoints(text)).toEqual(['a', '\ud83d\ude00', '\ud800', 'b']);
    expect(codePointAt(text, 1)).toBe('\ud83d\ude00');
    expect(codePointAt(text, 3)).toBe('\ud800');
    expect(sliceCodePoints(text, 1, 3)).toBe('\ud83d\ude00\ud800');
    expect(sliceCodePoints(text, -2, 1)).toBe('a');
    expect(substringByCodePoints(text, 3, 1)).toBe('\ud83d\ude00\ud800');
    expect(substringByCodePoints(text, 2, 2)).toBe('');
  });
});

describe('templateVariables and the sample', () => {
  it('lists the variables in order with their help texts', () => {
    expect(Object.keys(templateVariables)).toEqual([
      'POST_ID', 'POST_TIME', 'USER_ID', 'USER_NAME', 'USER_SCREEN_NAME', 'MEDIA_ID', 'MEDIA_WIDTH',
      'MEDIA_HEIGHT', 'MEDIA_INDEX', 'CONTENT', 'MEDIA_TYPE', 'EXT', 'TAGS',
    ]);
    expect(templateVariables.POST_TIME).toMatchObject({
      desc: '推文发布日期',
      params: [{ name: 'd', desc: '仅日期（0 或 1）', default: '0' }],
    });
    expect(templateVariables.CONTENT.params).toEqual([{ name: 't', desc: '截断长度', default: '16' }]);
  });

  it('has the stated forms', () => {
    const { post, media } = samplePostMedia;
    expect(post.user.id).toMatch(/^\d{10}$/);
    expect(post.id).toMatch(/^\d{13}$/);
    expect(media.id).toMatch(/^\d{19}$/);
    expect(splitCodePoints(post.fullText!)).toHaveLength(48);
    expect(post.createdAt!.toISOString()).toBe('2024-01-20T13:15:36.000Z');
    expect(post.user.registerTime!.format('YYYY-MM-DD HH:mm:ss')).toBe('2024-01-01 00:00:00');
    expect(media.url).toMatch(/^https:\/\/pbs\.twimg\.com\/.*\.jpg$/);
    expect(post.medias).toEqual([media]);
  });
});
