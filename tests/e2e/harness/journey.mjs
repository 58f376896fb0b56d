// Steps shared by the journeys: what a user does on the program's pages,
// and what a journey expects to find on disk.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import dayjs from 'dayjs';
import { eventually } from '../../support/wait.mjs';
import { expectedBytes } from './media.mjs';

export { eventually, sleep } from '../../support/wait.mjs';

/**
 * Waits for the boot to end and the home page to show; with `signedIn`, also
 * for the account panel to show that account (the sidebar grows then).
 * @param {any} page
 * @param {{ timeout?: number, signedIn?: string }} [options]
 */
export async function waitForHome(page, { timeout = 30000, signedIn } = {}) {
  await page.find({ css: 'main[aria-label="主页"]' }, { timeout });
  if (signedIn) await page.find({ text: signedIn, selector: 'section[aria-label="个人信息"] *' }, { timeout: 20000 });
}

/** Waits for the download folder the program stores on its first start, and returns it. */
export function downloadFolder(home) {
  return eventually('the download folder', () => JSON.parse(home.read('settings.json')).state.download.saveDirBase);
}

/** Clicks a sidebar entry and waits for its page. */
export async function goTo(page, name) {
  if ((await page.findAll({ css: `main[aria-label="${name}"]` })).length) return;
  await page.click({ label: `切换到${name}`, selector: 'button' });
  await page.find({ css: `main[aria-label="${name}"]` });
}

export const searchBox = (page) => page.find({ css: 'section[aria-label="搜索用户"] input[type="search"]' });

/** Types a name into the search box and presses Enter. */
export async function search(page, name) {
  const box = await searchBox(page);
  await page.type(box, name, { clear: true });
  await page.press('\uE007');
}

/** Searches an account and waits for its card. */
export async function loadAccount(page, name, displayName) {
  await search(page, name);
  await page.find({ css: 'section[aria-label="用户信息"]' }, { timeout: 30000 });
  if (displayName) await page.waitForText(displayName);
}

/** The grid's tiles: their picture URLs and badges, in order. */
export function tiles(page) {
  return page.exec(`
    const section = document.querySelector('section[aria-label="内容预览"]');
    if (!section) return [];
    return [...section.querySelectorAll('img[alt="推文图片"]')].map((img) => {
      const tile = img.closest('[tabindex]') ?? img.parentElement;
      return { src: img.getAttribute('src'), text: (tile.innerText ?? '').replace(/\\s+/g, ' ').trim(), loaded: img.complete && img.naturalWidth > 0 };
    });
  `);
}

/** The tile whose picture URL holds the text, its actions shown by the pointer over it. */
export async function hoverTile(page, srcPart) {
  const tile = await page.waitFor(
    `the tile of ${srcPart}`,
    `const img = [...document.querySelectorAll('section[aria-label="内容预览"] img[alt="推文图片"]')].find((i) => i.getAttribute('src').includes(arguments[0]));
     return img ? (img.closest('[tabindex]') ?? img.parentElement) : null;`,
    {},
    srcPart,
  );
  await page.hover(tile);
  return tile;
}

/** Runs one of a tile's actions ("下载图片", "下载视频", ...). */
export async function tileAction(page, srcPart, action) {
  const tile = await hoverTile(page, srcPart);
  const list = await page.find({ css: 'ul[aria-label="推文资源操作"], [aria-label="推文资源操作"]', within: tile });
  await page.click({ text: action, selector: 'a, button', within: list });
}

const pad = (n) => String(n).padStart(2, '0');

/** A local time as the file-name templates write it: "YYYY-MM-DD HH-mm-ss". */
export function fileTime(ms) {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}-${pad(d.getMinutes())}-${pad(d.getSeconds())}`;
}

/** The default template's file name of a media item. */
export function defaultFileName({ createdAt, screenName, postId, index, ext }) {
  return `${createdAt === null ? '未知日期' : fileTime(createdAt)} ${screenName} ${postId}-${index}${ext}`;
}

/** The files of a folder (names), or [] when it is missing. */
export function filesIn(dir) {
  return existsSync(dir)
    ? readdirSync(dir)
        .filter((n) => statSync(join(dir, n)).isFile())
        .sort()
    : [];
}

/**
 * Waits until the files are all in the folder, complete: no aria2 control
 * file beside them and, with `sizes` (a file's expected length by name), each
 * that long, or with `contents` (its expected bytes), each holding them.
 * aria2c creates a file before its control file and writes the bytes later,
 * so a file in place without a control file can still be empty or short.
 */
export async function waitForFiles(dir, names, { timeout = 30000, sizes = undefined, contents = undefined } = {}) {
  return eventually(
    `${names.length} files in ${dir}`,
    () => {
      const have = filesIn(dir);
      const done = (n) =>
        have.includes(n) &&
        !have.includes(`${n}.aria2`) &&
        (!sizes || statSync(join(dir, n)).size === sizes(n)) &&
        (!contents || readBytes(dir, n).equals(contents(n)));
      return names.every(done) && have;
    },
    { timeout },
  );
}

/** Waits until each download `{ name, url }` is in the folder with the bytes the stand-in serves for its address. */
export async function waitForDownloads(dir, downloads, options = {}) {
  const urls = new Map(downloads.map(({ name, url }) => [name, url]));
  return waitForFiles(
    dir,
    downloads.map((d) => d.name),
    { ...options, contents: (name) => expectedBytes(urls.get(name)) },
  );
}

/**
 * Waits until each download `{ name, url, size? }` is in the folder written
 * to its end: as long as what the stand-in serves for its address (of `size`
 * when given), and its control file gone. Its bytes are the caller's to check.
 */
export async function waitForWritten(dir, downloads, options = {}) {
  const sizes = new Map(downloads.map(({ name, url, size }) => [name, expectedBytes(url, size).length]));
  return waitForFiles(
    dir,
    downloads.map((d) => d.name),
    { ...options, sizes: (name) => sizes.get(name) },
  );
}

export const readBytes = (dir, name) => readFileSync(join(dir, name));

/** The tab buttons of the download page with their counts: { 下载中: n, 错误: n, 已完成: n }. */
export async function tabCounts(page) {
  const texts = await page.exec(
    `return [...document.querySelectorAll('[role="tab"]')].map((t) => t.innerText.replace(/\\s+/g, ''));`,
  );
  return Object.fromEntries(
    texts
      .map((t) => /^(.+)\((\d+)\)$/.exec(t))
      .filter(Boolean)
      .map((m) => [m[1], Number(m[2])]),
  );
}

const configForm = 'section[aria-label="下载配置"]';

// The first day of each preset of the date range picker.
const presetStart = {
  至今: () => dayjs(0),
  '最近 7 天': () => dayjs().subtract(7, 'day'),
  '最近 15 天': () => dayjs().subtract(15, 'day'),
  '最近 1 个月': () => dayjs().subtract(1, 'month'),
  '最近 6 个月': () => dayjs().subtract(6, 'month'),
  '最近 1 年': () => dayjs().subtract(1, 'year'),
};

/** Picks one of the date range picker's presets ("至今", "最近 7 天", ...) and checks the range it shows. */
export async function pickDateRange(page, preset) {
  const want = presetStart[preset]().format('YYYY-MM-DD');
  await page.click({ css: `${configForm} input[placeholder="开始日期"]` });
  await page.click({ text: preset, selector: '.ant-picker-dropdown .ant-picker-presets li' });
  await page.waitFor(
    `the date range from ${want}`,
    `return document.querySelector('${configForm} input[placeholder="开始日期"]').value === arguments[0];`,
    {},
    want,
  );
}

/** Ticks exactly the given media types ("视频", "照片", "GIF"). */
export async function setMediaTypes(page, wanted) {
  for (const name of ['视频', '照片', 'GIF']) {
    const label = await page.find({ text: name, selector: `${configForm} label` });
    const checked = await page.exec('return arguments[0].querySelector("input").checked;', label);
    if (checked !== wanted.includes(name)) await page.click(label);
  }
}

/** Chooses the timeline: "帖子" or "媒体". */
export async function setSource(page, name) {
  await page.click({ text: name, selector: `${configForm} label` });
}

/** Presses "开始下载" and waits for the job's toast. */
export async function startCrawl(page) {
  const since = await page.now();
  await page.click({ text: '开始下载', selector: `${configForm} button` });
  await page.waitForToast('已成功创建下载任务，请到下载管理页查看', { since });
}

/** Searches an account and starts a crawl job over all of its time ("至今"). */
export async function crawlAll(page, name) {
  await loadAccount(page, name);
  await pickDateRange(page, '至今');
  await startCrawl(page);
}

/** The crawl panel's rows as shown: [{ text, sent, skipped }]. */
export function crawlRows(page) {
  return page.exec(`
    const heading = [...document.querySelectorAll('main *')].find((el) => /^共 \\d+ 个任务创建中$/.test((el.innerText ?? '').trim()));
    if (!heading) return null;
    const panel = heading.closest('section') ?? heading.parentElement;
    const rows = [...panel.querySelectorAll('li')].length ? [...panel.querySelectorAll('li')] : [panel];
    return {
      heading: heading.innerText.trim(),
      rows: rows.map((row) => {
        const text = row.innerText.replace(/\\s+/g, ' ').trim();
        const sent = /已发送：\\s*(\\d+)/.exec(text);
        const skipped = /已跳过\\s*：\\s*(\\d+)/.exec(text);
        return { text, sent: sent ? Number(sent[1]) : null, skipped: skipped ? Number(skipped[1]) : 0 };
      }),
    };
  `);
}

/** Selects a tab of the download page by its name ("下载中", "错误", "已完成"). */
export async function openTab(page, name) {
  const tab = await page.waitFor(
    `the tab ${name}`,
    `return [...document.querySelectorAll('[role="tab"]')].find((t) => t.innerText.replace(/\\s+/g, '').startsWith(arguments[0] + '(')) ?? null;`,
    {},
    name,
  );
  await page.click(tab);
  await page.find({ css: `[role="tabpanel"][aria-label="${name}"]` });
}

/** The row of a task in the shown tab, by its file name. */
export function taskRow(page, fileName, options) {
  return page.waitFor(
    `the task row of ${fileName}`,
    `return [...document.querySelectorAll('[role="tabpanel"] li')].find((li) => li.innerText.includes(arguments[0])) ?? null;`,
    options,
    fileName,
  );
}

/** The status label of a task row. */
export function rowStatus(page, row) {
  return page.exec(
    `const text = arguments[0].innerText;
     return (/(🟡等待中|▶︎下载中|❌️下载错误：[^\\n]*|⏸︎已暂停|✅︎已完成|未知状态)/.exec(text) ?? [null])[0];`,
    row,
  );
}

/** Runs a row action ("暂停", "继续", "删除", ...) by its accessible label. */
export async function rowAction(page, fileName, action) {
  const row = await taskRow(page, fileName);
  await page.click({ label: action, selector: 'button', within: row });
}
