import { App } from 'antd';
import { useEffect } from 'react';
import { connectNotices, connectToasts } from '../../services';

/** Placed inside the application wrapper: shows the page's toasts and notices with the UI kit. */
export function FeedbackBridge() {
  const { message, notification } = App.useApp();
  useEffect(() => connectToasts(message), [message]);
  useEffect(() => connectNotices(notification), [notification]);
  return null;
}
