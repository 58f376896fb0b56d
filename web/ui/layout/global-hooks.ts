import { useMount, useUnmountedRef } from 'ahooks';
import dayjs from 'dayjs';
import { useEffect } from 'react';
import {
  appStateStore,
  errorText,
  getSystemProxyUrl,
  noticeWithDesktop,
  passingNotice,
  settingsStore,
  type ProxySettings,
} from '../../services';
import { useCheckUpdate } from '../about/update-check';
import {
  Aria2CallError,
  aria2Client,
  aria2LostText,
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
      if (!stopped) timer = setTimeout(() => void query(), systemProxyPollDelay);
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
 * Downloads that are active, waiting or paused, plus every crawl job (and
 * page of a cancelled one still going into aria2c), and every re-add or
 * re-download under way.
 */
export function useUnfinishedTaskCount(): number {
  return downloadStore(unfinishedTaskCount);
}

/**
 * Tells the user that every task has ended: when nothing is unfinished any
 * more and a download has completed since the last notice (or since start).
 * It follows the store itself: a crawl changes the task list many times a
 * second, and the layout has nothing to draw for it.
 */
export function useAllDoneNotice(): void {
  useEffect(() => {
    // The completions known so far; those present at mount count as told.
    const seen = new Set<string>();
    let untold = false;
    // A task still in the place it had in the list before was looked at then.
    const takeCompletions = (tasks: DownloadTask[], told: boolean, before: DownloadTask[] = []) => {
      for (let i = 0; i < tasks.length; i++) {
        const task = tasks[i];
        if (task === before[i] || task.status !== TaskStatus.Complete || seen.has(task.gid)) continue;
        seen.add(task.gid);
        if (!told) untold = true;
      }
    };
    takeCompletions(downloadStore.getState().downloadTasks, true);
    return downloadStore.subscribe((state, before) => {
      if (state.downloadTasks !== before.downloadTasks) takeCompletions(state.downloadTasks, false, before.downloadTasks);
      if (!untold || unfinishedTaskCount(state) !== 0) return;
      untold = false;
      noticeWithDesktop(passingNotice.success, { message: '任务下载完成' });
    });
  }, []);
}

export const aria2ExitText = `${aria2LostText}，正在重新启动`;
export const aria2ProxyFailedText = '设置 Aria 代理失败：';

/** The reason of a failed push of the proxy: aria2's own words, else the failure's. */
function proxyFailureReason(error: unknown): string {
  return errorText(error instanceof Aria2CallError ? error.aria2Message : error, '未知原因');
}

/** Keeps aria2c's proxy in step with the settings, follows its download events and tells of its exits. */
export function useAria2Sync(): void {
  const proxy = useEffectiveProxy();
  useEffect(() => {
    // aria2c keeps its old proxy when it refuses the new one: the user is
    // told, and the failure still reaches the log as an unhandled rejection.
    void aria2Client.updateProxy(proxy).catch((e: unknown) => {
      passingNotice.error({ message: aria2ProxyFailedText + proxyFailureReason(e) });
      throw e;
    });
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
