// @vitest-environment happy-dom
import '../../testing/dom';
import { renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Response } from '../../services';

const request = vi.fn<(options: { url: string; headers?: Record<string, string> }) => Promise<Response>>();
const ask = vi.fn(async () => false);
vi.mock('../../services', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../services')>();
  return {
    ...actual,
    request: (options: { url: string }) => request(options),
    nativeDialog: { ...actual.nativeDialog, ask: (...args: unknown[]) => ask(...(args as [])) },
  };
});

const { fetchLatestRelease, isNewerVersion, releaseListUrl, useCheckUpdate, parseLinkHeader } = await import('./update-check');
const { appStateStore, settingsStore, defaultAppState } = await import('../../services');

const release = (tag: string, prerelease = false) => ({
  tag_name: `v${tag}`,
  html_url: `https://example.invalid/releases/${tag}`,
  prerelease,
});
const page = (body: unknown, status = 200, link?: string): Response => ({
  status,
  headers: link ? { link: [link] } : {},
  body: JSON.stringify(body),
});

describe('isNewerVersion', () => {
  it.each([
    ['2.10.0', '2.9.9', true],
    ['2.1.5', '2.2.2', false],
    ['3.0', '2.2.2', true],
    ['2.2.2.1', '2.2.2', false],
    ['2.2.2', '2.2.2', false],
    ['2.3.0', '2.2.2', true],
    ['2.x.3', '2.2.2', true],
    ['2.x.1', '2.2.2', false],
  ])('%s against %s is %s', (candidate, current, newer) => {
    expect(isNewerVersion(candidate, current)).toBe(newer);
  });
});

describe('fetchLatestRelease', () => {
  beforeEach(() => request.mockReset());

  it('asks the release list as Vorlane and takes the first stable release', async () => {
    request.mockResolvedValueOnce(page([release('2.4.0-beta', true), release('2.3.0'), release('2.2.0')]));
    expect(await fetchLatestRelease()).toEqual(release('2.3.0'));
    expect(request).toHaveBeenCalledOnce();
    expect(request.mock.calls[0][0]).toMatchObject({
      url: releaseListUrl,
      method: 'GET',
      responseType: 'text',
      headers: { 'User-Agent': 'Vorlane' },
    });
  });

  it('takes the first release, prerelease or not, when prereleases are accepted', async () => {
    request.mockResolvedValueOnce(page([release('2.4.0-beta', true), release('2.3.0')]));
    expect(await fetchLatestRelease(true)).toEqual(release('2.4.0-beta', true));
  });

  it('follows the "next" link while a page holds prereleases only', async () => {
    const next = 'https://api.example.invalid/releases?page=2';
    request
      .mockResolvedValueOnce(
        page(
          [release('3.0.0-rc', true)],
          200,
          `<https://api.example.invalid/releases?page=1>; rel="prev", <${next}>; rel="next", <https://api.example.invalid/releases?page=9>; rel="last"`,
        ),
      )
      .mockResolvedValueOnce(page([release('2.9.0-rc', true), release('2.8.0')]));
    expect(await fetchLatestRelease()).toEqual(release('2.8.0'));
    expect(request.mock.calls[1][0].url).toBe(next);
  });

  it('gives null without a "link" header or without a "next" relation', async () => {
    request.mockResolvedValueOnce(page([release('3.0.0-rc', true)]));
    expect(await fetchLatestRelease()).toBeNull();
    request.mockResolvedValueOnce(page([release('3.0.0-rc', true)], 200, '<https://a.invalid/1>; rel="prev"'));
    expect(await fetchLatestRelease()).toBeNull();
  });

  it('ends the list at a "next" page already read', async () => {
    const first = releaseListUrl;
    const second = 'https://api.example.invalid/releases?page=2';
    for (const loop of [
      [page([release('3.0.0-rc', true)], 200, `<${first}>; rel="next"`)],
      [
        page([release('3.0.0-rc', true)], 200, `<${second}>; rel="next"`),
        page([release('2.9.0-rc', true)], 200, `<${first}>; rel="next"`),
      ],
      [
        page([release('3.0.0-rc', true)], 200, `<${second}>; rel="next"`),
        page([release('2.9.0-rc', true)], 200, `<${second}>; rel="next"`),
      ],
    ]) {
      request.mockReset();
      // Every further request answers with the same looping pages, up to a point.
      request.mockImplementation(async (options) => {
        if (request.mock.calls.length > 10) throw new Error('the list was followed without end');
        return options?.url === first ? loop[0] : (loop[1] ?? loop[0]);
      });
      expect(await fetchLatestRelease()).toBeNull();
      expect(request.mock.calls.map(([options]) => options.url)).toEqual(loop.map((_, i) => (i === 0 ? first : second)));
    }
  });

  it('fails on a status other than 200 and on an empty page, also a later one', async () => {
    const text = '无法获取最新软件版本，请稍后再试。';
    request.mockResolvedValueOnce(page([release('2.3.0')], 403));
    await expect(fetchLatestRelease()).rejects.toThrow(text);
    request.mockResolvedValueOnce(page([]));
    await expect(fetchLatestRelease()).rejects.toThrow(text);
    request
      .mockResolvedValueOnce(page([release('3.0.0-rc', true)], 200, '<https://a.invalid/2>; rel="next"'))
      .mockResolvedValueOnce(page([]));
    await expect(fetchLatestRelease()).rejects.toThrow(text);
  });

  it('reads the "link" header entry by entry, a later relation replacing an earlier one', () => {
    expect([...parseLinkHeader('<https://a.invalid/2>; rel="next", <https://a.invalid/3>; rel="next"')]).toEqual([
      ['next', 'https://a.invalid/3'],
    ]);
  });
});

describe('useCheckUpdate', () => {
  beforeEach(() => {
    request.mockReset();
    ask.mockClear();
    appStateStore.setState({ ...defaultAppState });
    settingsStore.setState({ app: { autoCheckUpdate: true, acceptPrerelease: false, writeLogs: false } });
  });

  it('stores a newer release and asks whether to open it', async () => {
    request.mockResolvedValueOnce(page([release('2.3.0')]));
    const { result } = renderHook(() => useCheckUpdate());
    const before = Date.now();
    const found = await result.current();
    expect(found).toBe(true);
    const state = appStateStore.getState();
    expect(state.latestVersion).toBe('2.3.0');
    expect(state.latestUrl).toBe('https://example.invalid/releases/2.3.0');
    expect(state.lastCheckUpdateTime).toBeGreaterThanOrEqual(before);
    expect(ask).toHaveBeenCalledWith('软件有最新版本，是否前往下载？', {
      title: '更新提示',
      okLabel: '现在就去',
      cancelLabel: '下次一定',
    });
  });

  it('resolves false for the running version and stores nothing after a failure', async () => {
    const { result } = renderHook(() => useCheckUpdate());
    request.mockResolvedValueOnce(page([release('2.2.2')]));
    await expect(result.current()).resolves.toBe(false);
    expect(ask).not.toHaveBeenCalled();
    appStateStore.setState({ lastCheckUpdateTime: 5 });
    request.mockResolvedValueOnce(page([], 500));
    await expect(result.current()).rejects.toThrow();
    expect(appStateStore.getState().lastCheckUpdateTime).toBe(5);
  });

  it('starts nothing while a run of the same hook is in progress', async () => {
    let answer!: (response: Response) => void;
    request.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    const { result } = renderHook(() => useCheckUpdate());
    const first = result.current();
    await expect(result.current()).resolves.toBeUndefined();
    expect(request).toHaveBeenCalledOnce();
    answer(page([release('2.2.2')]));
    await expect(first).resolves.toBe(false);
    request.mockResolvedValueOnce(page([release('2.2.2')]));
    await expect(result.current()).resolves.toBe(false);
  });
});
