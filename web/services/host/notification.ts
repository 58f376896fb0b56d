import { callService } from '../host-bridge';

/** A desktop notification; rejects when the desktop has no notification service. */
export function showNotification(title: string, body?: string): Promise<void> {
  return callService('notification', 'notification_show', body === undefined ? { title } : { title, body });
}
