// Notices to the user from code that runs outside the interface (a store
// file that was damaged, a setting that could not be saved, a failed
// download). The interface connects each channel to its notification
// toasts, so nothing here depends on React.

export type NoticeConfig = { message: string; description?: string; duration?: number };

/** The part of the UI kit's notification API that a channel uses: one function per level. */
export type NoticeApi<Level extends string> = Record<Level, (config: NoticeConfig) => void>;

/**
 * A channel of notices at the given levels. While no interface is connected,
 * its notices wait and are shown when one connects (`keepUntilConnected`),
 * or are dropped.
 */
export function noticeChannel<Level extends string>(
  levels: readonly Level[],
  { keepUntilConnected }: { keepUntilConnected: boolean },
) {
  let api: NoticeApi<Level> | null = null;
  const waiting: [Level, NoticeConfig][] = [];
  const show = (level: Level, config: NoticeConfig) => {
    if (api) api[level](config);
    else if (keepUntilConnected) waiting.push([level, config]);
  };
  const notices = Object.fromEntries(
    levels.map((level) => [level, (config: NoticeConfig) => show(level, config)]),
  ) as NoticeApi<Level>;
  /** Connects the notices to the UI kit, showing those that waited; returns the function that disconnects them. */
  const connect = (next: NoticeApi<Level>): (() => void) => {
    api = next;
    for (const [level, config] of waiting.splice(0)) show(level, config);
    return () => {
      if (api === next) api = null;
    };
  };
  return { notices, connect };
}

const services = noticeChannel(['warning', 'error'], { keepUntilConnected: true });

/** The services' notices; those raised before the interface connects wait for it. */
export const serviceNotice = services.notices;
export const setServiceNoticeApi = services.connect;
