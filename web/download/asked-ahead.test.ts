import { describe, expect, it, vi } from 'vitest';
import { AskedAhead, questionKey } from './asked-ahead';

describe('AskedAhead', () => {
  it('hands each answer asked ahead once, oldest first, and asks anew when none is left', async () => {
    const ahead = new AskedAhead();
    const key = questionKey('path_join', '/a', 'b');
    void ahead.ask(key, async () => 'first');
    void ahead.ask(key, async () => 'second');
    const now = vi.fn(async () => 'asked now');
    expect(await ahead.take(key, now)).toBe('first');
    expect(await ahead.take(key, now)).toBe('second');
    expect(now).not.toHaveBeenCalled();
    expect(await ahead.take(key, now)).toBe('asked now');
    expect(await ahead.take(questionKey('path_join', '/a', 'c'), now)).toBe('asked now');
    expect(now).toHaveBeenCalledTimes(2);
  });

  it('keeps questions of other kinds or arguments apart', () => {
    expect(questionKey('path_join', 'a', 'b')).not.toBe(questionKey('path_join', 'a,b'));
    expect(questionKey('path_join', 'a')).not.toBe(questionKey('fs_exists', 'a'));
  });

  it('gives the taker the failure of an answer, and reports nothing of one never taken', async () => {
    const ahead = new AskedAhead();
    void ahead.ask('x', () => Promise.reject('taken failure'));
    void ahead.ask('y', () => Promise.reject('failure never taken'));
    await expect(ahead.take('x', async () => 'unused')).rejects.toBe('taken failure');
    await new Promise((resolve) => setTimeout(resolve, 10));
  });
});
