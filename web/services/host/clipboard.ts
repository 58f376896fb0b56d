import { callService } from '../host-bridge';

export function writeText(text: string): Promise<void> {
  return callService('clipboard', 'clipboard_write_text', { text });
}
