import { useCallback, useRef } from 'react';
import { appStateStore, hostShell, nativeDialog, request, settingsStore } from '../../services';
import { appVersion } from '../app/version';

/** First page of the project's release list (newest first, paged by the "link" header). */
export const releaseListUrl = 'https://api.github.com/repos/vorlane/vorlane/releases';

/** One release, as the release list gives it. */
export type Release = {
  tag_name: string;
  html_url: string;
  prerelease: boolean;
};

const fetchFailedText = '无法获取最新软件版本，请稍后再试。';

/** The entries of a "link" header, by relation; a later entry of a relation wins. */
export function parseLinkHeader(value: string): Map<string, string> {
  const links = new Map<string, string>();
  for (const entry of value.split(', ')) {
    const [address = '', relation = ''] = entry.split('; rel=');
    links.set(relation.replace(/^"|"$/g, ''), address.replace(/^<|>$/g, ''));
  }
  return links;
}

/**
 * The latest release: the newest one when prereleases are accepted, else the
 * newest stable one, following the "next" pages; null when none qualifies.
 * A "next" page already read ends the list.
 */
export async function fetchLatestRelease(acceptPrerelease = false): Promise<Release | null> {
  let url = releaseListUrl;
  const read = new Set<string>();
  for (;;) {
    read.add(url);
    const response = await request({ method: 'GET', url, responseType: 'text', headers: { 'User-Agent': 'Vorlane' } });
    if (response.status !== 200) throw new Error(fetchFailedText);
    const releases = JSON.parse(response.body as string) as Release[] | null;
    if (!releases?.[0]) throw new Error(fetchFailedText);
    if (acceptPrerelease) return releases[0];
    const stable = releases.find((release) => release.prerelease === false);
    if (stable) return stable;
    const link = response.headers['link']?.[0];
    if (!link) return null;
    const next = parseLinkHeader(link).get('next');
    if (!next || read.has(next)) return null;
    url = next;
  }
}

/** Whether the candidate version is later than the current one, part by numeric part. */
export function isNewerVersion(candidate: string, current: string): boolean {
  const a = candidate.split('.').map(Number);
  const b = current.split('.').map(Number);
  for (let i = 0; i < Math.min(a.length, b.length); i++) {
    if (a[i] > b[i]) return true;
    if (a[i] < b[i]) return false;
  }
  return false;
}

/**
 * The update check: fetches the latest release, remembers it and offers a
 * newer one. Resolves true when a newer version was found; a call made while
 * one runs resolves at once with nothing.
 */
export function useCheckUpdate(): () => Promise<boolean | undefined> {
  const running = useRef(false);
  return useCallback(async () => {
    if (running.current) return undefined;
    running.current = true;
    try {
      const release = await fetchLatestRelease(settingsStore.getState().app?.acceptPrerelease ?? false);
      const state = appStateStore.getState();
      state.setLastCheckUpdateTime(Date.now());
      if (!release) return false;
      const version = release.tag_name.slice(1);
      state.setLatestVersion(version);
      state.setLatestUrl(release.html_url);
      if (!isNewerVersion(version, appVersion)) return false;
      void nativeDialog
        .ask('软件有最新版本，是否前往下载？', { title: '更新提示', okLabel: '现在就去', cancelLabel: '下次一定' })
        .then((yes) => (yes ? hostShell.open(release.html_url) : undefined));
      return true;
    } finally {
      running.current = false;
    }
  }, []);
}
