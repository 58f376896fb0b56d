// The services' notices to the user (a store file that was damaged, a
// setting that could not be saved). The user interface connects them to its
// notification toasts, so nothing here depends on React; notices raised
// before it connects wait and are shown when it does.

export type ServiceNoticeConfig = { message: string; description: string; duration?: number };

/** The part of the UI kit's notification API that the services use. */
export type ServiceNoticeApi = {
  warning: (config: ServiceNoticeConfig) => void;
  error: (config: ServiceNoticeConfig) => void;
};

type Notice = { level: keyof ServiceNoticeApi; config: ServiceNoticeConfig };

let api: ServiceNoticeApi | null = null;
const waiting: Notice[] = [];

function show({ level, config }: Notice): void {
  if (api) api[level](config);
  else waiting.push({ level, config });
}

/** Connects the notices to the UI kit, showing those that waited; returns the function that disconnects them. */
export function setServiceNoticeApi(next: ServiceNoticeApi): () => void {
  api = next;
  for (const notice of waiting.splice(0)) show(notice);
  return () => {
    if (api === next) api = null;
  };
}

export const serviceNotice = {
  warning(config: ServiceNoticeConfig): void {
    show({ level: 'warning', config });
  },
  error(config: ServiceNoticeConfig): void {
    show({ level: 'error', config });
  },
};
