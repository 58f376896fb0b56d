// @vitest-environment happy-dom
import '../../testing/dom';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Kit } from '../../testing/Kit';
import { logged } from '../../testing/log-stand-in';
import { PageErrorBoundary } from './PageErrorBoundary';

let failure: unknown = null;
function Page() {
  if (failure !== null) throw failure;
  return <p>页面内容</p>;
}

describe('a page that fails to render', () => {
  afterEach(() => {
    cleanup();
    failure = null;
    vi.restoreAllMocks();
  });

  const show = (onHome?: () => void) =>
    render(
      <Kit>
        <nav>侧边栏</nav>
        <PageErrorBoundary onHome={onHome}>
          <Page />
        </PageErrorBoundary>
      </Kit>,
    );

  it.each([
    ['an error', new TypeError('name.trim is not a function'), 'name.trim is not a function'],
    ['a text', '坏了', '坏了'],
    ['a value without a message', { code: 7 }, '未知错误'],
  ])('shows its failure (%s) beside the rest of the window, and is drawn again on request', async (_case, thrown, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const errors = logged().error;
    failure = thrown;
    const view = show();
    const alert = view.getByRole('alert');
    expect(alert.textContent).toContain('页面出错了');
    expect(alert.textContent).toContain(text);
    expect(view.getByText('侧边栏')).toBeTruthy();
    expect(errors).toHaveBeenCalledWith('Page render failed', expect.objectContaining({ error: thrown }));
    // Without a way home (the home page itself), only the reload.
    expect(view.queryByText('返回主页')).toBeNull();

    failure = null;
    await act(async () => fireEvent.click(view.getByText('重新加载页面')));
    expect(view.getByText('页面内容')).toBeTruthy();
    expect(view.queryByRole('alert')).toBeNull();
  });

  it('offers the way home on the other pages', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    failure = new Error('boom');
    const onHome = vi.fn();
    const view = show(onHome);
    await act(async () => fireEvent.click(view.getByText('返回主页')));
    expect(onHome).toHaveBeenCalledOnce();
  });
});
