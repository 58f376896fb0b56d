// JSON text for peers that read only well-formed Unicode.
//
// A lone surrogate cannot be written in UTF-8: the host's reader and
// aria2c's refuse the escape that JSON.stringify writes for one (aria2c
// answers such a request with no id at all). It leaves the page as U+FFFD,
// the character that the file system then gets.

const loneSurrogateEscape = /\\ud[89a-f][0-9a-f]{2}/i;
const loneSurrogate = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

const wellFormed = (_key: string, value: unknown) => (typeof value === 'string' ? value.replace(loneSurrogate, '\ufffd') : value);

/** JSON.stringify, with every lone surrogate of a string value written as U+FFFD. */
export function toWellFormedJson(value: unknown): string {
  const text = JSON.stringify(value);
  // JSON.stringify escapes lone surrogates and only them; most texts hold none.
  return loneSurrogateEscape.test(text) ? JSON.stringify(value, wellFormed) : text;
}
