// Code points over UTF-16 texts (a lone surrogate counts as one) and their
// lengths in UTF-8.

const isHigh = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
const isLow = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;

/** The code point that starts at a unit index: one unit, or two for a surrogate pair. */
export function codePointAt(text: string, index: number): string {
  const unit = text.charCodeAt(index);
  if (Number.isNaN(unit)) return '';
  if (isHigh(unit) && index + 1 < text.length && isLow(text.charCodeAt(index + 1))) {
    return text.slice(index, index + 2);
  }
  return text.charAt(index);
}

export function splitCodePoints(text: string): string[] {
  const points: string[] = [];
  for (let i = 0; i < text.length;) {
    const point = codePointAt(text, i);
    points.push(point);
    i += point.length;
  }
  return points;
}

/** The code points whose index i satisfies start <= i < end. */
export function sliceCodePoints(text: string, start: number, end: number): string {
  let result = '';
  let index = 0;
  for (let i = 0; i < text.length && index < end; index++) {
    const point = codePointAt(text, i);
    if (index >= start) result += point;
    i += point.length;
  }
  return result;
}

export function substringByCodePoints(text: string, a: number, b: number): string {
  if (a === b) return '';
  return sliceCodePoints(text, Math.min(a, b), Math.max(a, b));
}

const utf8Bytes = (point: string) => {
  const code = point.codePointAt(0)!;
  // A lone surrogate goes out as U+FFFD, three bytes.
  return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
};

export function utf8Length(text: string): number {
  let length = 0;
  for (const point of splitCodePoints(text)) length += utf8Bytes(point);
  return length;
}

/** The longest start of the text that takes at most `limit` bytes, cut between code points. */
export function cutToBytes(text: string, limit: number): string {
  let used = 0;
  let end = 0;
  for (const point of splitCodePoints(text)) {
    used += utf8Bytes(point);
    if (used > limit) break;
    end += point.length;
  }
  return text.slice(0, end);
}
