// Notices to the user from code that runs outside a component (a store file
// that was damaged, a setting that could not be saved, a failed download, the
// end of every download). The interface connects its notification toasts
// once, so nothing here depends on React.
import { showNotification } from './host/notification';

export type NoticeConfig = { message: string; description?: string; duration?: number };

const levels = ['success', 'warning', 'error'] as const;
export type NoticeLevel = (typeof levels)[number];

/** The part of the UI kit's notification API that the notices use: one function per level. */
export type NoticeApi<Level extends string = NoticeLevel> = Record<Level, (config: NoticeConfig) => void>;

/** Notices of every level over one connection; each side says whether its notices wait for one. */
function noticeBridge() {
  let api: NoticeApi | null = null;
  const waiting: [NoticeLevel, NoticeConfig][] = [];
  const show = (level: NoticeLevel, config: NoticeConfig, keep: boolean) => {
    if (api) api[level](config);
    else if (keep) waiting.push([level, config]);
  };
  /**
   * Notices at the given levels. While no interface is connected they wait
   * and are shown when one connects (`keepUntilConnected`), or are dropped.
   */
  const notices = <Level extends NoticeLevel>(chosen: readonly Level[], { keepUntilConnected }: { keepUntilConnected: boolean }) =>
    Object.fromEntries(
      chosen.map((level) => [level, (config: NoticeConfig) => show(level, config, keepUntilConnected)]),
    ) as NoticeApi<Level>;
  /** Connects the notices to the UI kit, showing those that waited; returns the function that disconnects them. */
  const connect = (next: NoticeApi): (() => void) => {
    api = next;
    for (const [level, config] of waiting.splice(0)) show(level, config, true);
    return () => {
      if (api === next) api = null;
    };
  };
  return { notices, connect };
}

const bridge = noticeBridge();

/** Notices raised before the interface connects wait for it. */
export const notice = bridge.notices(levels, { keepUntilConnected: true });
/** Notices raised while no interface is connected are dropped. */
export const passingNotice = bridge.notices(levels, { keepUntilConnected: false });
/** Connects the notices to the interface's notification toasts; returns the function that disconnects them. */
export const connectNotices = bridge.connect;

/**
 * A toast and a desktop notification, by default with the toast's words. It
 * never fails: without a desktop notification service only the toast shows.
 */
export function noticeWithDesktop(
  toast: (config: NoticeConfig) => void,
  config: NoticeConfig,
  desktop: { title: string; body?: string } = { title: config.message, body: config.description },
): void {
  toast(config);
  showNotification(desktop.title, desktop.body).catch((error: unknown) => console.warn('[notification]', error));
}
