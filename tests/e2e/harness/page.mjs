// Driving the program's page like a user through WebDriver: finding things
// by their visible text or accessible label, clicking, hovering, typing,
// scrolling and waiting; and reading what the page showed (toasts) and what
// it asked of the host (dialogs, notifications), recorded by an observer.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export const Keys = {
  enter: '\uE007',
  backspace: '\uE003',
  control: '\uE009',
  escape: '\uE00C',
  end: '\uE010',
  tab: '\uE004',
};

// Helpers evaluated in the page with every query.
const LIB = String.raw`
  const norm = (s) => (s ?? '').replace(/\s+/g, ' ').trim();
  const visible = (el) => {
    if (!el || !el.isConnected) return false;
    const style = getComputedStyle(el);
    if (style.visibility === 'hidden' || style.display === 'none') return false;
    return el.getClientRects().length > 0;
  };
  const byIds = (ids) => norm((ids ?? '').split(/\s+/).map((id) => document.getElementById(id)?.textContent ?? '').join(' '));
  const accName = (el) => {
    if (el.getAttribute('aria-label')) return norm(el.getAttribute('aria-label'));
    if (el.getAttribute('aria-labelledby')) return byIds(el.getAttribute('aria-labelledby'));
    if (el.id) {
      const label = document.querySelector('label[for="' + CSS.escape(el.id) + '"]');
      if (label) return norm(label.textContent);
    }
    if (el.getAttribute('title')) return norm(el.getAttribute('title'));
    if (el.getAttribute('alt')) return norm(el.getAttribute('alt'));
    if (el.getAttribute('placeholder')) return norm(el.getAttribute('placeholder'));
    return norm(el.textContent);
  };
  const scopeOf = (within) => (within ? within : document);
  const textMatch = (have, want, exact) => (exact ? have === want : have.includes(want));
  // The innermost visible elements whose own text matches.
  const byText = (text, { selector = '*', within, exact = true } = {}) => {
    const want = norm(text);
    const found = [...scopeOf(within).querySelectorAll(selector)].filter(
      (el) => visible(el) && textMatch(norm(el.innerText ?? el.textContent), want, exact),
    );
    return found.filter((el) => !found.some((other) => other !== el && el.contains(other)));
  };
  const byLabel = (label, { selector = '*', within, exact = true } = {}) => {
    const want = norm(label);
    return [...scopeOf(within).querySelectorAll(selector)].filter(
      (el) => (el.hasAttribute('aria-label') || el.hasAttribute('aria-labelledby') || el.hasAttribute('title') ||
        el.hasAttribute('alt') || el.hasAttribute('placeholder') || (el.id && document.querySelector('label[for="' + CSS.escape(el.id) + '"]'))) &&
        visible(el) && textMatch(accName(el), want, exact),
    );
  };
  const find = (spec) => {
    const within = spec.within ?? null;
    const opts = { selector: spec.selector, within, exact: spec.exact !== false };
    let list;
    if (spec.label !== undefined) list = byLabel(spec.label, opts);
    else if (spec.text !== undefined) list = byText(spec.text, opts);
    else list = [...scopeOf(within).querySelectorAll(spec.css)].filter((el) => spec.hidden || visible(el));
    if (spec.role) list = list.filter((el) => (el.getAttribute('role') ?? el.tagName.toLowerCase()) === spec.role || el.closest('[role="' + spec.role + '"]') === el);
    return list;
  };
`;

// The observer installed in the page: toasts as they appear, and the bridge
// messages of the services a user sees outside the page.
const INSTRUMENT = String.raw`
  if (window.__e2e) return true;
  const e2e = (window.__e2e = { toasts: [], calls: [] });
  const seen = new WeakSet();
  const record = () => {
    for (const el of document.querySelectorAll('.ant-message-notice, .ant-notification-notice')) {
      if (seen.has(el)) continue;
      const text = (el.innerText ?? '').replace(/\s+/g, ' ').trim();
      if (!text) continue;
      seen.add(el);
      const kind = el.classList.contains('ant-notification-notice') ? 'notification' : 'message';
      const type = /error/.test(el.innerHTML) ? 'error' : /success/.test(el.innerHTML) ? 'success' : /warning/.test(el.innerHTML) ? 'warning' : 'info';
      const title = kind === 'notification' ? (el.querySelector('.ant-notification-notice-message')?.innerText ?? '').trim() : text;
      const description = kind === 'notification' ? (el.querySelector('.ant-notification-notice-description')?.innerText ?? '').trim() : '';
      e2e.toasts.push({ kind, type, text, title, description, at: Date.now() });
    }
  };
  new MutationObserver(record).observe(document.documentElement, { childList: true, subtree: true, characterData: true });
  document.addEventListener('vorlane:to-host', (event) => {
    try {
      const m = JSON.parse(event.detail);
      if (m.kind === 'service' && ['dialog', 'notification', 'shell', 'clipboard'].includes(m.family)) {
        e2e.calls.push({ family: m.family, service: m.service, args: m.args, at: Date.now() });
      }
    } catch {}
  }, true);
  return true;
`;

export class Page {
  /** @param {any} host @param {{ shots?: string }} [options] */
  constructor(host, { shots } = {}) {
    this.host = host;
    this.session = host.session;
    this.shots = shots ?? join(process.env.VORLANE_E2E_RESULTS ?? 'test-results/e2e', 'screenshots');
  }

  instrument() {
    return this.session.execute(INSTRUMENT);
  }

  /** Runs a script in the page (with the query helpers in scope). */
  exec(body, ...args) {
    return this.session.execute(`${LIB}\n${body}`, args);
  }

  async waitFor(description, body, { timeout = 15000, interval = 100 } = {}, ...args) {
    const until = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        last = await this.exec(body, ...args);
        if (last) return last;
      } catch (e) {
        last = e;
      }
      if (Date.now() > until) {
        const text = await this.bodyText().catch(() => '?');
        throw new Error(
          `timed out waiting for ${description} (last: ${last?.message ?? JSON.stringify(last)}); page shows: ${text.slice(0, 1500)}`,
        );
      }
      await sleep(interval);
    }
  }

  /** The elements a spec names: { text | label | css, selector?, within?, exact?, role? }. */
  async findAll(spec) {
    const { within, ...rest } = spec;
    return this.exec('const [spec, within] = arguments; return find({ ...spec, within });', rest, within ?? null);
  }

  /** The first element a spec names, waiting for it to appear. */
  async find(spec, { timeout = 15000, index = 0 } = {}) {
    const { within, ...rest } = spec;
    const element = await this.waitFor(
      `element ${JSON.stringify(rest)}`,
      'const [spec, within, index] = arguments; return find({ ...spec, within })[index] ?? null;',
      { timeout },
      rest,
      within ?? null,
      index,
    );
    return element;
  }

  id(element) {
    return element[ELEMENT] ?? Object.values(element)[0];
  }

  /** Clicks an element; while something lies over it (a toast) or it is still coming in (an animation), waits and tries again. */
  async click(spec, options) {
    const element = spec[ELEMENT] ? spec : await this.find(spec, options);
    const until = Date.now() + 8000;
    for (;;) {
      await this.session.execute('arguments[0].scrollIntoView({ block: "center", inline: "nearest" });', [element]);
      await this.steady(element);
      try {
        await this.session.req('POST', `/element/${this.id(element)}/click`, {});
        return element;
      } catch (e) {
        if (!/intercepted|not interactable/.test(e.message) || Date.now() > until) throw e;
        await sleep(300);
      }
    }
  }

  /**
   * Waits until an element stays where it is for two frames, so a click does
   * not land where it was a moment ago (an opening dropdown, a growing panel).
   */
  async steady(element, { timeout = 3000 } = {}) {
    const until = Date.now() + timeout;
    while (Date.now() < until) {
      const still = await this.session.executeAsync(
        `const [el, done] = arguments;
         const a = el.getBoundingClientRect();
         requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => {
           const b = el.getBoundingClientRect();
           done(a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height);
         }, 30)));`,
        [element],
      );
      if (still) return;
    }
  }

  /** Moves the pointer over an element (what shows a tile's actions). */
  async hover(spec, options) {
    const element = spec[ELEMENT] ? spec : await this.find(spec, options);
    await this.session.execute('arguments[0].scrollIntoView({ block: "center", inline: "nearest" });', [element]);
    await this.steady(element);
    await this.session.req('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [{ type: 'pointerMove', duration: 0, origin: element, x: 0, y: 0 }],
        },
      ],
    });
    return element;
  }

  /** Types into a field: clicks it, then sends the keys. */
  async type(spec, text, { clear = false } = {}) {
    const element = spec[ELEMENT] ? spec : await this.find(spec);
    await this.click(element);
    if (clear) {
      await this.session.req('POST', `/element/${this.id(element)}/value`, {
        text: `${Keys.control}a${Keys.control}${Keys.backspace}`,
      });
    }
    if (text) await this.session.req('POST', `/element/${this.id(element)}/value`, { text });
    return element;
  }

  /** Keys to the focused element. */
  async press(text) {
    const element = await this.session.execute('return document.activeElement;');
    await this.session.req('POST', `/element/${this.id(element)}/value`, { text });
  }

  async value(spec) {
    const element = spec[ELEMENT] ? spec : await this.find(spec);
    return this.session.execute('return arguments[0].value;', [element]);
  }

  async text(spec) {
    const element = spec[ELEMENT] ? spec : await this.find(spec);
    return this.session.execute('return (arguments[0].innerText ?? "").replace(/\\s+/g, " ").trim();', [element]);
  }

  bodyText() {
    return this.session.execute('return document.body.innerText;');
  }

  waitForText(text, options) {
    return this.waitFor(
      `the text "${text}"`,
      'return document.body.innerText.replace(/\\s+/g, " ").includes(arguments[0]);',
      options,
      text,
    );
  }

  waitForNoText(text, options) {
    return this.waitFor(
      `the text "${text}" to go`,
      'return !document.body.innerText.replace(/\\s+/g, " ").includes(arguments[0]);',
      options,
      text,
    );
  }

  /** Scrolls a scrolling element by a number of pixels, as a wheel would. */
  async scroll(spec, dy) {
    const element = spec[ELEMENT] ? spec : await this.find(spec);
    await this.session.execute('arguments[0].scrollBy({ top: arguments[1] }); arguments[0].dispatchEvent(new Event("scroll"));', [
      element,
      dy,
    ]);
  }

  async toasts() {
    return this.session.execute('return window.__e2e?.toasts ?? [];');
  }

  /** Waits for a toast whose text matches; resolves with it. Only toasts after `since` count. */
  async waitForToast(match, { since = 0, timeout = 15000 } = {}) {
    const test = (t) => t.at >= since && (match instanceof RegExp ? match.test(t.text) : t.text.includes(match));
    const until = Date.now() + timeout;
    for (;;) {
      const found = (await this.toasts()).find(test);
      if (found) return found;
      if (Date.now() > until) throw new Error(`no toast ${match}; toasts: ${JSON.stringify(await this.toasts())}`);
      await sleep(100);
    }
  }

  /** Host service calls the page made for dialogs, notifications, the shell and the clipboard. */
  async calls(family = undefined, service = undefined) {
    const all = await this.session.execute('return window.__e2e?.calls ?? [];');
    return all.filter((c) => (!family || c.family === family) && (!service || c.service === service));
  }

  /** @param {string} family @param {string} service @param {(call: any) => boolean} [predicate] @param {{ timeout?: number, since?: number }} [options] */
  async waitForCall(family, service, predicate = () => true, { timeout = 15000, since = 0 } = {}) {
    const until = Date.now() + timeout;
    for (;;) {
      const found = (await this.calls(family, service)).find((c) => c.at >= since && predicate(c));
      if (found) return found;
      if (Date.now() > until) throw new Error(`no ${family}.${service} call; calls: ${JSON.stringify(await this.calls())}`);
      await sleep(100);
    }
  }

  now() {
    return this.session.execute('return Date.now();');
  }

  /**
   * Saves a picture of the page once what is painted has settled (two equal
   * pictures in a row; `settle` false takes the first, for moving things).
   */
  async screenshot(name, { settle = true } = {}) {
    mkdirSync(this.shots, { recursive: true });
    const file = join(this.shots, `${name}.png`);
    let last = null;
    // Without compositing, the web view takes a picture only after its next
    // paint, and an idle page does not paint: keep repainting a transparent
    // pixel in a corner while the pictures are taken.
    await this.session.execute(`
      const dot = document.createElement('div');
      dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
      document.documentElement.append(dot);
      let odd = false;
      window.__vorlaneShotTicker = { dot, timer: setInterval(() => {
        odd = !odd;
        dot.style.visibility = odd ? 'hidden' : 'visible';
      }, 16) };
    `);
    try {
      for (let i = 0; i < (settle ? 8 : 1); i++) {
        await this.session.executeAsync(
          'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
        );
        await sleep(300);
        const shot = await this.session.screenshot();
        if (last && shot.equals(last)) break;
        last = shot;
      }
    } finally {
      await this.session.execute(`
        clearInterval(window.__vorlaneShotTicker.timer);
        window.__vorlaneShotTicker.dot.remove();
      `);
    }
    writeFileSync(file, last);
    return file;
  }
}

/**
 * The pixels of a PNG as the WebDriver screenshot gives it (8 bits per
 * channel, not interlaced): { width, height, rgb(x, y) }.
 */
export function decodePng(png) {
  let pos = 8;
  let header;
  const data = [];
  while (pos < png.length) {
    const length = png.readUInt32BE(pos);
    const type = png.toString('latin1', pos + 4, pos + 8);
    const body = png.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR')
      header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], color: body[9], interlace: body[12] };
    else if (type === 'IDAT') data.push(body);
    else if (type === 'IEND') break;
    pos += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[header.color];
  if (header.depth !== 8 || header.interlace !== 0 || !channels) throw new Error(`unsupported PNG ${JSON.stringify(header)}`);
  const { width, height } = header;
  const stride = width * channels;
  const raw = inflateSync(Buffer.concat(data));
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? out[y * stride + x - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = v & 255;
    }
  }
  const rgb = (x, y) => {
    const at = (y * width + x) * channels;
    return channels < 3 ? [out[at], out[at], out[at]] : [out[at], out[at + 1], out[at + 2]];
  };
  return { width, height, rgb };
}

/**
 * What is drawn in a box of a screenshot (CSS pixels, at scale 1): the
 * pixels that differ from the background colour, each as "x,y" within the
 * box, and their colours.
 */
export function inkIn(picture, box, background, { tolerance = 60 } = {}) {
  const ink = [];
  for (let y = Math.max(0, Math.floor(box.y)); y < Math.min(picture.height, Math.ceil(box.y + box.height)); y++) {
    for (let x = Math.max(0, Math.floor(box.x)); x < Math.min(picture.width, Math.ceil(box.x + box.width)); x++) {
      const [r, g, b] = picture.rgb(x, y);
      if (Math.abs(r - background[0]) + Math.abs(g - background[1]) + Math.abs(b - background[2]) > tolerance) {
        ink.push({ at: `${x - Math.floor(box.x)},${y - Math.floor(box.y)}`, rgb: [r, g, b] });
      }
    }
  }
  return ink;
}
