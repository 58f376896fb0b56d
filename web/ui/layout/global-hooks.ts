import { useMount, useUnmountedRef, useUpdateEffect } from 'ahooks';
import dayjs from 'dayjs';
import { useEffect } from 'react';
import { appStateStore, getSystemProxyUrl, settingsStore, type ProxySettings } from '../../services';
import { useCheckUpdate } from '../about/update-check';
import { feedback } from '../app/feedback';
import { aria2Client, downloadStore, listenToDownloadEvents, TaskStatus } from '../../download';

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
  return proxy.useSystem ? systemProxyUrl : proxy.url ?? '';
}

export function useEffectiveProxy(): string {
  const proxy = settingsStore((s) => s.proxy);
  const systemProxyUrl = appStateStore((s) => s.systemProxyUrl);
  return effectiveProxy(proxy, systemProxyUrl);
}

const unfinished = new Set<string>([TaskStatus.Active, TaskStatus.Waiting, TaskStatus.Paused]);

/** Downloads that are active, waiting or paused, plus every crawl job. */
export function useUnfinishedTaskCount(): number {
  return downloadStore((s) => {
    let count = s.creationTasks.length;
    for (const task of s.downloadTasks) if (unfinished.has(task.status)) count++;
    return count;
  });
}

/** A desktop notification; the host turns the page's notification into its own. */
export function showDesktopNotification(title: string, body?: string): void {
  new Notification(title, body === undefined ? undefined : { body });
}

/** Tells the user, once per drop to zero after start, that every task has ended. */
export function useAllDoneNotice(): void {
  const count = useUnfinishedTaskCount();
  useUpdateEffect(() => {
    if (count !== 0) return;
    feedback()?.notification.success({ message: '任务下载完成' });
    showDesktopNotification('任务下载完成');
  }, [count]);
}

/** Keeps aria2c's proxy in step with the settings and follows its download events. */
export function useAria2Sync(): void {
  const proxy = useEffectiveProxy();
  useEffect(() => {
    // A failure reaches the log as an unhandled rejection.
    void aria2Client.updateProxy(proxy);
  }, [proxy]);
  useMount(() => {
    // A failed sync reaches the log as an unhandled rejection.
    listenToDownloadEvents(async (gid) => {
      await downloadStore.getState().syncDownloadTaskStatus(gid);
    });
  });
}

export function useGlobalHooks(): void {
  useAllDoneNotice();
  useDailyUpdateCheck();
  useSystemProxyPoller();
  useAria2Sync();
}
