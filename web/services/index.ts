// The front-end services every other front-end module uses.
export * from './logger';
export * from './error-text';
export * from './cookie';
export * from './event-emitter';
export * from './request';
export * from './stores/settings';
export * from './stores/app-state';
export { isJsonObject } from './stores/persisted';
export * as hostPaths from './host/paths';
export * as hostFs from './host/fs';
export * as hostDialog from './host/dialog';
export * as hostClipboard from './host/clipboard';
export * as hostShell from './host/shell';
export * as hostOs from './host/os';
export * as hostNotification from './host/notification';
export * as hostProtect from './host/protect';
export * from './notice';
export * from './well-formed-json';
