import { App } from 'antd';
import { useEffect } from 'react';
import { setNoticeApi } from '../../download';
import { setServiceNoticeApi } from '../../services';

type Feedback = ReturnType<typeof App.useApp>;

let current: Feedback | null = null;

/** The toasts of the application wrapper, for code that runs outside a component. */
export function feedback(): Feedback | null {
  return current;
}

/**
 * Placed inside the application wrapper: hands its toasts to `feedback` and
 * the download pipeline's and the services' notices to the notification toasts.
 */
export function FeedbackBridge() {
  const kit = App.useApp();
  current = kit;
  const { notification } = kit;
  useEffect(() => setNoticeApi(notification), [notification]);
  useEffect(() => setServiceNoticeApi(notification), [notification]);
  return null;
}
