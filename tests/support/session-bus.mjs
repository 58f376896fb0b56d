// A private session bus for tests (no service files, so nothing is started on
// demand), with Debian's notification daemon on it unless asked otherwise,
// and a monitor that records every Notify call.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const DAEMON = '/usr/lib/notification-daemon/notification-daemon';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function startSessionBus({ notificationDaemon = true } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'vorlane-bus-'));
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
  const children = [];
  const run = (cmd, args, env) => {
    const child = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    const out = { text: '' };
    child.stdout.on('data', (d) => (out.text += String(d)));
    child.stderr.on('data', (d) => (out.text += String(d)));
    child.on('error', (e) => (out.text += `${cmd}: ${e.message}`));
    children.push(child);
    return out;
  };
  const close = async () => {
    for (const child of children.reverse()) child.kill('SIGTERM');
    await sleep(100);
    rmSync(dir, { recursive: true, force: true });
  };

  const busOut = run('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1']);
  let address = '';
  for (let i = 0; i < 100 && !address; i++) {
    await sleep(50);
    if (busOut.text.includes('\n')) address = busOut.text.split('\n')[0].trim();
  }
  if (!address) {
    await close();
    throw new Error(`no session bus: ${busOut.text}`);
  }
  if (notificationDaemon) run(DAEMON, [], { DBUS_SESSION_BUS_ADDRESS: address });
  const monitor = run('dbus-monitor', ['--address', address, "type='method_call',member='Notify'"]);
  await sleep(300);
  return {
    address,
    /** What the monitor has printed of the Notify calls so far. */
    notifyCalls: () => monitor.text,
    /** The (title, body) of every desktop notification shown so far. */
    shown() {
      const calls = monitor.text.split('member=Notify').slice(1);
      return calls.map((call) => {
        const strings = [...call.matchAll(/^\s*string "((?:[^"\\]|\\.)*)"/gm)].map((m) => m[1]);
        // app name, icon, title, body
        return { title: strings[2], body: strings[3] };
      });
    },
    close,
  };
}
