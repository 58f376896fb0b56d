// Cookie strings: name=value pairs joined by ";". (Contract: bodies to be completed.)

export function parseCookieString(text: string): Map<string, string | undefined> {
  const map = new Map<string, string | undefined>();
  for (const piece of text.split(';')) {
    const [name, value] = piece.trim().split('=');
    map.set(name, value);
  }
  return map;
}

export function formatCookieString(map: Map<string, string | undefined>): string {
  return [...map].map(([name, value]) => `${name}=${value ?? ''}`).join(';');
}
