// @vitest-environment happy-dom
import '../../testing/dom';
import { act, renderHook } from '@testing-library/react';
import dayjs from 'dayjs';
import { afterEach, describe, expect, it, vi } from 'vitest';

const getSystemProxyUrl = vi.fn<() => Promise<string>>();
vi.mock('../../services', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../services')>()),
  getSystemProxyUrl: () => getSystemProxyUrl(),
}));

const { isDailyCheckDue, useEffectiveProxy, useSystemProxyPoller } = await import('./global-hooks');
const { appStateStore, settingsStore, defaultSettings } = await import('../../services');

describe('the daily update check', () => {
  const now = dayjs('2025-06-10T15:30:00');
  it.each([
    ['08:00 today', dayjs('2025-06-10T08:00:00').valueOf(), true, false],
    ['00:00:00.001 today', dayjs('2025-06-10T00:00:00.001').valueOf(), true, false],
    ['00:00 today exactly', dayjs('2025-06-10T00:00:00').valueOf(), true, true],
    ['23:59 yesterday', dayjs('2025-06-09T23:59:00').valueOf(), true, true],
    ['never', 0, true, true],
    ['never, with the check off', 0, false, false],
  ])('last check %s: due=%s', (_when, last, auto, due) => {
    expect(isDailyCheckDue(auto, last, now)).toBe(due);
  });
});

describe('useEffectiveProxy', () => {
  afterEach(() => {
    settingsStore.setState({ proxy: { ...defaultSettings.proxy } });
    appStateStore.setState({ systemProxyUrl: '' });
  });

  it('gives none, the system proxy or the configured address, and follows changes', () => {
    settingsStore.setState({ proxy: { enable: false, useSystem: true, url: 'http://10.0.0.1:8080' } });
    appStateStore.setState({ systemProxyUrl: 'http://127.0.0.1:3128' });
    const { result } = renderHook(() => useEffectiveProxy());
    expect(result.current).toBe('');
    act(() => settingsStore.setState({ proxy: { enable: true, useSystem: true, url: 'http://10.0.0.1:8080' } }));
    expect(result.current).toBe('http://127.0.0.1:3128');
    act(() => appStateStore.setState({ systemProxyUrl: 'http://127.0.0.1:8118' }));
    expect(result.current).toBe('http://127.0.0.1:8118');
    act(() => settingsStore.setState({ proxy: { enable: true, useSystem: false, url: 'http://10.0.0.1:8080' } }));
    expect(result.current).toBe('http://10.0.0.1:8080');
  });
});

describe('useSystemProxyPoller', () => {
  afterEach(() => {
    vi.useRealTimers();
    getSystemProxyUrl.mockReset();
    appStateStore.setState({ systemProxyUrl: '' });
  });

  it('queries at once and a second after each answer, storing only changes', async () => {
    vi.useFakeTimers();
    const store = appStateStore.getState().setSystemProxyUrl;
    const setSystemProxyUrl = vi.fn((url: string) => store(url));
    appStateStore.setState({ setSystemProxyUrl });
    getSystemProxyUrl.mockResolvedValue('');
    const { unmount } = renderHook(() => useSystemProxyPoller());
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(getSystemProxyUrl).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(999));
    expect(getSystemProxyUrl).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(getSystemProxyUrl).toHaveBeenCalledTimes(2);
    expect(setSystemProxyUrl).not.toHaveBeenCalled();

    // A failed query is retried a second later; a new answer is stored and
    // restarts the cycle with an immediate query.
    getSystemProxyUrl.mockRejectedValueOnce('no proxy service').mockResolvedValue('http://127.0.0.1:7890');
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(getSystemProxyUrl).toHaveBeenCalledTimes(3);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(getSystemProxyUrl).toHaveBeenCalledTimes(5);
    expect(setSystemProxyUrl).toHaveBeenCalledOnce();
    expect(appStateStore.getState().systemProxyUrl).toBe('http://127.0.0.1:7890');

    unmount();
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(getSystemProxyUrl).toHaveBeenCalledTimes(5);
  });
});

describe('useAria2Sync', () => {
  it('pushes the effective proxy to aria2c and syncs the task of every download event', async () => {
    const { aria2Client, downloadStore } = await import('../../download');
    const { useAria2Sync } = await import('./global-hooks');
    const updateProxy = vi.spyOn(aria2Client, 'updateProxy').mockResolvedValue(undefined);
    const syncDownloadTaskStatus = vi.fn(async () => {});
    downloadStore.setState({ syncDownloadTaskStatus });
    settingsStore.setState({ proxy: { enable: false, useSystem: false, url: 'http://10.0.0.1:8080' } });
    const { unmount } = renderHook(() => useAria2Sync());
    expect(updateProxy.mock.calls).toEqual([['']]);
    act(() => settingsStore.setState({ proxy: { enable: true, useSystem: false, url: 'http://10.0.0.1:8080' } }));
    expect(updateProxy.mock.calls).toEqual([[''], ['http://10.0.0.1:8080']]);

    const events = [
      aria2Client.onDownloadStart,
      aria2Client.onDownloadPause,
      aria2Client.onDownloadStop,
      aria2Client.onDownloadComplete,
      aria2Client.onDownloadError,
    ];
    events.forEach((emitter, i) => emitter.emit(`gid${i}`));
    expect(syncDownloadTaskStatus.mock.calls).toEqual([['gid0'], ['gid1'], ['gid2'], ['gid3'], ['gid4']]);
    // The subscriptions live as long as the page.
    unmount();
    aria2Client.onDownloadComplete.emit('later');
    expect(syncDownloadTaskStatus).toHaveBeenLastCalledWith('later');
    settingsStore.setState({ proxy: { ...defaultSettings.proxy } });
  });
});
