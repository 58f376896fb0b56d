// Cookie strings: name=value pairs joined by ";".

/**
 * The pairs of a cookie string by name, in order of first appearance; a later
 * pair of the same name replaces the value. A piece without "=" has no value,
 * and a value ends at its first "=".
 */
export function parseCookieString(text: string): Map<string, string | undefined> {
  const map = new Map<string, string | undefined>();
  for (const piece of text.split(';')) {
    const [name, value] = piece.trim().split('=');
    map.set(name, value);
  }
  return map;
}

/** The pairs as "name=value", joined by ";" without blanks. */
export function formatCookieString(map: Map<string, string | undefined>): string {
  return [...map].map(([name, value]) => `${name}=${value ?? ''}`).join(';');
}
