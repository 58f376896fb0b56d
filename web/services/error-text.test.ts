import { describe, expect, it } from 'vitest';
import { errorText } from './error-text';

describe('errorText', () => {
  it.each<[string, unknown, string]>([
    ['an error', new TypeError('name.trim is not a function'), 'name.trim is not a function'],
    [
      'a rejection text of the host',
      'failed to read /x: No such file or directory',
      'failed to read /x: No such file or directory',
    ],
    ['an error without a message', new Error(''), '未知原因'],
    ['an empty text', '', '未知原因'],
    ['a message that is no text', { message: 7 }, '未知原因'],
    ['a value without a message', { code: 7 }, '未知原因'],
    ['null', null, '未知原因'],
    ['undefined', undefined, '未知原因'],
  ])('gives the text of %s, else the fallback', (_case, failure, text) => {
    expect(errorText(failure, '未知原因')).toBe(text);
  });
});
