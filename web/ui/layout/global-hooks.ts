import { useMount, useUnmountedRef } from 'ahooks';
import dayjs from 'dayjs';
import { useEffect, useRef } from 'react';
import {
  appStateStore,
  getSystemProxyUrl,
  noticeWithDesktop,
  passingNotice,
  settingsStore,
  type ProxySettings,
} from '../../services';
import { useCheckUpdate } from '../about/update-check';
import {
  aria2Client,
  downloadStore,
  followDownloadEvents,
  TaskStatus,
  unfinishedTaskCount,
  type DownloadTask,
} from '../../download';

/** Whether the daily check is due: on, and not yet run since the start of today. */
export function isDailyCheckDue(autoCheckUpdate: boolean, lastCheckUpdateTime: number, now = dayjs()): boolean {
  return autoCheckUpdate && lastCheckUpdateTime <= now.startOf('day').valueOf();
}

export function useDailyUpdateCheck(): void {
  const check = useCheckUpdate();
  useMount(() => {
    const autoCheckUpdate = settingsStore.getState().app?.autoCheckUpdate ?? false;
    if (isDailyCheckDue(autoCheckUpdate, appStateStore.getState().lastCheckUpdateTime)) {
      // A failure is not shown; it reaches the log as an unhandled rejection.
      void check();
    }
  });
}

export const systemProxyPollDelay = 1000;

/**
 * Follows the system proxy: a query at once and another a second after each
 * one ends. A new stored value restarts the cycle.
 */
export function useSystemProxyPoller(): void {
  const systemProxyUrl = appStateStore((s) => s.systemProxyUrl);
  const unmounted = useUnmountedRef();
  useEffect(() => {
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const query = async () => {
      try {
        const url = await getSystemProxyUrl();
        const state = appStateStore.getState();
        if (!unmounted.current && url !== state.systemProxyUrl) state.setSystemProxyUrl(url);
      } catch (e) {
        log.error('Get system proxy failed', e);
      }
      if (!stopped) timer = setTimeout(query, systemProxyPollDelay);
    };
    void query();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [systemProxyUrl, unmounted]);
}

/** The proxy that aria2c gets: none, the system proxy, or the configured address. */
export function effectiveProxy(proxy: Partial<ProxySettings> | undefined, systemProxyUrl: string): string {
  if (!proxy?.enable) return '';
  return proxy.useSystem ? systemProxyUrl : (proxy.url ?? '');
}

export function useEffectiveProxy(): string {
  const proxy = settingsStore((s) => s.proxy);
  const systemProxyUrl = appStateStore((s) => s.systemProxyUrl);
  return effectiveProxy(proxy, systemProxyUrl);
}

/**
 * Downloads that are active, waiting or paused, plus every crawl job and
 * every re-add or re-download under way.
 */
export function useUnfinishedTaskCount(): number {
  return downloadStore(unfinishedTaskCount);
}

const completedGids = (tasks: DownloadTask[]) => tasks.flatMap((task) => (task.status === TaskStatus.Complete ? [task.gid] : []));

/**
 * Tells the user that every task has ended: when nothing is unfinished any
 * more and a download has completed since the last notice (or since start).
 */
export function useAllDoneNotice(): void {
  const count = useUnfinishedTaskCount();
  const tasks = downloadStore((s) => s.downloadTasks);
  // The completions known so far; those present at mount count as told.
  const seen = useRef<Set<string> | null>(null);
  seen.current ??= new Set(completedGids(tasks));
  const untold = useRef(false);
  useEffect(() => {
    for (const gid of completedGids(tasks)) {
      if (seen.current!.has(gid)) continue;
      seen.current!.add(gid);
      untold.current = true;
    }
    if (count !== 0 || !untold.current) return;
    untold.current = false;
    noticeWithDesktop(passingNotice.success, { message: '任务下载完成' });
  }, [count, tasks]);
}

export const aria2ExitText = 'Aria 已退出，正在重新启动';

/** Keeps aria2c's proxy in step with the settings, follows its download events and tells of its exits. */
export function useAria2Sync(): void {
  const proxy = useEffectiveProxy();
  useEffect(() => {
    // A failure reaches the log as an unhandled rejection.
    void aria2Client.updateProxy(proxy);
  }, [proxy]);
  useMount(() => {
    // A failed sync reaches the log as an unhandled rejection.
    followDownloadEvents();
    aria2Client.onExit.listen(() => {
      noticeWithDesktop(passingNotice.warning, { message: aria2ExitText });
    });
  });
}

export function useGlobalHooks(): void {
  useAllDoneNotice();
  useDailyUpdateCheck();
  useSystemProxyPoller();
  useAria2Sync();
}
