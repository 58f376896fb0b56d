// The one way the page tells the user something: the toast, the notification,
// the native message dialog and the desktop notice. Components and stores
// alike call it; the interface connects the UI kit's toasts and notifications
// once, so nothing here depends on React.
import * as messageDialog from './host/message-dialog';
import { showNotification } from './host/notification';

export type NoticeConfig = { message: string; description?: string; duration?: number };

const levels = ['success', 'warning', 'error'] as const;
export type NoticeLevel = (typeof levels)[number];

/** The part of the UI kit's notification API that the notices use: one function per level. */
export type NoticeApi<Level extends string = NoticeLevel> = Record<Level, (config: NoticeConfig) => void>;

const toastLevels = ['success', 'error', 'warning', 'info'] as const;
export type ToastLevel = (typeof toastLevels)[number];

/** The part of the UI kit's message API that the toasts use: one function per level. */
export type ToastApi = Record<ToastLevel, (text: string) => void>;

/** Calls of one UI kit API over one connection; each side says whether its calls wait for one. */
function kitBridge<AllLevels extends string, Shown>() {
  let api: Record<AllLevels, (shown: Shown) => void> | null = null;
  const waiting: [AllLevels, Shown][] = [];
  const show = (level: AllLevels, shown: Shown, keep: boolean) => {
    if (api) api[level](shown);
    else if (keep) waiting.push([level, shown]);
  };
  /**
   * Calls at the given levels. While no interface is connected they wait
   * and are made when one connects (`keepUntilConnected`), or are dropped.
   */
  const calls = <Level extends AllLevels>(chosen: readonly Level[], { keepUntilConnected }: { keepUntilConnected: boolean }) =>
    Object.fromEntries(chosen.map((level) => [level, (shown: Shown) => show(level, shown, keepUntilConnected)])) as Record<
      Level,
      (shown: Shown) => void
    >;
  /** Connects the calls to the UI kit, making those that waited; returns the function that disconnects them. */
  const connect = (next: Record<AllLevels, (shown: Shown) => void>): (() => void) => {
    api = next;
    for (const [level, shown] of waiting.splice(0)) show(level, shown, true);
    return () => {
      if (api === next) api = null;
    };
  };
  return { calls, connect };
}

const notices = kitBridge<NoticeLevel, NoticeConfig>();

/** Notices raised before the interface connects wait for it. */
export const notice: NoticeApi = notices.calls(levels, { keepUntilConnected: true });
/** Notices raised while no interface is connected are dropped. */
export const passingNotice: NoticeApi = notices.calls(levels, { keepUntilConnected: false });
/** Connects the notices to the interface's notification toasts; returns the function that disconnects them. */
export const connectNotices: (api: NoticeApi) => () => void = notices.connect;

const toasts = kitBridge<ToastLevel, string>();

/** The short toast at the top of the window; one raised before the interface connects waits for it. */
export const toast: ToastApi = toasts.calls(toastLevels, { keepUntilConnected: true });
/** Connects the toasts to the interface's message toasts; returns the function that disconnects them. */
export const connectToasts: (api: ToastApi) => () => void = toasts.connect;

export type { DialogKind, QuestionOptions } from './host/message-dialog';

/** The host's native dialogs: a message, a yes/no question and an OK/cancel confirmation. */
export const nativeDialog = {
  message: messageDialog.message,
  ask: messageDialog.ask,
  confirm: messageDialog.confirm,
};

/**
 * A notice in the window and a desktop notification, by default with the
 * notice's words. It never fails: without a desktop notification service
 * only the notice in the window shows.
 */
export function noticeWithDesktop(
  inWindow: (config: NoticeConfig) => void,
  config: NoticeConfig,
  desktop: { title: string; body?: string } = { title: config.message, body: config.description },
): void {
  inWindow(config);
  showNotification(desktop.title, desktop.body).catch((error: unknown) => console.warn('[notification]', error));
}
