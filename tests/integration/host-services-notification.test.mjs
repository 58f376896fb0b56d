// Desktop notifications on a session bus of the test's own, answered by
// Debian's notification daemon; and what happens without a bus or a daemon.
import { describe, it, expect, afterAll } from 'vitest';
import { pressInDialog } from '../support/dialogs.mjs';
import { launchHost } from '../support/host.mjs';
import { startSessionBus } from '../support/session-bus.mjs';
import { eventually, sleep } from '../support/wait.mjs';

describe('desktop notifications', () => {
  const buses = [];
  afterAll(() => Promise.all(buses.map((bus) => bus.close())));

  it('shows a notification constructed by the page through the notification service', async () => {
    const bus = await startSessionBus();
    buses.push(bus);
    const host = await launchHost({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
    try {
      // The daemon may take a moment to own its name.
      await eventually(
        'the notification service',
        async () => (await host.service('notification', 'notification_show', { title: 'ready?' })).ok,
        {
          timeout: 10000,
        },
      );
      expect(
        await host.service('notification', 'notification_show', { title: '爬虫任务运行失败', body: '找不到该用户' }),
      ).toMatchObject({ ok: true, value: null });
      await eventually('the notice', () => bus.notifyCalls().includes('"找不到该用户"'), { timeout: 10000 });

      const page = await host.session.executeAsync(`
        const done = arguments[0];
        const warned = [];
        const seen = [];
        const warn = console.warn;
        // The program's own log lines are styled with %c; the bridge's warnings are not.
        console.warn = (...args) => { if (!String(args[0]).startsWith('%c')) warned.push(args.join(' ')); warn(...args); };
        // The page's own listener never sees the replies to the host script.
        document.addEventListener('vorlane:from-host', (e) => seen.push(JSON.parse(e.detail)));
        const n = new Notification('任务下载完成');
        n.onshow = () => setTimeout(() => done({
          permission: Notification.permission,
          title: n.title,
          warned,
          // The program's own calls have replies too; none of the host script's may show.
          seen: seen.filter((m) => m.type === 'reply' && String(m.id).startsWith('vorlane-page-')).length,
        }), 200);
        n.onerror = () => done({ error: true, warned });
      `);
      expect(page).toEqual({ permission: 'granted', title: '任务下载完成', warned: [], seen: 0 });
      await eventually('the notice', () => bus.notifyCalls().includes('"任务下载完成"'), { timeout: 10000 });
      // App name, then the title and an empty body.
      const call = bus.notifyCalls().slice(bus.notifyCalls().lastIndexOf('member=Notify'));
      expect(call).toMatch(/string "Vorlane"[\s\S]*string "任务下载完成"\s+string ""/);
    } finally {
      await host.dispose();
    }
  });

  it('rejects with a clear text on a bus without a notification daemon', async () => {
    const bus = await startSessionBus({ notificationDaemon: false });
    buses.push(bus);
    const host = await launchHost({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
    try {
      const reply = await host.service('notification', 'notification_show', { title: 'x' });
      expect(reply).toMatchObject({
        ok: false,
        error: 'cannot show the notification: no notification service is running on the session bus',
      });
      const page = await host.session.executeAsync(`
        const done = arguments[0];
        const n = new Notification('任务下载完成', { body: '' });
        n.addEventListener('error', () => done('error event'));
        n.onshow = () => done('shown');
      `);
      expect(page).toBe('error event');
    } finally {
      await host.dispose();
    }
  });

  it('rejects without a session bus and the rest keeps working', async () => {
    const host = await launchHost({ env: { DBUS_SESSION_BUS_ADDRESS: '', XDG_RUNTIME_DIR: '' } });
    try {
      const reply = await host.service('notification', 'notification_show', { title: 'x', body: 'y' });
      expect(reply).toMatchObject({ ok: false, error: 'cannot show the notification: there is no session bus' });
      expect(await host.service('os', 'os_type')).toMatchObject({ ok: true, value: 'Linux' });
      // GSettings is kept in memory: the file chooser saves its settings on
      // close without complaints about dconf.
      const shown = host.service('dialog', 'dialog_open', { defaultPath: host.home.home, title: 'no-bus chooser' });
      await pressInDialog('no-bus chooser', 'Escape');
      expect(await shown).toMatchObject({ ok: true, value: null });
      await sleep(500);
      expect(host.stderr()).not.toMatch(/dconf|GLib-GIO-CRITICAL/i);
    } finally {
      await host.dispose();
    }
  });
});
