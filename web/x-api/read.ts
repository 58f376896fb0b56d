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

/**
 * The instructions of a timeline answer: below `timeline_v2` in older
 * answers, below `timeline` in X's current form; undefined when there are none.
 */
export function timelineInstructionList(body: unknown): unknown[] | undefined {
  const result = dig(body, 'data', 'user', 'result');
  const timeline = isJsonObject(dig(result, 'timeline_v2')) ? dig(result, 'timeline_v2') : dig(result, 'timeline');
  return digList(timeline, 'timeline', 'instructions');
}
