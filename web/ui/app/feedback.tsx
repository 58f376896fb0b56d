import { App } from 'antd';

type Feedback = ReturnType<typeof App.useApp>;

let current: Feedback | null = null;

/** The toasts of the application wrapper, for code that runs outside a component. */
export function feedback(): Feedback | null {
  return current;
}

/** Placed inside the application wrapper: hands its toasts to `feedback`. */
export function FeedbackBridge() {
  current = App.useApp();
  return null;
}
