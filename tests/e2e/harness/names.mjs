// The host names the program reaches, all mapped to 127.0.0.1 inside the
// suite's network namespace.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

export const xHost = 'x.com';
export const xLegacyHost = 'twitter.com';
export const photoHost = 'pbs.twimg.com';
export const videoHost = 'video.twimg.com';
/** Where X's web client has its scripts. */
export const scriptHost = 'abs.twimg.com';

// The update check's release list address, as the front end has it.
function findReleaseListUrl(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) {
      const found = findReleaseListUrl(path);
      if (found) return found;
    } else if (/\.tsx?$/.test(name) && !name.includes('.test.')) {
      const match = /export const releaseListUrl\s*=\s*['"`]([^'"`]+)['"`]/.exec(readFileSync(path, 'utf8'));
      if (match) return match[1];
    }
  }
  return null;
}

let releaseUrl;
/** The release list URL of the front end, or null while it has none. */
export function releaseListUrl() {
  if (releaseUrl === undefined) releaseUrl = findReleaseListUrl(join(repoRoot, 'web'));
  return releaseUrl;
}

/**
 * Every name the stand-in answers for, each with its own certificate; a
 * benchmark may add names in VORLANE_E2E_MORE_HOSTS (separated by spaces).
 */
export function servedHosts() {
  const hosts = [
    xHost,
    xLegacyHost,
    photoHost,
    videoHost,
    scriptHost,
    ...(process.env.VORLANE_E2E_MORE_HOSTS ?? '').split(' ').filter(Boolean),
  ];
  const release = releaseListUrl();
  if (release) hosts.push(new URL(release).hostname);
  return [...new Set(hosts)];
}
