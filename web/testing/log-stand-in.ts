// The global `log` of the unit tests: quiet, and every call kept for the test to read.
import { vi, type Mock } from 'vitest';
import type { CategoryLogger, Logger } from '../services';

type Calls = { [Level in keyof CategoryLogger]: Mock<CategoryLogger[Level]> };

const levelsOf = (): Calls => ({ info: vi.fn(), warn: vi.fn(), error: vi.fn(), debug: vi.fn() });

/** The stand-in: the default category's calls, and those of each named category apart. */
export type LogStandIn = Calls & { category: Mock<(name: string) => Calls>; clear(): void };

export function logStandIn(): LogStandIn {
  const categories = new Map<string, Calls>();
  const own = levelsOf();
  const category = vi.fn((name: string) => {
    let calls = categories.get(name);
    if (!calls) categories.set(name, (calls = levelsOf()));
    return calls;
  });
  const clear = () => {
    for (const calls of [own, ...categories.values()]) for (const fn of Object.values(calls)) fn.mockClear();
    category.mockClear();
  };
  return { ...own, category, clear };
}

/** What the tests' global `log` was called with, while it is the stand-in that the unit setup installed. */
export function logged(): LogStandIn {
  return globalThis.log as unknown as LogStandIn;
}

/** Installs a fresh stand-in as the global `log`. */
export function installLogStandIn(): LogStandIn {
  const standIn = logStandIn();
  globalThis.log = standIn as unknown as Logger;
  return standIn;
}
