// Reading X's JSON without trusting its shape: a missing step gives undefined.

import { isJsonObject } from '../services';

export type JsonRecord = Record<string, unknown>;

/** The value at `path` below `value`, or undefined when any step is missing. */
export function dig(value: unknown, ...path: string[]): unknown {
  let current = value;
  for (const key of path) {
    if (!isJsonObject(current)) return undefined;
    current = current[key];
  }
  return current;
}

/** The list at `path`, or undefined when there is none. */
export function digList(value: unknown, ...path: string[]): unknown[] | undefined {
  const found = dig(value, ...path);
  return Array.isArray(found) ? found : undefined;
}
