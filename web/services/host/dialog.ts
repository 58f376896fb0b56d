// The host's folder chooser.
import { callService } from '../host-bridge';

/** Folder chooser; resolves with the chosen folder, or null when cancelled. */
export function openFolder(options: { defaultPath?: string; title?: string } = {}): Promise<string | null> {
  return callService('dialog', 'dialog_open', { defaultPath: options.defaultPath ?? '', title: options.title ?? '' });
}
