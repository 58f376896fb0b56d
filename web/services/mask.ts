// Hides credentials in values that are about to be logged.

export const MASK = '******';

const hiddenFields = new Set(['cookie', 'set-cookie', 'authorization', 'x-csrf-token']);

// scheme "://" user ":" password "@": the user ends at its first colon, the
// password runs to the last "@" before the authority ends (as URL parsers read it).
const userInfoPassword = /([A-Za-z][A-Za-z0-9+.-]*:\/\/[^\s/?#\\:"'<>]*:)([^\s/?#\\"'<>]+)@/g;

export function maskText(text: string): string {
  if (text.startsWith('token:')) return `token:${MASK}`;
  return text.replace(userInfoPassword, (_match, head: string) => `${head}${MASK}@`);
}

function isRecord(value: object): value is Record<string, unknown> {
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/**
 * A masked copy of a log argument: lists and plain records are copied to any
 * depth, errors get a masked message; the value given is never changed.
 */
export function maskCredentials<T>(value: T): T {
  return maskValue(value, new Map()) as T;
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
  if (!isRecord(value)) return value;

  const copy: Record<string, unknown> = {};
  seen.set(value, copy);
  for (const [key, field] of Object.entries(value)) {
    copy[key] = maskField(key, field, seen);
  }
  return copy;
}

function maskField(key: string, field: unknown, seen: Map<object, unknown>): unknown {
  if (hiddenFields.has(key.toLowerCase())) {
    if (typeof field === 'string' && field !== '') return MASK;
    if (Array.isArray(field)) return Array.from(field, () => MASK);
  }
  return maskValue(field, seen);
}
