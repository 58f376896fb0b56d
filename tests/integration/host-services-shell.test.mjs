// Child programs through the real bridge: the shell scope, aria2c as the side
// program beside the executable, output events, killing and ending children.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchHost, processesWithMarker, testBinary } from '../support/host.mjs';
import { eventually, sleep } from '../support/wait.mjs';
import { freePort } from '../support/webdriver.mjs';

const READY = 'IPv4 RPC: listening on TCP port';
// Child programs get a little longer than the default.
const shortly = { timeout: 15000 };

// Records every message the host sends to the page, in arrival order.
async function recordMessages(host) {
  await host.session.execute(`
    window.__messages = [];
    document.addEventListener('vorlane:from-host', (event) => window.__messages.push(JSON.parse(event.detail)));
  `);
  return {
    all: () => host.session.execute('return window.__messages'),
    ofChild: (id) =>
      host.session.execute(
        `return window.__messages.filter((m) => m.type === 'event' && m.event === 'shell-child' && m.payload.childId === arguments[0]).map((m) => m.payload)`,
        [id],
      ),
  };
}

function exeOf(pid) {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return '';
  }
}

function argsOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0');
  } catch {
    return [];
  }
}

// The aria2c processes these tests start; the program starts one of its own at boot.
const aria2Pids = (marker) =>
  processesWithMarker(marker).filter((pid) => exeOf(pid).endsWith('/aria2c') && argsOf(pid).includes('--no-conf'));

async function aria2Args(dir) {
  const port = await freePort();
  return ['--enable-rpc', '--rpc-listen-port', String(port), '--rpc-secret', 'test-secret', '--no-conf', `--dir=${dir}`];
}

describe('child programs', () => {
  let host;
  let messages;
  let bin;
  beforeAll(async () => {
    // "explorer" is found on PATH; this one reports its arguments and writes
    // more than a pipe holds before it ends.
    bin = mkdtempSync(join(tmpdir(), 'vorlane-bin-'));
    writeFileSync(
      join(bin, 'explorer'),
      [
        '#!/bin/sh',
        'for a in "$@"; do echo "arg:$a"; done',
        'echo "to stderr" >&2',
        'i=1; while [ $i -le 3000 ]; do echo "line $i of the output, padded to be long enough"; i=$((i+1)); done',
        'printf "crlf\\r\\n"',
        'printf "last without newline"',
        'exit 3',
        '',
      ].join('\n'),
    );
    chmodSync(join(bin, 'explorer'), 0o755);
    host = await launchHost({ env: { PATH: `${bin}:${process.env.PATH}` } });
    messages = await recordMessages(host);
  });
  afterAll(async () => {
    await host?.dispose();
    rmSync(bin, { recursive: true, force: true });
  });

  it('starts aria2c beside the executable and reports its ready line as standard output', async () => {
    const dir = join(host.home.home, 'downloads');
    mkdirSync(dir);
    const reply = await host.service('shell', 'shell_execute', {
      program: 'binaries/aria2c',
      args: await aria2Args(dir),
      sideProgram: true,
    });
    expect(reply.ok).toBe(true);
    const id = reply.value.childId;
    expect(typeof id).toBe('number');
    const ready = await eventually(
      'the ready line',
      async () => (await messages.ofChild(id)).find((e) => e.kind === 'stdout' && e.line.includes(READY)),
      shortly,
    );
    expect(ready.line).toMatch(/IPv4 RPC: listening on TCP port \d+/);
    // Debian's aria2c, reached through the link beside the executable.
    const pids = aria2Pids(host.marker);
    expect(pids).toHaveLength(1);
    expect(exeOf(pids[0])).toBe(readlinkSync(join(testBinary, '..', 'aria2c')));

    // The reply came before the first event of the child.
    const all = await messages.all();
    const replyAt = all.findIndex((m) => m.type === 'reply' && m.value?.childId === id);
    const firstEvent = all.findIndex((m) => m.type === 'event' && m.payload.childId === id);
    expect(replyAt).toBeGreaterThanOrEqual(0);
    expect(replyAt).toBeLessThan(firstEvent);

    expect(await host.service('shell', 'shell_kill_child', { childId: id })).toMatchObject({ ok: true, value: null });
    const end = await eventually(
      'the termination',
      async () => (await messages.ofChild(id)).find((e) => e.kind === 'terminated'),
      shortly,
    );
    expect(end).toEqual({ childId: id, kind: 'terminated', code: null, signal: 9 });
    await eventually('aria2c gone', () => aria2Pids(host.marker).length === 0, shortly);
    const again = await host.service('shell', 'shell_kill_child', { childId: id });
    expect(again).toMatchObject({ ok: false, error: `no child process with id ${id}` });
  });

  it('runs "explorer" with its arguments unchecked and reads all output before the termination', async () => {
    const reply = await host.service('shell', 'shell_execute', {
      program: 'explorer',
      args: ['/select,', '/home/u/my', 'file.jpg'],
      sideProgram: false,
    });
    expect(reply.ok).toBe(true);
    const id = reply.value.childId;
    const events = await eventually(
      'the termination',
      async () => {
        const list = await messages.ofChild(id);
        return list.some((e) => e.kind === 'terminated') && list;
      },
      shortly,
    );
    const stdout = events.filter((e) => e.kind === 'stdout').map((e) => e.line);
    expect(stdout.slice(0, 3)).toEqual(['arg:/select,', 'arg:/home/u/my', 'arg:file.jpg']);
    const numbered = stdout.filter((l) => l.startsWith('line '));
    expect(numbered).toHaveLength(3000);
    expect(numbered.every((l, i) => l.startsWith(`line ${i + 1} `))).toBe(true);
    expect(stdout.slice(-2)).toEqual(['crlf', 'last without newline']);
    expect(events.filter((e) => e.kind === 'stderr').map((e) => e.line)).toEqual(['to stderr']);
    expect(events.at(-1)).toEqual({ childId: id, kind: 'terminated', code: 3, signal: null });
  });

  it('refuses every program outside the scope with its text', async () => {
    /** @type {any[][]} */
    const cases = [
      ['binaries/aria2c', false, 'program not allowed on the configured shell scope: binaries/aria2c'],
      ['explorer', true, 'side program not configured among the external binaries: explorer'],
      ['aria2c', true, 'side program not configured among the external binaries: aria2c'],
      ['sh', false, 'program not allowed on the configured shell scope: sh'],
      ['Explorer', false, 'program not allowed on the configured shell scope: Explorer'],
      ['/usr/bin/aria2c', false, 'program not allowed on the configured shell scope: /usr/bin/aria2c'],
    ];
    const before = processesWithMarker(host.marker).length;
    for (const [program, sideProgram, text] of cases) {
      const reply = await host.service('shell', 'shell_execute', { program, args: ['--version'], sideProgram });
      expect(reply, program).toMatchObject({ ok: false, error: text });
    }
    expect(processesWithMarker(host.marker).length).toBe(before);
  });

  it('accepts every text for opening but rejects a bad argument', async () => {
    const reply = await host.service('shell', 'shell_open', { path: 42 });
    expect(reply.ok).toBe(false);
    expect(reply.error).toMatch(/`path`.*shell_open/);
  });
});

describe('children and the host', () => {
  it('ends aria2c when the window closes, after giving it time to exit', async () => {
    const host = await launchHost();
    try {
      const reply = await host.service('shell', 'shell_execute', {
        program: 'binaries/aria2c',
        args: await aria2Args(host.home.home),
        sideProgram: true,
      });
      expect(reply.ok).toBe(true);
      await eventually('aria2c running', () => aria2Pids(host.marker).length === 1, shortly);
      await sleep(500);
      expect(await host.close()).toBe(0);
      await sleep(300);
      expect(processesWithMarker(host.marker)).toEqual([]);
    } finally {
      await host.dispose();
    }
  });

  it('takes aria2c along when the host itself is killed', async () => {
    const host = await launchHost();
    try {
      const messages = await recordMessages(host);
      const reply = await host.service('shell', 'shell_execute', {
        program: 'binaries/aria2c',
        args: await aria2Args(host.home.home),
        sideProgram: true,
      });
      const id = reply.value.childId;
      await eventually('the ready line', async () => (await messages.ofChild(id)).some((e) => e.line?.includes(READY)), shortly);
      const [child] = aria2Pids(host.marker);
      const hostPid = processesWithMarker(host.marker).find((pid) => exeOf(pid) === testBinary);
      expect(child).toBeGreaterThan(0);
      expect(hostPid).toBeGreaterThan(0);
      process.kill(hostPid, 'SIGKILL');
      await eventually('aria2c gone', () => aria2Pids(host.marker).length === 0, { timeout: 5000 });
    } finally {
      await host.dispose();
    }
  });

  it('refuses the side program when it is missing beside the executable', async () => {
    const lone = mkdtempSync(join(tmpdir(), 'vorlane-lone-'));
    const binary = join(lone, 'vorlane');
    copyFileSync(testBinary, binary);
    chmodSync(binary, 0o755);
    const host = await launchHost({ binary });
    try {
      const reply = await host.service('shell', 'shell_execute', {
        program: 'binaries/aria2c',
        args: ['--enable-rpc'],
        sideProgram: true,
      });
      expect(reply).toMatchObject({ ok: false, error: `cannot start ${lone}/aria2c: No such file or directory` });
      expect(aria2Pids(host.marker)).toEqual([]);
    } finally {
      await host.dispose();
      rmSync(lone, { recursive: true, force: true });
    }
  });
});
