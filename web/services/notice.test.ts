import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../testing/fake-host';
import { hostChannel } from './host-bridge';
import {
  connectNotices,
  connectToasts,
  nativeDialog,
  notice,
  noticeWithDesktop,
  passingNotice,
  toast,
  type NoticeApi,
  type NoticeConfig,
  type ToastApi,
} from './notice';

let host: FakeHost;
let shown: [string, NoticeConfig][];
const toasts: NoticeApi = {
  success: (config) => void shown.push(['success', config]),
  warning: (config) => void shown.push(['warning', config]),
  error: (config) => void shown.push(['error', config]),
};

beforeEach(() => {
  host = new FakeHost(hostChannel());
  shown = [];
});
afterEach(() => {
  host.stop();
  vi.restoreAllMocks();
});

describe('the notice bridge', () => {
  it('keeps the waiting notices until the interface connects and drops the passing ones, over one connection', () => {
    notice.warning({ message: '设置文件已损坏' });
    passingNotice.error({ message: '任务下载失败' });
    notice.error({ message: '无法保存设置', duration: 0 });
    const disconnect = connectNotices(toasts);
    expect(shown).toEqual([
      ['warning', { message: '设置文件已损坏' }],
      ['error', { message: '无法保存设置', duration: 0 }],
    ]);
    passingNotice.success({ message: '任务下载完成' });
    expect(shown.at(-1)).toEqual(['success', { message: '任务下载完成' }]);
    disconnect();
    passingNotice.warning({ message: 'Aria 已退出，正在重新启动' });
    notice.error({ message: '后来的' });
    expect(shown).toHaveLength(3);
    connectNotices(toasts)();
    expect(shown.at(-1)).toEqual(['error', { message: '后来的' }]);
  });

  it('leaves a newer connection alone when an older one disconnects', () => {
    const older = connectNotices({ success: () => {}, warning: () => {}, error: () => {} });
    const newer = connectNotices(toasts);
    older();
    passingNotice.error({ message: '任务下载失败' });
    expect(shown).toEqual([['error', { message: '任务下载失败' }]]);
    newer();
  });
});

describe('the toasts and the native dialogs', () => {
  it('keep toasts until the interface connects, apart from the notices', () => {
    const toasted: [string, string][] = [];
    const messages: ToastApi = {
      success: (text) => void toasted.push(['success', text]),
      error: (text) => void toasted.push(['error', text]),
      warning: (text) => void toasted.push(['warning', text]),
      info: (text) => void toasted.push(['info', text]),
    };
    toast.error('加载失败，请检查用户 ID 是否正确');
    const disconnectNotices = connectNotices(toasts);
    expect(toasted).toEqual([]);
    const disconnect = connectToasts(messages);
    toast.success('已添加到下载队列');
    passingNotice.warning({ message: 'Aria 已退出，正在重新启动' });
    disconnect();
    disconnectNotices();
    toast.info('后来的');
    expect(toasted).toEqual([
      ['error', '加载失败，请检查用户 ID 是否正确'],
      ['success', '已添加到下载队列'],
    ]);
    expect(shown).toEqual([['warning', { message: 'Aria 已退出，正在重新启动' }]]);
    connectToasts(messages)();
    expect(toasted.at(-1)).toEqual(['info', '后来的']);
  });

  it('ask the host for its dialogs with every option filled in', async () => {
    host.on('dialog_message', () => null);
    host.on('dialog_confirm', () => true);
    host.on('dialog_ask', () => false);
    await nativeDialog.message('文件不存在', { kind: 'error', title: '错误' });
    await nativeDialog.message('软件已是最新版本');
    expect(await nativeDialog.confirm('确认删除该任务？', { kind: 'warning', okLabel: '删除' })).toBe(true);
    expect(await nativeDialog.ask('软件有最新版本，是否前往下载？', { title: '更新提示' })).toBe(false);
    expect(host.calls.map(({ name, args }) => [name, args])).toEqual([
      ['dialog_message', { message: '文件不存在', kind: 'error', title: '错误' }],
      ['dialog_message', { message: '软件已是最新版本', kind: 'info', title: '' }],
      ['dialog_confirm', { message: '确认删除该任务？', title: '', kind: 'warning', okLabel: '删除', cancelLabel: '' }],
      ['dialog_ask', { message: '软件有最新版本，是否前往下载？', title: '更新提示', kind: 'info', okLabel: '', cancelLabel: '' }],
    ]);
  });
});

describe('noticeWithDesktop', () => {
  it.each<[string, NoticeConfig, { title: string; body?: string } | undefined, Record<string, string>]>([
    ['the toast words', { message: '任务下载完成' }, undefined, { title: '任务下载完成' }],
    [
      'the toast words with a description',
      { message: '任务下载失败', description: 'a.jpg\n404' },
      undefined,
      { title: '任务下载失败', body: 'a.jpg\n404' },
    ],
    [
      'words of its own',
      { message: '爬虫任务运行失败：找不到该用户' },
      { title: '爬虫任务运行失败', body: '找不到该用户' },
      { title: '爬虫任务运行失败', body: '找不到该用户' },
    ],
  ])('shows the toast and asks the desktop for %s', (_case, config, desktop, asked) => {
    const disconnect = connectNotices(toasts);
    noticeWithDesktop(passingNotice.error, config, desktop);
    disconnect();
    expect(shown).toEqual([['error', config]]);
    expect(host.callsOf('notification_show')).toEqual([asked]);
  });

  it('never fails when the desktop has no notification service', async () => {
    const failure = 'cannot show the notification: no notification service is running on the session bus';
    host.on('notification_show', () => {
      throw failure;
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const disconnect = connectNotices(toasts);
    noticeWithDesktop(passingNotice.warning, { message: 'Aria 已退出，正在重新启动' });
    disconnect();
    await host.settle();
    expect(shown).toEqual([['warning', { message: 'Aria 已退出，正在重新启动' }]]);
    expect(warn).toHaveBeenCalledWith('[notification]', failure);
  });
});
