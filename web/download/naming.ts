// File naming: the template variables, the renderer and the sanitiser, and
// the fitting of whole names.
import dayjs from 'dayjs';
import { nameControlRange } from '../services';
import { getDownloadUrl, type Post, type Media } from '../x-api';
import { cutToBytes, sliceCodePoints, utf8Length } from './code-points';

/** One media item with the post it belongs to; `media` is one of `post.medias`. */
export type PostMedia = { post: Post; media: Media };

/** A placeholder's parameters: key to value (a key written without "=" has none). */
export type TemplateParams = Readonly<Record<string, string | undefined>>;

export type TemplateParam = { name: string; desc: string; default: string };

export type TemplateVariable = {
  desc: string;
  replacer: (postMedia: PostMedia, params: TemplateParams) => string | number;
  params?: TemplateParam[];
};

// ---- Sanitiser ----

// "." and ".." are reserved too: a value standing alone as a path component
// must not name the folder itself or its parent.
const reservedName = /^(con|prn|aux|nul|com[0-9]|lpt[0-9]|\.|\.\.)$/i;
// Besides the characters Windows refuses, no name holds a control character
// or a bidirectional control.
const forbiddenCharacters = new RegExp(`[<>:"/\\\\|?*${nameControlRange}]`, 'g');

/** Makes one filled-in value safe inside a Windows file name. */
export function sanitizeFileName(value: string): string {
  if (reservedName.test(value)) return `${value}!`;
  return value.replace(forbiddenCharacters, '!');
}

// ---- Variables ----

function postTime({ post }: PostMedia, params: TemplateParams): string {
  if (!post.createdAt) return '未知日期';
  return dayjs(post.createdAt).format(params.d === '1' ? 'YYYY-MM-DD' : 'YYYY-MM-DD HH-mm-ss');
}

function content({ post }: PostMedia, params: TemplateParams): string {
  const asked = Math.floor(Number(params.t));
  const length = params.t === undefined || Number.isNaN(asked) ? 32 : asked;
  return sliceCodePoints(post.fullText ?? '', 0, length);
}

function extension({ media }: PostMedia): string {
  const url = getDownloadUrl(media);
  return `.${url.slice(url.lastIndexOf('.') + 1).split('?')[0]}`;
}

/** The variables, in the order in which the renderer applies them. */
export const templateVariables: Readonly<Record<string, TemplateVariable>> = {
  POST_ID: { desc: '推文 ID', replacer: ({ post }) => `${post.id}` },
  POST_TIME: {
    desc: '推文发布日期',
    replacer: postTime,
    params: [{ name: 'd', desc: '仅日期（0 或 1）', default: '0' }],
  },
  USER_ID: { desc: '用户 ID', replacer: ({ post }) => `${post.user.id}` },
  USER_NAME: { desc: '用户昵称', replacer: ({ post }) => `${post.user.name}` },
  USER_SCREEN_NAME: { desc: '用户名', replacer: ({ post }) => `${post.user.screenName}` },
  MEDIA_ID: { desc: '资源 ID', replacer: ({ media }) => `${media.id}` },
  MEDIA_WIDTH: { desc: '资源宽度', replacer: ({ media }) => `${media.width}` },
  MEDIA_HEIGHT: { desc: '资源高度', replacer: ({ media }) => `${media.height}` },
  MEDIA_INDEX: {
    desc: '资源索引',
    replacer: ({ post, media }) => post.medias!.findIndex((item) => item.id === media.id) + 1,
  },
  CONTENT: {
    desc: '推文内容',
    replacer: content,
    params: [{ name: 't', desc: '截断长度', default: '16' }],
  },
  MEDIA_TYPE: { desc: '媒体类型', replacer: ({ media }) => `${media.type}` },
  EXT: { desc: '扩展名', replacer: extension },
  TAGS: { desc: '推文标签', replacer: ({ post }) => (post.tags ?? []).join(',') },
};

// ---- Renderer ----

const asciiLower = (unit: number) => (unit >= 0x41 && unit <= 0x5a ? unit + 0x20 : unit);
const isAsciiLetter = (unit: number) => (unit | 0x20) >= 0x61 && (unit | 0x20) <= 0x7a;
const isLineBreak = (unit: number) => unit === 0x0a || unit === 0x0d || unit === 0x2028 || unit === 0x2029;

function nameAt(text: string, index: number, name: string): boolean {
  if (index + name.length > text.length) return false;
  for (let i = 0; i < name.length; i++) {
    if (asciiLower(text.charCodeAt(index + i)) !== asciiLower(name.charCodeAt(i))) return false;
  }
  return true;
}

/**
 * Where a placeholder of the variable ends when one starts at the "%" at
 * `index`: the end offset and the parameter part, or null. The parameter part
 * is ",", a letter, "=" and at least one character, and the placeholder
 * closes at the first "%" that can close it (found in one scan, so no text
 * can make the search slow).
 */
function placeholderAt(text: string, index: number, name: string): { end: number; part?: string } | null {
  if (!nameAt(text, index + 1, name)) return null;
  const after = index + 1 + name.length;
  if (text.charCodeAt(after) === 0x25) return { end: after + 1 };
  if (text.charCodeAt(after) !== 0x2c || !isAsciiLetter(text.charCodeAt(after + 1)) || text.charCodeAt(after + 2) !== 0x3d) {
    return null;
  }
  // The value holds at least one character, which may itself be a "%".
  for (let i = after + 3; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (isLineBreak(unit)) return null;
    if (unit === 0x25 && i > after + 3) return { end: i + 1, part: text.slice(after, i) };
  }
  return null;
}

function parseParams(part: string | undefined): TemplateParams {
  const params: Record<string, string | undefined> = Object.create(null);
  if (part === undefined) return params;
  for (const item of part.slice(1).split(',')) {
    const [key, value] = item.split('=');
    params[key] = value;
  }
  return params;
}

// The values from X that may run long: when a file name is too long, these
// are shortened, and every other value stays whole.
const shortenable = new Set(['CONTENT', 'USER_NAME', 'USER_SCREEN_NAME', 'TAGS']);

/**
 * Where each unit of a rendered text came from: its offset in the template
 * for the template's own text, -1 for a value's.
 */
type Origins = number[];

/**
 * `cap`: the most bytes of each value, before it is sanitised. Given the
 * origins of the text's units, gives those of the result too.
 */
function replaceVariable(
  text: string,
  name: string,
  variable: TemplateVariable,
  postMedia: PostMedia,
  cap: number,
  origins?: Origins,
): [string, Origins?] {
  let result = '';
  const resultOrigins: Origins | undefined = origins && [];
  let copied = 0;
  const keep = (end: number) => {
    if (resultOrigins) for (let k = copied; k < end; k++) resultOrigins.push(origins![k]);
  };
  for (let i = text.indexOf('%'); i !== -1;) {
    const found = placeholderAt(text, i, name);
    if (!found) {
      i = text.indexOf('%', i + 1);
      continue;
    }
    const value = String(variable.replacer(postMedia, parseParams(found.part)));
    const sanitized = sanitizeFileName(cap === Infinity ? value : cutToBytes(value, cap));
    result += text.slice(copied, i) + sanitized;
    keep(i);
    if (resultOrigins) for (let k = 0; k < sanitized.length; k++) resultOrigins.push(-1);
    copied = found.end;
    i = text.indexOf('%', found.end);
  }
  if (copied === 0) return [text, origins];
  keep(text.length);
  return [result + text.slice(copied), resultOrigins];
}

/** The template with every recognised placeholder replaced by its sanitised value. */
export function renderTemplate(template: string, postMedia: PostMedia): string {
  return renderCapped(template, postMedia, Infinity)[0];
}

/**
 * As `renderTemplate`, with each value of the shortenable variables cut to
 * `cap` bytes; with `traced`, also where each unit of the result came from.
 */
function renderCapped(template: string, postMedia: PostMedia, cap: number, traced = false): [string, Origins?] {
  let text = template;
  let origins: Origins | undefined = traced ? Array.from({ length: template.length }, (_, k) => k) : undefined;
  for (const [name, variable] of Object.entries(templateVariables)) {
    [text, origins] = replaceVariable(text, name, variable, postMedia, shortenable.has(name) ? cap : Infinity, origins);
  }
  return [text, origins];
}

// ---- Whole names ----

/**
 * The most bytes of UTF-8 that one file name may take: aria2c adds ".aria2"
 * for its control file, and ".1" or more before the extension when the name
 * is taken, and both must still fit in the file system's 255.
 */
export const fileNameByteLimit = 240;
/** The most bytes of UTF-8 that one folder name may take. */
export const folderNameByteLimit = 255;

/**
 * A whole file name: an empty one, "." and ".." would name no file or the
 * folder itself or its parent, so they are marked like reserved names.
 */
export function placeableComponent(name: string): string {
  return name === '' || name === '.' || name === '..' ? `${name}!` : name;
}

// Variables whose values end a name and must survive its shortening.
const tailVariables = new Set(['MEDIA_INDEX', 'EXT']);

/**
 * Where the template's tail starts: after the last placeholder of a variable
 * other than MEDIA_INDEX and EXT.
 */
function tailStart(template: string): number {
  let start = 0;
  for (let i = template.indexOf('%'); i !== -1; i = template.indexOf('%', i + 1)) {
    for (const name of Object.keys(templateVariables)) {
      const found = placeholderAt(template, i, name);
      if (found && !tailVariables.has(name)) start = Math.max(start, found.end);
    }
  }
  return start;
}

/**
 * A name too long by its values alone (the template's own text and the post
 * texts, names and tags left out): cut before its tail (the text that
 * follows the template's last placeholder other than MEDIA_INDEX and EXT,
 * that is the index and the extension).
 */
function cutBeforeTail(name: string, template: string, postMedia: PostMedia): string {
  let tail = renderTemplate(template.slice(tailStart(template)), postMedia);
  if (!name.endsWith(tail) || utf8Length(tail) >= fileNameByteLimit) tail = '';
  const head = name.slice(0, name.length - tail.length);
  return cutToBytes(head, fileNameByteLimit - utf8Length(tail)) + tail;
}

/**
 * The rendered text with each run of the template's own text (units that
 * follow one another in the template) cut at its end, between code points,
 * to `cap` bytes; the values in it stay whole.
 */
function cutTemplateText(text: string, origins: Origins, cap: number): string {
  let result = '';
  for (let start = 0; start < text.length;) {
    const own = origins[start] >= 0;
    let end = start + 1;
    while (end < text.length && (own ? origins[end] === origins[end - 1] + 1 : origins[end] < 0)) end++;
    result += own ? cutToBytes(text.slice(start, end), cap) : text.slice(start, end);
    start = end;
  }
  return result;
}

/** The largest cap from 0 to `high` for which `fits` holds, found by halving; 0 fits, `high` does not. */
function largestCap(fits: (cap: number) => boolean, high: number): number {
  let low = 0;
  while (high - low > 1) {
    const middle = Math.floor((low + high) / 2);
    if (fits(middle)) low = middle;
    else high = middle;
  }
  return low;
}

/**
 * A name too long even with the post texts, names and tags left out, when
 * the template's own text makes it so: that text gives way, its longest runs
 * first, and every value stays whole. None when the values alone are too
 * long.
 */
function cutTemplateTextToFit(template: string, postMedia: PostMedia): string | undefined {
  const [text, origins] = renderCapped(template, postMedia, 0, true);
  const cut = (cap: number) => placeableComponent(cutTemplateText(text, origins!, cap));
  const fits = (cap: number) => utf8Length(cut(cap)) <= fileNameByteLimit;
  return fits(0) ? cut(largestCap(fits, utf8Length(text))) : undefined;
}

/**
 * The file name of the template for an item: rendered, an empty, "." or ".."
 * name marked, and a name over 240 bytes shortened. The post text, names and
 * tags give way, the longest first: every value of theirs is cut at its end
 * (between code points) to the most bytes that let the name fit, while every
 * other value stays whole, so two items that differ in one still get two
 * names. A name too long without them has the template's own text cut the
 * same way; only a name too long by its other values alone is cut before its
 * tail.
 */
export function renderFileName(template: string, postMedia: PostMedia): string {
  const name = placeableComponent(renderTemplate(template, postMedia));
  if (utf8Length(name) <= fileNameByteLimit) return name;
  const capped = (cap: number) => placeableComponent(renderCapped(template, postMedia, cap)[0]);
  const fits = (cap: number) => utf8Length(capped(cap)) <= fileNameByteLimit;
  if (!fits(0)) return cutTemplateTextToFit(template, postMedia) ?? cutBeforeTail(name, template, postMedia);
  return capped(largestCap(fits, utf8Length(name)));
}

/**
 * The sub-folder names of the folder template for an item: the rendered text
 * split at the template's separators (a backslash, or a slash), each name
 * marked when it is "." or "..", and shortened to 255 bytes. An empty name
 * adds no folder, as joining an empty name gives the folder itself, so an
 * empty template gives no sub-folder.
 */
export function renderFolderNames(template: string, postMedia: PostMedia): string[] {
  if (!template) return [];
  return renderTemplate(template, postMedia)
    .split(/[\\/]/)
    .filter((name) => name !== '')
    .map((name) => cutToBytes(placeableComponent(name), folderNameByteLimit));
}
