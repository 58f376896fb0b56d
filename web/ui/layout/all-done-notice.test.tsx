// @vitest-environment happy-dom
import '../test/dom';
import { act, cleanup, render, renderHook } from '@testing-library/react';
import { App } from 'antd';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { feedback, FeedbackBridge } from '../app/feedback';
import { downloadStore, type CreationTask, type DownloadTask } from '../../download';
import { useAllDoneNotice, useUnfinishedTaskCount } from './global-hooks';

const task = (gid: string, status: string) => ({ gid, status }) as DownloadTask;
const job = (id: string) => ({ id, status: 'waiting' }) as CreationTask;

const desktop: string[] = [];
class FakeNotification {
  constructor(title: string) {
    desktop.push(title);
  }
}

function Probe() {
  useAllDoneNotice();
  return null;
}

describe('the all-done notice', () => {
  let toasts: string[];
  beforeEach(() => {
    desktop.length = 0;
    toasts = [];
    vi.stubGlobal('Notification', FakeNotification);
    downloadStore.setState({ downloadTasks: [], creationTasks: [] });
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
  });

  const mount = () => {
    render(
      <App>
        <FeedbackBridge />
        <Probe />
      </App>,
    );
    const { notification } = feedback()!;
    vi.spyOn(notification, 'success').mockImplementation((config) => void toasts.push(String(config.message)));
  };

  it('counts active, waiting and paused downloads and every crawl job', () => {
    downloadStore.setState({
      downloadTasks: ['active', 'waiting', 'paused', 'error', 'complete', 'removed'].map((s, i) => task(`g${i}`, s)),
      creationTasks: [job('a'), job('b')],
    });
    expect(renderHook(() => useUnfinishedTaskCount()).result.current).toBe(5);
  });

  it('says nothing at mount, and once when the count falls to 0', () => {
    mount();
    expect(toasts).toEqual([]);
    act(() => downloadStore.setState({ downloadTasks: [task('a', 'active')], creationTasks: [job('j')] }));
    act(() => downloadStore.setState({ creationTasks: [] }));
    expect(toasts).toEqual([]);
    act(() => downloadStore.setState({ downloadTasks: [task('a', 'complete')] }));
    expect(toasts).toEqual(['任务下载完成']);
    expect(desktop).toEqual(['任务下载完成']);
    // Staying at 0 gives nothing more.
    act(() => downloadStore.setState({ downloadTasks: [task('a', 'complete'), task('b', 'error')] }));
    expect(toasts).toHaveLength(1);
  });

  it('gives no notice at mount even while tasks are unfinished', () => {
    downloadStore.setState({ downloadTasks: [task('a', 'paused')] });
    mount();
    expect(toasts).toEqual([]);
    act(() => downloadStore.setState({ downloadTasks: [] }));
    expect(desktop).toEqual(['任务下载完成']);
  });
});
