// Texts protected for the current user (the stored cookie string).
import { callService } from '../host-bridge';

/** The text every protected form begins with. */
export const PROTECTED_PREFIX = 'vorlane-protected:v1:';

export function isProtectedText(text: string): boolean {
  return text.startsWith(PROTECTED_PREFIX);
}

export function protectText(text: string): Promise<string> {
  return callService('data', 'data_protect_text', { text });
}

/** Rejects when the form was made with another key, is damaged or is no protected form. */
export function unprotectText(text: string): Promise<string> {
  return callService('data', 'data_unprotect_text', { text });
}
