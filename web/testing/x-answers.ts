// X's answers for tests: the project's captured fixtures and the request bridge's forms.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { RequestOptions, Response } from '../services';
import type { TimelinePage } from '../x-api';
import { readUserMediaPage, readUserTweetsPage } from '../x-api/graphql';

// The real X answers of the project's own fixtures.
const fixtureDir = fileURLToPath(new URL('../../tests/fixtures/x/', import.meta.url));

/** A fresh copy of a captured answer, safe to change in a test. */
export function loadFixture(name: string): any {
  return JSON.parse(readFileSync(join(fixtureDir, name), 'utf8'));
}

/** The page that a captured UserMedia or UserTweets answer holds, read by the X client's own readers. */
export function fixturePage(file: string): TimelinePage {
  const answer = loadFixture(file);
  return file.startsWith('user-tweets-') ? readUserTweetsPage(answer) : readUserMediaPage(answer);
}

export function response(body: unknown, status = 200): Response {
  return { status, headers: { 'content-type': ['application/json'] }, body };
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
