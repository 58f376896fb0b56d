import { describe, expect, it, vi } from 'vitest';
import dayjs from 'dayjs';

vi.hoisted(() => {
  process.env.TZ = 'Asia/Shanghai';
});
import { MediaType, type Media, type Post } from '../x-api';
import { codePointAt, sliceCodePoints, splitCodePoints, substringByCodePoints, utf8Length } from './code-points';
import {
  fileNameByteLimit,
  folderNameByteLimit,
  renderFileName,
  renderFolderNames,
  renderTemplate,
  sanitizeFileName,
  templateVariables,
  type PostMedia,
} from './naming';
import { samplePostMedia } from './naming-sample';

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
    [
      'control characters and bidirectional controls in a text become "!"',
      '%CONTENT%',
      withPost({ fullText: 'a\u0007b\u001bc\td\u007fe\u202eg\u2067h' }),
      'a!b!c!d!e!g!h',
    ],
    ['... in a name', '%USER_NAME%|%USER_SCREEN_NAME%', withUser({ name: '\u202ecod.exe', screenName: 'x\u0000' }), '!cod.exe|x!'],
    ['... in the tags', '%TAGS%', withPost({ tags: ['\u2066a\u2069', 'b\u001f'] }), '!a!,b!'],
    [
      'C1 controls in a text, a name and the tags become "!", the marks stay',
      '%CONTENT%|%USER_NAME%|%TAGS%',
      {
        post: {
          ...sample.post,
          fullText: 'a\u0085b\u061cc',
          user: { ...sample.post.user, name: '\u009b2J\u200f' },
          tags: ['\u0090'],
        },
        media: sample.media,
      },
      'a!b\u061cc|!2J\u200f|!',
    ],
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
    ['\u0007\u001b\t\u007f', '!!!!'],
    ['\u202a\u202b\u202c\u202d\u202e', '!!!!!'],
    ['\u2066\u2067\u2068\u2069', '!!!!'],
    // The C1 controls, and the characters on either side of them and of the bidirectional controls.
    ['\u0080\u0085\u009b\u009f', '!!!!'],
    ['\u007e\u00a0\u00ff', '\u007e\u00a0\u00ff'],
    ['\u001b[31m\u009b31m', '![31m!31m'],
    ['\u2029\u2065\u206a', '\u2029\u2065\u206a'],
    // Marks are no embedding, override or isolate, and no control character.
    ['a\u200e\u200f\u061cb', 'a\u200e\u200f\u061cb'],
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
      'POST_ID',
      'POST_TIME',
      'USER_ID',
      'USER_NAME',
      'USER_SCREEN_NAME',
      'MEDIA_ID',
      'MEDIA_WIDTH',
      'MEDIA_HEIGHT',
      'MEDIA_INDEX',
      'CONTENT',
      'MEDIA_TYPE',
      'EXT',
      'TAGS',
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

// Names as a download gets them: whole components checked after the whole
// template is rendered, and shortened to what a file system allows.
describe('renderFileName and renderFolderNames', () => {
  const han = '长';
  const emoji = '😀';
  const long = (unit: string, n: number) => unit.repeat(n);
  const defaultTemplate = '%POST_TIME% %USER_SCREEN_NAME% %POST_ID%-%MEDIA_INDEX%%EXT%';

  // A value that is no "." or ".." on its own can become one once a later
  // placeholder in it is filled in.
  const dotsName = withPost({ tags: [], user: { ...sample.post.user, name: '..%TAGS%' } });
  const climbing: [string, string, PostMedia, string[], string][] = [
    ['a name that becomes ".." once TAGS is filled', '%USER_NAME%', dotsName, ['..!'], '..!'],
    ['a text that becomes ".." once TAGS is filled', '%CONTENT%', withPost({ fullText: '..%TAGS%', tags: [] }), ['..!'], '..!'],
    ['a text that becomes "."', '%CONTENT%', withPost({ fullText: '.%TAGS%', tags: [] }), ['.!'], '.!'],
    // An empty folder name is the base folder itself; a file needs a name.
    ['an empty value', '%TAGS%', withPost({ tags: [] }), [], '!'],
    ['a name of reserved characters only', '%USER_NAME%', withUser({ name: ':?' }), ['!!'], '!!'],
    ['".." between sub-folders', 'a\\%USER_NAME%\\b', dotsName, ['a', '..!', 'b'], 'a\\..\\b'],
    ['an empty sub-folder', '%TAGS%\\%USER_SCREEN_NAME%', withPost({ tags: [] }), ['userscreenname'], '\\userscreenname'],
    ['an empty sub-folder between two', 'a\\%TAGS%\\b', withPost({ tags: [] }), ['a', 'b'], 'a\\\\b'],
    ['a trailing separator adds no folder', '%USER_SCREEN_NAME%\\', sample, ['userscreenname'], 'userscreenname\\'],
    ['a slash also separates (on this system)', 'a/%USER_SCREEN_NAME%', sample, ['a', 'userscreenname'], 'a/userscreenname'],
    ['a ".." written in the template itself', '..\\shared', sample, ['..!', 'shared'], '..\\shared'],
    ['"..." is a name like any other', '%USER_NAME%', withUser({ name: '...' }), ['...'], '...'],
  ];
  it.each(climbing)('%s', (_name, template, postMedia, folders, fileName) => {
    expect(renderFolderNames(template, postMedia)).toEqual(folders);
    // A file name is one whole component (a separator in it is the template's
    // own text, which the settings refuse).
    expect(renderFileName(template, postMedia)).toBe(fileName);
  });

  it('gives no sub-folder for an empty folder template', () => {
    expect(renderFolderNames('', sample)).toEqual([]);
  });

  const postId = sample.post.id;
  const shortening: [string, string, PostMedia, string][] = [
    [
      'a long Chinese text gives way; the id, the index and the extension stay',
      '%CONTENT,t=300% %POST_ID%-%MEDIA_INDEX%%EXT%',
      withPost({ fullText: long(han, 300) }),
      // 240 bytes less the 20 of " <id>-1.jpg": 73 characters of three bytes.
      `${long(han, 73)} ${postId}-1.jpg`,
    ],
    [
      'a long screen name in the default template',
      defaultTemplate,
      withUser({ screenName: long('a', 300) }),
      `2024-01-20 21-15-36 ${long('a', 200)} ${postId}-1.jpg`,
    ],
    [
      'the longest value gives way first',
      '%USER_NAME% %CONTENT,t=300% %POST_ID%%EXT%',
      withPost({ fullText: long('y', 300), user: { ...sample.post.user, name: long('x', 30) } }),
      `${long('x', 30)} ${long('y', 191)} ${postId}.jpg`,
    ],
    [
      'two long values share the room',
      '%USER_NAME% %CONTENT,t=300% %POST_ID%%EXT%',
      withPost({ fullText: long('y', 300), user: { ...sample.post.user, name: long('x', 200) } }),
      `${long('x', 110)} ${long('y', 110)} ${postId}.jpg`,
    ],
    [
      'long tags give way, the media id stays',
      '%TAGS% %MEDIA_ID%%EXT%',
      withPost({ tags: [long('t', 150), long('u', 150)] }),
      `${long('t', 150)},${long('u', 65)} ${sample.media.id}.jpg`,
    ],
    [
      'an emoji is never split',
      '%CONTENT,t=300%%EXT%',
      withPost({ fullText: `a${long(emoji, 100)}` }),
      // 1 byte, then 58 emoji of 4 bytes fit before the 4 bytes of ".jpg".
      `a${long(emoji, 58)}.jpg`,
    ],
    ['a template without EXT is cut at its end', '%CONTENT,t=300%', withPost({ fullText: long(han, 100) }), long(han, 80)],
    [
      'literal text after the last other placeholder is kept too',
      '%CONTENT,t=300% (原图)%EXT%',
      withPost({ fullText: long('b', 300) }),
      `${long('b', fileNameByteLimit - utf8Length(' (原图).jpg'))} (原图).jpg`,
    ],
    [
      'a post text holding the tail does not move it',
      '%CONTENT,t=300%-%MEDIA_INDEX%%EXT%',
      withPost({ fullText: `${long('c', 300)}%EXT%` }),
      `${long('c', fileNameByteLimit - 6)}-1.jpg`,
    ],
    [
      "a long text of the template's own gives way; the values and the short text stay",
      `%POST_ID% ${long('z', 250)}%CONTENT%-%MEDIA_INDEX%%EXT%`,
      sample,
      `${postId} ${long('z', fileNameByteLimit - 14 - 6)}-1.jpg`,
    ],
    [
      "the template's own text before the last placeholder gives way",
      `${long('x', 237)} %MEDIA_ID%%EXT%`,
      sample,
      `${long('x', fileNameByteLimit - 19 - 4)}${sample.media.id}.jpg`,
    ],
    [
      "the template's own text gives way after the post text, the longest run first",
      `${long(han, 40)}%CONTENT%${long('a', 120)}%MEDIA_ID%${long('b', 10)}%EXT%`,
      withPost({ fullText: long('y', 50) }),
      // The two runs of 120 bytes share the 207 bytes that the id, the "b"s and
      // ".jpg" leave: each is cut to 104, which the Chinese fills with 102.
      `${long(han, 34)}${long('a', 104)}${sample.media.id}${long('b', 10)}.jpg`,
    ],
    [
      'values too long on their own are cut before the tail',
      `${'%MEDIA_ID%'.repeat(13)} %MEDIA_INDEX%%EXT%`,
      sample,
      `${sample.media.id!.repeat(13).slice(0, fileNameByteLimit - 6)} 1.jpg`,
    ],
    ['a name of exactly 240 bytes stays', '%CONTENT,t=300%', withPost({ fullText: `${long(han, 80)}` }), long(han, 80)],
  ];
  it.each(shortening)('%s', (_name, template, postMedia, expected) => {
    const name = renderFileName(template, postMedia);
    expect(name).toBe(expected);
    expect(utf8Length(name)).toBeLessThanOrEqual(fileNameByteLimit);
  });

  // aria2c's control file and its renamed copy must still fit in 255 bytes.
  it('leaves room for ".aria2" and a ".1" before the extension', () => {
    expect(fileNameByteLimit + '.aria2'.length).toBeLessThanOrEqual(255);
    const name = renderFileName('%CONTENT,t=300%%EXT%', withPost({ fullText: long(han, 300) }));
    expect(utf8Length(`${name}.aria2`)).toBeLessThanOrEqual(255);
    expect(utf8Length(name.replace(/\.jpg$/, '.12.jpg'))).toBeLessThanOrEqual(255);
  });

  // Two posts of one long text, told apart only by their ids: the name keeps
  // the id, so the second is not taken for the first and skipped.
  it.each([
    ['%CONTENT,t=100% %POST_ID%-%MEDIA_INDEX%%EXT%', { fullText: long(han, 100) }],
    ['%TAGS% %POST_ID%%EXT%', { tags: [long(han, 50), long(han, 50)] }],
    ['%USER_NAME%%POST_TIME%%EXT%', { user: { ...sample.post.user, name: long(emoji, 70) } }],
  ] as [string, Partial<Post>][])('keeps two posts apart by the values that stay: %s', (template, change) => {
    const first = withPost(change);
    const second = withPost({ ...change, id: '1748681842019', createdAt: dayjs('2024-01-20T13:15:37Z') });
    const names = [renderFileName(template, first), renderFileName(template, second)];
    expect(names[0]).not.toBe(names[1]);
    for (const name of names) expect(utf8Length(name)).toBeLessThanOrEqual(fileNameByteLimit);
  });

  // A long text of the template's own, told apart only by a value: each
  // value stays whole, so the two items keep two names.
  it.each([
    [`${long('x', 237)} %MEDIA_ID%%EXT%`, { id: '1748681839011528705' }],
    [`%MEDIA_WIDTH%${long(han, 90)}%EXT%`, { width: 1324 }],
    [`${long('x', 120)}%MEDIA_ID%${long('y', 120)}%MEDIA_TYPE%%EXT%`, { id: '1748681839011528705' }],
  ] as [string, Partial<Media>][])(
    "keeps two media apart by their values when the template's own text is long: %s",
    (template, change) => {
      const other = { ...sample.media, ...change };
      const names = [
        renderFileName(template, sample),
        renderFileName(template, { post: { ...sample.post, medias: [other] }, media: other }),
      ];
      expect(names[0]).not.toBe(names[1]);
      for (const name of names) expect(utf8Length(name)).toBeLessThanOrEqual(fileNameByteLimit);
    },
  );

  it('shortens every sub-folder name on its own, at a code point', () => {
    const folders = renderFolderNames(
      '%USER_NAME%\\%CONTENT,t=300%',
      withPost({
        user: { ...sample.post.user, name: long(emoji, 70) },
        fullText: `x${long(han, 100)}`,
      }),
    );
    expect(folders).toEqual([long(emoji, 63), `x${long(han, 84)}`]);
    expect(folderNameByteLimit).toBe(255);
  });

  it.each([
    ['', 0],
    ['abc', 3],
    ['é', 2],
    [han, 3],
    [emoji, 4],
    ['\ud800', 3],
  ])('utf8Length(%j) is %i', (text, bytes) => {
    expect(utf8Length(text)).toBe(bytes);
    expect(Buffer.byteLength(text)).toBe(bytes);
  });
});
