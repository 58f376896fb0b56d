// @vitest-environment happy-dom
import '../../testing/dom';
import { Kit } from '../../testing/Kit';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AccountInfo } from '../../x-api';

type Probe = { cookieString: string; resolve: (info: AccountInfo) => void; reject: (e: unknown) => void };
const probes: Probe[] = [];
vi.mock('../../x-api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../x-api')>()),
  fetchAccountInfo: (cookieString: string) =>
    new Promise<AccountInfo>((resolve, reject) => probes.push({ cookieString, resolve, reject })),
}));

const { appStateStore } = await import('../../services');
const { AccountPanel } = await import('./AccountPanel');

const renderPanel = () =>
  render(
    <Kit>
      <AccountPanel />
    </Kit>,
  );
const alice = { screenName: 'alice', avatar: 'https://pbs.invalid/alice.jpg' };

describe('AccountPanel', () => {
  beforeEach(() => {
    probes.length = 0;
    appStateStore.setState({ cookieString: '', searchHistory: ['bob'] });
  });
  afterEach(cleanup);

  it('signs in with the typed cookies, kept as typed, and probes once more after storing them', async () => {
    renderPanel();
    expect(screen.getByRole('alert').textContent).toBe('账号未登录');
    fireEvent.click(screen.getByRole('button', { name: '登录' }));
    fireEvent.change(await screen.findByPlaceholderText('名称为 auth_token 的值'), { target: { value: ' tok ' } });
    fireEvent.change(screen.getByPlaceholderText('名称为 ct0 的值'), { target: { value: 'csrf' } });
    fireEvent.click(screen.getByRole('button', { name: '确定' }));
    await waitFor(() => expect(probes).toHaveLength(1));
    expect(probes[0].cookieString).toBe('auth_token= tok ;ct0=csrf');
    expect(appStateStore.getState().cookieString).toBe('');
    await act(async () => probes[0].resolve(alice));
    expect(appStateStore.getState().cookieString).toBe('auth_token= tok ;ct0=csrf');
    await waitFor(() => expect(probes).toHaveLength(2));
    expect(probes[1].cookieString).toBe('auth_token= tok ;ct0=csrf');
    await act(async () => probes[1].resolve(alice));
    expect(screen.getByRole('alert').textContent).toBe('账号 alice 已登录');

    // Signing out clears only the cookie string.
    fireEvent.click(screen.getByRole('button', { name: /登出/ }));
    expect(appStateStore.getState().cookieString).toBe('');
    expect(appStateStore.getState().searchHistory).toEqual(['bob']);
    expect(screen.getByRole('button', { name: '登录' })).toBeTruthy();
  });

  it('keeps the dialog and stores nothing when the typed cookies fail, or a field is empty', async () => {
    renderPanel();
    fireEvent.click(screen.getByRole('button', { name: '登录' }));
    fireEvent.change(await screen.findByPlaceholderText('名称为 auth_token 的值'), { target: { value: 'tok' } });
    fireEvent.click(screen.getByRole('button', { name: '确定' }));
    expect(await screen.findByText('请输入ct0')).toBeTruthy();
    expect(probes).toHaveLength(0);
    fireEvent.change(screen.getByPlaceholderText('名称为 ct0 的值'), { target: { value: 'bad' } });
    fireEvent.click(screen.getByRole('button', { name: '确定' }));
    await waitFor(() => expect(probes).toHaveLength(1));
    await act(async () => probes[0].reject(new Error('Response error: status=403')));
    expect(await screen.findByText('无法登录，请检查 Cookie 或代理配置是否正确')).toBeTruthy();
    expect(appStateStore.getState().cookieString).toBe('');
    expect((screen.getByPlaceholderText('名称为 ct0 的值') as HTMLInputElement).value).toBe('bad');
  });

  it('fills the dialog from the stored cookies and drops a probe overtaken by a sign-out', async () => {
    appStateStore.setState({ cookieString: 'auth_token=stored;ct0=s0' });
    renderPanel();
    expect(screen.getByRole('button', { name: '加载中' })).toHaveProperty('disabled', true);
    act(() => appStateStore.getState().setCookieString(''));
    await act(async () => probes[0].resolve(alice));
    expect(screen.getByRole('alert').textContent).toBe('账号未登录');
    fireEvent.click(screen.getByRole('button', { name: '登录' }));
    expect(((await screen.findByPlaceholderText('名称为 auth_token 的值')) as HTMLInputElement).value).toBe('');

    cleanup();
    appStateStore.setState({ cookieString: 'auth_token=stored;ct0=s0' });
    renderPanel();
    await act(async () => probes[1].reject(new Error('offline')));
    expect(await screen.findByText('获取账号信息失败，请检查 Cookie 或代理配置是否正确')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '登录' }));
    expect(((await screen.findByPlaceholderText('名称为 auth_token 的值')) as HTMLInputElement).value).toBe('stored');
    expect((screen.getByPlaceholderText('名称为 ct0 的值') as HTMLInputElement).value).toBe('s0');
  });
});
