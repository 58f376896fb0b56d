// Helpers shared by the X client's tests.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { vi } from 'vitest';
import type { Logger, RequestOptions, Response } from '../services';

// The captured X answers live in shared/fixtures/x beside the checkout (or
// wherever VORLANE_X_FIXTURES points).
function fixtureDir(): string {
  const fromEnv = process.env.VORLANE_X_FIXTURES;
  if (fromEnv) return fromEnv;
  let dir = dirname(fileURLToPath(import.meta.url));
  for (;;) {
    const candidate = join(dir, 'shared', 'fixtures', 'x');
    if (existsSync(candidate)) return candidate;
    const parent = resolve(dir, '..');
    if (parent === dir) throw new Error('X fixtures not found; set VORLANE_X_FIXTURES');
    dir = parent;
  }
}

/** A fresh copy of a captured answer, safe to change in a test. */
export function loadFixture(name: string): any {
  return JSON.parse(readFileSync(join(fixtureDir(), name), 'utf8'));
}

export function response(body: unknown, status = 200): Response {
  return { status, headers: { 'content-type': ['application/json'] }, body };
}

/** A fake global `log` whose calls the test can read. */
export function installFakeLog() {
  const fake = {
    info: vi.fn(),
    warn: vi.fn(),
    error: vi.fn(),
    debug: vi.fn(),
    category: vi.fn(() => ({ info: vi.fn(), warn: vi.fn(), error: vi.fn(), debug: vi.fn() })),
  };
  globalThis.log = fake as unknown as Logger;
  return fake;
}

/** The URL text that the request bridge sends for these options (WHATWG URL Standard). */
export function sentUrl(options: RequestOptions): string {
  const url = new URL(options.url);
  for (const [name, value] of Object.entries(options.query ?? {})) url.searchParams.append(name, value);
  return url.href;
}

/** application/x-www-form-urlencoded, written out by hand to check the above against. */
export function formEncode(text: string): string {
  return [...new TextEncoder().encode(text)]
    .map((byte) => {
      const char = String.fromCharCode(byte);
      if (/[A-Za-z0-9*\-._]/.test(char)) return char;
      if (char === ' ') return '+';
      return `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
    })
    .join('');
}
