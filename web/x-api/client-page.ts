// What the x.com page tells of X's web client: the addresses of its scripts
// and the value of each feature switch. The page is read as text only.
import { isJsonObject } from '../services';

const scriptHost = 'abs.twimg.com';
const scriptFolders = ['/responsive-web/client-web/', '/x-web/x-web/'];

/**
 * The address as the reading may follow it: https on abs.twimg.com, a script
 * in one of the client's folders; else undefined. `base` resolves a relative one.
 */
export function clientScriptUrl(address: string, base?: string): string | undefined {
  let url: URL;
  try {
    url = new URL(address, base);
  } catch {
    return undefined;
  }
  if (url.protocol !== 'https:' || url.hostname !== scriptHost || url.port !== '') return undefined;
  if (url.username !== '' || url.password !== '') return undefined;
  // The parser has already taken out any "..", so the folder is the real one.
  if (!url.pathname.endsWith('.js') || !scriptFolders.some((folder) => url.pathname.startsWith(folder))) return undefined;
  url.hash = '';
  return url.href;
}

const absoluteAddress = /https:\/\/abs\.twimg\.com\/[^\s"'`<>\\()]+/g;

/** The client's script addresses that a text names in full, each once, in order. */
export function absoluteScriptUrls(text: string): string[] {
  const found = new Set<string>();
  for (const [address] of text.matchAll(absoluteAddress)) {
    const url = clientScriptUrl(address);
    if (url !== undefined) found.add(url);
  }
  return [...found];
}

/** The scripts of X's web client that the page names, in page order. */
export function pageScriptUrls(page: string): string[] {
  return absoluteScriptUrls(page);
}

const stateStart = /window\.__INITIAL_STATE__\s*=\s*/;

// The text of the JSON object that starts at `from`, to its closing brace.
function objectText(text: string, from: number): string | undefined {
  if (text[from] !== '{') return undefined;
  let depth = 0;
  let inString = false;
  for (let at = from; at < text.length; at++) {
    const char = text[at];
    if (inString) {
      if (char === '\\') at++;
      else if (char === '"') inString = false;
    } else if (char === '"') {
      inString = true;
    } else if (char === '{' || char === '[') {
      depth++;
    } else if (char === '}' || char === ']') {
      depth--;
      if (depth === 0) return text.slice(from, at + 1);
    }
  }
  return undefined;
}

const maxDepth = 64;

// Every `"<name>":{"value":<boolean>}` below `value`; a later one of a name wins.
function collectSwitches(value: unknown, into: Map<string, boolean>, depth: number): void {
  if (depth > maxDepth) return;
  if (Array.isArray(value)) {
    for (const item of value) collectSwitches(item, into, depth + 1);
    return;
  }
  if (!isJsonObject(value)) return;
  for (const [name, entry] of Object.entries(value)) {
    if (isJsonObject(entry) && typeof entry.value === 'boolean') into.set(name, entry.value);
    else collectSwitches(entry, into, depth + 1);
  }
}

/**
 * The feature switches that the page's `window.__INITIAL_STATE__` gives a
 * value, as `"<name>":{"value":true}`. A page without that state, or with one
 * that is no JSON object, gives none.
 */
export function pageSwitchValues(page: string): Map<string, boolean> {
  const switches = new Map<string, boolean>();
  const start = stateStart.exec(page);
  if (!start) return switches;
  const text = objectText(page, start.index + start[0].length);
  if (text === undefined) return switches;
  let state: unknown;
  try {
    state = JSON.parse(text);
  } catch {
    return switches;
  }
  collectSwitches(state, switches, 0);
  return switches;
}
