import { App } from 'antd';
import { useEffect } from 'react';
import { connectNotices } from '../../services';

/** Placed inside the application wrapper: shows the notices of code outside the components as its toasts. */
export function FeedbackBridge() {
  const { notification } = App.useApp();
  useEffect(() => connectNotices(notification), [notification]);
  return null;
}
