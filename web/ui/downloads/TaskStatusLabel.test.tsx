// @vitest-environment happy-dom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { TaskStatus, type DownloadTask } from '../../download';
import { TaskStatusLabel } from './TaskStatusLabel';

describe('TaskStatusLabel', () => {
  afterEach(cleanup);

  it.each([
    [TaskStatus.Waiting, '🟡', 'font-emoji', '🟡等待中'],
    [TaskStatus.Active, '▶', 'font-symbol', '▶︎下载中'],
    [TaskStatus.Error, '❌', 'font-emoji', '❌️下载错误：断网了'],
    [TaskStatus.Paused, '⏸', 'font-symbol', '⏸︎已暂停'],
    [TaskStatus.Complete, '✅', 'font-symbol', '✅︎已完成'],
  ])('%s: the symbol alone in the span of its font, the text unchanged', (status, base, font, text) => {
    const { container } = render(<TaskStatusLabel task={{ status, error: '断网了' } as DownloadTask} />);
    const label = container.firstElementChild!;
    expect(label.textContent).toBe(text);
    expect(label.getAttribute('title')).toBe(text);
    const span = label.querySelector('span')!;
    expect(span.className).toBe(font);
    // The variation selector stays out of the span.
    expect(span.textContent).toBe(base);
  });
});
