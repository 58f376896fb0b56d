/**
 * The text of a failure: the host rejects with a plain text, other failures
 * carry a message. Anything else, or an empty text, gives the fallback.
 */
export function errorText(failure: unknown, fallback: string): string {
  const text = typeof failure === 'string' ? failure : (failure as { message?: unknown } | null | undefined)?.message;
  return typeof text === 'string' && text ? text : fallback;
}
