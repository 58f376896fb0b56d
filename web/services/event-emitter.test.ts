import { describe, it, expect } from 'vitest';
import { EventEmitter } from './event-emitter';

describe('EventEmitter', () => {
  it('calls listeners in the order they were added until they are removed', () => {
    const emitter = new EventEmitter<string>();
    const seen: string[] = [];
    const a = (v: string) => seen.push(`A${v}`);
    const removeA = emitter.listen(a);
    emitter.listen(a);
    emitter.listen((v) => seen.push(`B${v}`));
    emitter.emit('1');
    removeA();
    removeA();
    emitter.emit('2');
    expect(seen).toEqual(['A1', 'B1', 'B2']);
  });

  it('skips a listener removed during the emit and calls one added during it last', () => {
    const emitter = new EventEmitter<number>();
    const seen: string[] = [];
    let removeC = () => {};
    emitter.listen(() => {
      seen.push('A');
      removeC();
      emitter.listen(() => seen.push('D'));
    });
    emitter.listen(() => seen.push('B'));
    removeC = emitter.listen(() => seen.push('C'));
    emitter.emit(0);
    expect(seen).toEqual(['A', 'B', 'D']);
  });

  it('stops at a listener that throws and hands the exception to the caller', () => {
    const emitter = new EventEmitter<void>();
    const seen: string[] = [];
    emitter.listen(() => {
      throw new Error('A failed');
    });
    emitter.listen(() => seen.push('B'));
    expect(() => emitter.emit()).toThrow('A failed');
    expect(seen).toEqual([]);
  });
});
