// Desktop notifications on a session bus of the test's own, answered by
// Debian's notification daemon; and what happens without a bus or a daemon.
import { describe, it, expect, afterAll, beforeAll } from 'vitest';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pressInDialog } from '../support/dialogs.mjs';
import { launchHost } from '../support/host.mjs';
import { eventually, sleep } from '../support/wait.mjs';

const DAEMON = '/usr/lib/notification-daemon/notification-daemon';

function started(child, name) {
  const output = { text: '' };
  child.stdout?.on('data', (d) => (output.text += String(d)));
  child.stderr?.on('data', (d) => (output.text += String(d)));
  child.on('error', (e) => (output.text += `${name}: ${e.message}`));
  return output;
}

// A private session bus: no service files, so nothing is started on demand.
async function startBus(dir) {
  const config = join(dir, 'bus.conf');
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  const bus = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const output = started(bus, 'dbus-daemon');
  const address = await eventually(() => output.text.includes('\n') && output.text.split('\n')[0].trim());
  return { bus, address };
}

// Everything the monitor sees of Notify calls on the bus.
function monitorNotify(address) {
  const monitor = spawn('dbus-monitor', ['--address', address, "type='method_call',member='Notify'"], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return { monitor, output: started(monitor, 'dbus-monitor') };
}

describe('desktop notifications', () => {
  const children = [];
  let dir;
  beforeAll(() => {
    dir = mkdtempSync(join(tmpdir(), 'vorlane-bus-'));
  });
  afterAll(() => {
    for (const child of children) child.kill('SIGTERM');
    rmSync(dir, { recursive: true, force: true });
  });

  it('shows a notification constructed by the page through the notification service', async () => {
    const { bus, address } = await startBus(mkdtempSync(join(dir, 'with-daemon-')));
    children.push(bus);
    const env = { DBUS_SESSION_BUS_ADDRESS: address };
    const daemon = spawn(DAEMON, [], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    children.push(daemon);
    started(daemon, 'notification-daemon');
    const { monitor, output } = monitorNotify(address);
    children.push(monitor);
    await sleep(300);

    const host = await launchHost({ env });
    try {
      // The daemon may take a moment to own its name.
      await eventually(async () => (await host.service('notification', 'notification_show', { title: 'ready?' })).ok);
      expect(await host.service('notification', 'notification_show', { title: '爬虫任务运行失败', body: '找不到该用户' }))
        .toMatchObject({ ok: true, value: null });
      await eventually(() => output.text.includes('"找不到该用户"'));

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
      await eventually(() => output.text.includes('"任务下载完成"'));
      // App name, then the title and an empty body.
      const call = output.text.slice(output.text.lastIndexOf('member=Notify'));
      expect(call).toMatch(/string "Vorlane"[\s\S]*string "任务下载完成"\s+string ""/);
    } finally {
      await host.dispose();
    }
  });

  it('rejects with a clear text on a bus without a notification daemon', async () => {
    const { bus, address } = await startBus(mkdtempSync(join(dir, 'no-daemon-')));
    children.push(bus);
    const host = await launchHost({ env: { DBUS_SESSION_BUS_ADDRESS: address } });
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
