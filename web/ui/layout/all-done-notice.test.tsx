// @vitest-environment happy-dom
import '../../testing/dom';
import { act, cleanup, render, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { downloadStore, type CreationTask, type DownloadTask } from '../../download';
import { connectNotices, type NoticeConfig } from '../../services';
import { hostChannel } from '../../services/host-bridge';
import { FakeHost } from '../../testing/fake-host';
import { useAllDoneNotice, useUnfinishedTaskCount } from './global-hooks';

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
    downloadStore.setState({ downloadTasks: [], creationTasks: [], replacementsInFlight: 0 });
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
    ['the last unfinished download removed, nothing completed', [{ downloadTasks: [task('a', 'paused')] }, { downloadTasks: [] }], 0],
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
