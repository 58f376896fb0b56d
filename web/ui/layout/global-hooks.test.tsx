// @vitest-environment happy-dom
import '../../testing/dom';
import { act, cleanup, render, renderHook } from '@testing-library/react';
import dayjs from 'dayjs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Aria2CallError, aria2Client, downloadStore, eventBatchDelay, type CreationTask, type DownloadTask } from '../../download';
import { connectNotices, type NoticeConfig } from '../../services';
import { hostChannel } from '../../services/host-bridge';
import { FakeHost } from '../../testing/fake-host';

const getSystemProxyUrl = vi.fn<() => Promise<string>>();
vi.mock('../../services', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../services')>()),
  getSystemProxyUrl: () => getSystemProxyUrl(),
}));

const {
  aria2ExitText,
  isDailyCheckDue,
  useAllDoneNotice,
  useAria2Sync,
  useEffectiveProxy,
  useSystemProxyPoller,
  useUnfinishedTaskCount,
} = await import('./global-hooks');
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
  it('pushes the effective proxy to aria2c, syncs the tasks of the download events in batches and tells of an exit of aria2c', async () => {
    vi.useFakeTimers();
    const host = new FakeHost(hostChannel());
    const toasts: [string, string][] = [];
    const shown = (level: string) => (config: NoticeConfig) => void toasts.push([level, config.message]);
    const disconnect = connectNotices({ success: shown('success'), warning: shown('warning'), error: shown('error') });
    const updateProxy = vi.spyOn(aria2Client, 'updateProxy').mockResolvedValue(undefined);
    const syncDownloadTaskStatuses = vi.fn(async (_gids: string[]) => {});
    downloadStore.setState({ syncDownloadTaskStatuses });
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
    aria2Client.onDownloadComplete.emit('gid0');
    expect(syncDownloadTaskStatuses).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(eventBatchDelay);
    expect(syncDownloadTaskStatuses.mock.calls).toEqual([[['gid0', 'gid1', 'gid2', 'gid3', 'gid4']]]);
    // The subscriptions live as long as the page.
    unmount();
    aria2Client.onDownloadComplete.emit('later');
    await vi.advanceTimersByTimeAsync(eventBatchDelay);
    expect(syncDownloadTaskStatuses).toHaveBeenLastCalledWith(['later']);
    vi.useRealTimers();

    // In a toast and on the desktop, in the same words.
    aria2Client.onExit.emit();
    disconnect();
    host.stop();
    expect(toasts).toEqual([['warning', aria2ExitText]]);
    expect(host.callsOf('notification_show')).toEqual([{ title: aria2ExitText }]);
    settingsStore.setState({ proxy: { ...defaultSettings.proxy } });
  });
});

describe('a proxy that aria2c refuses', () => {
  it.each([
    [
      "aria2's reason",
      new Aria2CallError('aria2.changeGlobalOption', 1, "We encountered a problem while processing the option '--all-proxy'."),
      "设置 Aria 代理失败：We encountered a problem while processing the option '--all-proxy'.",
    ],
    ['a failure of the call itself', new Error('Aria2 is not ready yet'), '设置 Aria 代理失败：Aria2 is not ready yet'],
    ['a failure without a text', new Error(''), '设置 Aria 代理失败：未知原因'],
  ])('is told in an error toast with %s, and still reaches the log', async (_case, failure, text) => {
    const toasts: [string, string][] = [];
    const shown = (level: string) => (config: NoticeConfig) => void toasts.push([level, config.message]);
    const disconnect = connectNotices({ success: shown('success'), warning: shown('warning'), error: shown('error') });
    const unhandled: unknown[] = [];
    const onUnhandled = (reason: unknown) => void unhandled.push(reason);
    process.on('unhandledRejection', onUnhandled);
    vi.spyOn(aria2Client, 'updateProxy').mockRejectedValue(failure);
    settingsStore.setState({ proxy: { enable: true, useSystem: false, url: 'http://127.0.0.1:99999' } });
    const { unmount } = renderHook(() => useAria2Sync());
    await new Promise((resolve) => setTimeout(resolve, 20));
    unmount();
    disconnect();
    process.off('unhandledRejection', onUnhandled);
    vi.restoreAllMocks();
    settingsStore.setState({ proxy: { ...defaultSettings.proxy } });
    expect(toasts).toEqual([['error', text]]);
    expect(unhandled).toEqual([failure]);
  });
});

const task = (gid: string, status: string) => ({ gid, status }) as DownloadTask;
const job = (id: string) => ({ id, status: 'waiting' }) as CreationTask;
// The desktop notification of the notice: a title and no body.
const told = { title: '任务下载完成' };

function Probe() {
  useAllDoneNotice();
  return null;
}

describe('the all-done notice', () => {
  let toasts: string[];
  let host: FakeHost;
  let disconnect: () => void;
  // The desktop notifications asked of the host.
  const desktop = () => host.callsOf('notification_show');
  beforeEach(() => {
    toasts = [];
    host = new FakeHost(hostChannel());
    const shown = (config: NoticeConfig) => void toasts.push(config.message);
    disconnect = connectNotices({ success: shown, warning: shown, error: shown });
    downloadStore.setState({ downloadTasks: [], creationTasks: [], replacementsInFlight: 0, cancelledHandOffs: 0 });
  });
  afterEach(() => {
    cleanup();
    disconnect();
    host.stop();
  });

  const mount = () => render(<Probe />);

  it('counts active, waiting and paused downloads, every crawl job and every replacement under way', () => {
    downloadStore.setState({
      downloadTasks: ['active', 'waiting', 'paused', 'error', 'complete', 'removed'].map((s, i) => task(`g${i}`, s)),
      creationTasks: [job('a'), job('b')],
      replacementsInFlight: 2,
    });
    expect(renderHook(() => useUnfinishedTaskCount()).result.current).toBe(7);
  });

  it('says nothing at mount, and once when the count falls to 0 after a completion', () => {
    mount();
    expect(toasts).toEqual([]);
    act(() => downloadStore.setState({ downloadTasks: [task('a', 'active')], creationTasks: [job('j')] }));
    act(() => downloadStore.setState({ creationTasks: [] }));
    expect(toasts).toEqual([]);
    act(() => downloadStore.setState({ downloadTasks: [task('a', 'complete')] }));
    expect(toasts).toEqual(['任务下载完成']);
    expect(desktop()).toEqual([told]);
    // Staying at 0 gives nothing more.
    act(() => downloadStore.setState({ downloadTasks: [task('a', 'complete'), task('b', 'error')] }));
    expect(toasts).toHaveLength(1);
  });

  type State = Parameters<typeof downloadStore.setState>[0];
  // Each case: the store states after mount, in order, and the notices given.
  it.each<[string, State[], number]>([
    ['a download added already complete', [{ downloadTasks: [task('a', 'complete')] }], 1],
    ['a crawl job that fails at once', [{ creationTasks: [job('j')] }, { creationTasks: [] }], 0],
    [
      'the last unfinished download removed, nothing completed',
      [{ downloadTasks: [task('a', 'paused')] }, { downloadTasks: [] }],
      0,
    ],
    [
      'the only download failing and re-added until it gives up',
      [
        { downloadTasks: [task('a', 'active')] },
        { replacementsInFlight: 1, downloadTasks: [] },
        { replacementsInFlight: 0, downloadTasks: [task('b', 'waiting')] },
        { downloadTasks: [task('b', 'error')] },
      ],
      0,
    ],
    [
      'a re-add under way after another download completed: one notice, at the end',
      [
        { downloadTasks: [task('x', 'active'), task('a', 'active')] },
        { downloadTasks: [task('x', 'complete'), task('a', 'active')] },
        { replacementsInFlight: 1, downloadTasks: [task('x', 'complete')] },
        { replacementsInFlight: 0, downloadTasks: [task('x', 'complete'), task('b', 'waiting')] },
        { downloadTasks: [task('x', 'complete'), task('b', 'complete')] },
      ],
      1,
    ],
    [
      'completions that move up the list as the download before them is removed',
      [
        { downloadTasks: [task('x', 'active'), task('a', 'active'), task('b', 'active')] },
        { downloadTasks: [task('a', 'complete'), task('b', 'active')] },
        { downloadTasks: [task('a', 'complete'), task('b', 'complete')] },
      ],
      1,
    ],
    [
      'a crawl cancelled during its last hand-off: one notice, once that page is stored and done',
      [
        { creationTasks: [job('j')], downloadTasks: [task('a', 'active')] },
        { creationTasks: [job('j')], downloadTasks: [task('a', 'complete')] },
        { cancelledHandOffs: 1, creationTasks: [] },
        { cancelledHandOffs: 0, downloadTasks: [task('a', 'complete'), task('b', 'waiting')] },
        { downloadTasks: [task('a', 'complete'), task('b', 'complete')] },
      ],
      1,
    ],
    [
      'a crawl after a notice that sends nothing',
      [
        { downloadTasks: [task('a', 'active')] },
        { downloadTasks: [task('a', 'complete')] },
        { creationTasks: [job('j')] },
        { creationTasks: [] },
      ],
      1,
    ],
  ])('%s', (_case, states, notices) => {
    mount();
    for (const state of states) act(() => downloadStore.setState(state));
    expect(toasts).toEqual(Array(notices).fill('任务下载完成'));
    expect(desktop()).toEqual(Array(notices).fill(told));
  });

  it('gives no notice at mount even while tasks are unfinished; completions present at mount count as told', () => {
    downloadStore.setState({ downloadTasks: [task('a', 'paused'), task('c', 'complete')] });
    mount();
    expect(toasts).toEqual([]);
    act(() => downloadStore.setState({ downloadTasks: [task('c', 'complete')] }));
    expect(desktop()).toEqual([]);
    act(() => downloadStore.setState({ downloadTasks: [task('c', 'complete'), task('d', 'complete')] }));
    expect(desktop()).toEqual([told]);
  });
});
