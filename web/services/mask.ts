// Hides credentials in values that are about to be logged.

export const MASK = '******';

const hiddenFields = new Set(['cookie', 'set-cookie', 'authorization', 'x-csrf-token']);
// Only a name of one of their lengths is compared (most are not).
const hiddenLengths = new Set([...hiddenFields].map((name) => name.length));

// Whether a record field holds a credential, its name compared without regard to case.
const isHiddenField = (key: string) => hiddenLengths.has(key.length) && hiddenFields.has(key.toLowerCase());

// The authority of a URL runs from its "://" to the first "/", "?", "#" or
// blank; its user information ends at the authority's last "@", and the
// password is what follows the user information's first ":" (as URL parsers
// split it). No authority holds "://", so one pass over the text finds them all.
function isAuthorityEnd(code: number): boolean {
  // "/", "?", "#" and white space; printable ASCII holds no other blank.
  if (code > 0x20 && code < 0x7f) return code === 0x2f || code === 0x3f || code === 0x23;
  return /\s/.test(String.fromCharCode(code));
}

function maskPasswords(text: string): string {
  let out = '';
  let copied = 0;
  for (let at = text.indexOf('://'); at >= 0; at = text.indexOf('://', at)) {
    const start = at + 3;
    let end = start;
    while (end < text.length && !isAuthorityEnd(text.charCodeAt(end))) end++;
    let userEnd = end - 1;
    while (userEnd >= start && text.charCodeAt(userEnd) !== 0x40) userEnd--;
    let colon = start;
    while (colon < userEnd && text.charCodeAt(colon) !== 0x3a) colon++;
    if (colon + 1 < userEnd) {
      out += text.slice(copied, colon + 1) + MASK;
      copied = userEnd;
    }
    at = end;
  }
  return copied === 0 ? text : out + text.slice(copied);
}

export function maskText(text: string): string {
  if (text.startsWith('token:')) return `token:${MASK}`;
  return maskPasswords(text);
}

/** Whether an object is a plain record: made by a literal or with no prototype, not an object of its own kind. */
function hasPlainPrototype(value: object): value is Record<string, unknown> {
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/**
 * A masked copy of a log argument: lists and plain records are copied to any
 * depth, errors get a masked message; the value given is never changed. A
 * value that holds nothing to mask anywhere within it (most of what is
 * logged) is given back as it is, without copying it.
 */
export function maskCredentials<T>(value: T): T {
  if (!holdsAnythingToMask(value, new Set())) return value;
  return maskValue(value, new Map()) as T;
}

// Whether masking would change anything reachable from the value; an error
// is always copied.
function holdsAnythingToMask(value: unknown, seen: Set<object>): boolean {
  if (typeof value === 'string') return maskText(value) !== value;
  if (typeof value !== 'object' || value === null || seen.has(value)) return false;
  seen.add(value);
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) {
      if (!(i in value)) continue;
      if (i > 0 && value[i - 1] === '--rpc-secret') return true;
      if (holdsAnythingToMask(value[i], seen)) return true;
    }
    return false;
  }
  if (value instanceof Error) return true;
  if (!hasPlainPrototype(value)) return false;
  for (const key of Object.keys(value)) {
    const field = value[key];
    if (isHiddenField(key) && ((typeof field === 'string' && field !== '') || Array.isArray(field))) return true;
    if (holdsAnythingToMask(field, seen)) return true;
  }
  return false;
}

function maskValue(value: unknown, seen: Map<object, unknown>): unknown {
  if (typeof value === 'string') return maskText(value);
  if (typeof value !== 'object' || value === null) return value;
  const done = seen.get(value);
  if (done !== undefined) return done;

  if (Array.isArray(value)) {
    const copy: unknown[] = new Array(value.length);
    seen.set(value, copy);
    for (let i = 0; i < value.length; i++) {
      if (!(i in value)) continue;
      copy[i] = i > 0 && value[i - 1] === '--rpc-secret' ? MASK : maskValue(value[i], seen);
    }
    return copy;
  }

  if (value instanceof Error) {
    const copy = new Error(maskText(String(value.message)));
    Object.setPrototypeOf(copy, Object.getPrototypeOf(value));
    seen.set(value, copy);
    Object.defineProperty(copy, 'name', { value: value.name, writable: true, configurable: true });
    if (typeof value.stack === 'string') {
      Object.defineProperty(copy, 'stack', { value: maskText(value.stack), writable: true, configurable: true });
    }
    for (const [key, field] of Object.entries(value)) {
      (copy as unknown as Record<string, unknown>)[key] = maskField(key, field, seen);
    }
    return copy;
  }

  // Dates, promises, events and other objects of their own kind hold nothing
  // the program logs as a credential; they pass as they are.
  if (!hasPlainPrototype(value)) return value;

  const copy: Record<string, unknown> = {};
  seen.set(value, copy);
  for (const key of Object.keys(value)) {
    copy[key] = maskField(key, value[key], seen);
  }
  return copy;
}

function maskField(key: string, field: unknown, seen: Map<object, unknown>): unknown {
  if (isHiddenField(key)) {
    if (typeof field === 'string' && field !== '') return MASK;
    if (Array.isArray(field)) return Array.from(field, () => MASK);
  }
  return maskValue(field, seen);
}
