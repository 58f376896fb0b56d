// Reading X's JSON without trusting its shape: a missing step gives undefined.

export type JsonRecord = Record<string, unknown>;

/** Whether a JSON value is an object (not a list): any object with fields counts, whatever its prototype. */
export function isJsonObject(value: unknown): value is JsonRecord {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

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
