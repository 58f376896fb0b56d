import { describe, expect, it } from 'vitest';
import { toWellFormedJson } from './well-formed-json';

describe('toWellFormedJson', () => {
  it.each([
    ['a lone high surrogate', 'a\ud800b', 'a\ufffdb'],
    ['a lone low surrogate', 'a\udc00b', 'a\ufffdb'],
    ['a high surrogate at the end (an emoji cut in two)', 'text \ud83d', 'text \ufffd'],
    ['a reversed pair', '\ude00\ud83d', '\ufffd\ufffd'],
    ['a pair, kept', 'ok \ud83d\ude00', 'ok \ud83d\ude00'],
    ['an escaped backslash before "ud800", kept', '\\ud800', '\\ud800'],
  ])('%s', (_name, value, expected) => {
    const text = toWellFormedJson({ out: value, list: [value], n: 1 });
    expect(text).not.toMatch(/(?<!\\)\\ud[89a-f]/i);
    expect(JSON.parse(text)).toEqual({ out: expected, list: [expected], n: 1 });
  });
});
