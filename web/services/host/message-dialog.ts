// The host's native message dialogs; the page reaches them through the notices.
import { callService } from '../host-bridge';

export type DialogKind = 'info' | 'warning' | 'error';

export function message(text: string, options: { kind?: DialogKind; title?: string } = {}): Promise<void> {
  return callService('dialog', 'dialog_message', { message: text, kind: options.kind ?? 'info', title: options.title ?? '' });
}

export type QuestionOptions = { title?: string; kind?: DialogKind; okLabel?: string; cancelLabel?: string };

function question(service: 'dialog_ask' | 'dialog_confirm', text: string, options: QuestionOptions): Promise<boolean> {
  return callService('dialog', service, {
    message: text,
    title: options.title ?? '',
    kind: options.kind ?? 'info',
    okLabel: options.okLabel ?? '',
    cancelLabel: options.cancelLabel ?? '',
  });
}

/** A yes/no question; true for the first button. */
export function ask(text: string, options: QuestionOptions = {}): Promise<boolean> {
  return question('dialog_ask', text, options);
}

/** An OK/cancel confirmation; true for the first button. */
export function confirm(text: string, options: QuestionOptions = {}): Promise<boolean> {
  return question('dialog_confirm', text, options);
}
