import {
  chmodSync,
  chownSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createServer as createHttpServer } from 'node:http';
import { createServer, type AddressInfo, type Server } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Worker } from 'node:worker_threads';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { Aria2CallError, Aria2Client, Aria2LostError } from './aria2-client';
import { startFileServer, type FileServer } from '../testing/file-server';
import { logLines, messages } from '../testing/log-recorder';
import { startTestHost, type TestHost } from '../testing/test-host';
import { eventually } from '../../tests/support/wait.mjs';

let home: string;
let host: TestHost;
let files: FileServer;

beforeAll(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'vorlane-aria2-client-'));
  host = startTestHost({ home });
  files = await startFileServer();
});

afterEach(async () => {
  window.dispatchEvent(new Event('beforeunload'));
  await host.killChildren();
  host.setSideProgram(null);
});

afterAll(async () => {
  await host.close();
  await files.close();
  rmSync(home, { recursive: true, force: true });
});

/** The pid of the one child that runs. */
function onlyChild(): number {
  const pids = host.childPids();
  if (pids.length !== 1) throw new Error(`expected one child, found ${pids.length}`);
  return pids[0];
}

/** A ready client whose sent frames are recorded. */
async function readyClient() {
  const client = new Aria2Client();
  await client.bootstrap();
  const send = vi.spyOn(client.socket!, 'send');
  const frames = () => send.mock.calls.map(([data]) => JSON.parse(String(data)));
  return { client, frames, secret: secretOf(client) };
}

/** A download's status once it is neither active nor waiting. */
const downloadEnd = (client: Aria2Client, gid: string) =>
  eventually(
    'the download to end',
    async () => {
      const status = await client.tellStatus(gid);
      return status.status !== 'active' && status.status !== 'waiting' && status;
    },
    { timeout: 15000, interval: 20 },
  );
const secretOf = (client: Aria2Client) => client.rpcToken.slice('token:'.length);
const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
// The folders of the options file, in the order they are tried (the test host keeps them all in the HOME).
const appData = () => path.join(home, '.config/vorlane');
const runtimeFolder = () => path.join(home, 'run/vorlane');
const tempFolder = () => path.join(home, `tmp/vorlane-${process.geteuid!()}`);
const optionsFolders = () => [runtimeFolder(), appData(), tempFolder()];
const optionsFileName = /^aria2-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.conf$/;
const optionsFiles = () =>
  optionsFolders().flatMap((folder) =>
    existsSync(folder) && statSync(folder).isDirectory() ? readdirSync(folder).filter((name) => name.endsWith('.conf')) : [],
  );

function holdPort(host?: string): Promise<Server> {
  const server = createServer();
  return new Promise((resolve) => server.listen(6801, host, () => resolve(server)));
}

describe('bootstrap', () => {
  it('starts aria2c with a fresh secret, waits for its listening line and connects', async () => {
    const first = new Aria2Client();
    const before = logLines.length;
    await first.bootstrap();
    expect(first.ready).toBe(true);
    const { program, args, options } = host.spawned.at(-1)!;
    expect(program).toBe('binaries/aria2c');
    expect(args).toEqual([
      '--enable-rpc',
      '--conf-path',
      expect.stringMatching(new RegExp(`^${runtimeFolder()}/aria2-[0-9a-f-]{36}\\.conf$`)),
      '--rpc-listen-port',
      '6801',
      '--follow-torrent=false',
      '--follow-metalink=false',
    ]);
    // The secret is in the options file alone, which only the user can read, and which is gone once aria2c listens.
    expect(secretOf(first)).toMatch(uuid);
    expect(options).toEqual({ text: `rpc-secret=${secretOf(first)}\n`, mode: 0o600, folderMode: 0o700 });
    expect(optionsFiles()).toEqual([]);
    expect(
      logLines
        .slice(before)
        .filter((l) => l.category === 'ARIA')
        .map((l) => l.message),
    ).toEqual([
      'Spawn with args:',
      'Wait for listening...',
      'Child process launched',
      'Connecting websocket...',
      'Websocket connected',
    ]);
    await expect(first.bootstrap()).rejects.toThrow('Aria2 is already ready');

    window.dispatchEvent(new Event('beforeunload'));
    await eventually('aria2c to end', () => host.terminated.length > 0, { timeout: 15000, interval: 20 });
    expect(messages('ARIA')).toContain('Window before unload');

    // The next start's file holds its own secret, under a name that the removal at start knows.
    const second = new Aria2Client();
    await second.bootstrap();
    const next = host.spawned.at(-1)!;
    expect(next.options).toEqual({ text: `rpc-secret=${secretOf(second)}\n`, mode: 0o600, folderMode: 0o700 });
    expect(path.dirname(next.args[2])).toBe(runtimeFolder());
    expect(path.basename(next.args[2])).toMatch(optionsFileName);
    expect(next.args[2]).not.toContain(secretOf(second));
  });

  it('fails with the first standard-error line that comes before readiness', async () => {
    host.setSideProgram(['sh', '-c', 'echo starting; echo "cannot start: bad option" >&2; sleep 30', 'sh']);
    const client = new Aria2Client();
    await expect(client.bootstrap()).rejects.toThrow(/^cannot start: bad option$/);
    expect(client.ready).toBe(false);
    await expect(client.invoke('aria2.getVersion')).rejects.toThrow('Aria2 is not ready yet');
  });

  it('fails with the exit code and the last line when aria2c ends before listening (port taken)', async () => {
    const holder = await holdPort();
    try {
      const client = new Aria2Client();
      await expect(client.bootstrap()).rejects.toThrow(
        /^aria2c exited with code 1 before listening: Exception: \[DownloadEngineFactory\.cc:\d+\] errorCode=1 Failed to setup RPC server\.$/,
      );
    } finally {
      holder.close();
    }
  });

  it('fails when aria2c cannot listen on IPv4 but goes on running on IPv6', async () => {
    const holder = await holdPort('127.0.0.1');
    try {
      await expect(new Aria2Client().bootstrap()).rejects.toThrow(
        /^aria2c cannot listen on 127\.0\.0\.1: .*IPv4 RPC: failed to bind TCP port 6801$/,
      );
    } finally {
      holder.close();
    }
  });

  it('fails with "Failed to connect websocket" when nothing answers on the port', async () => {
    host.setSideProgram(['sh', '-c', 'echo "[NOTICE] IPv4 RPC: listening on TCP port 6801"; sleep 30', 'sh']);
    await expect(new Aria2Client().bootstrap()).rejects.toThrow(/^Failed to connect websocket$/);
    expect(messages('ARIA', 'ERROR')).toContain('Failed to connect websocket');
  });

  it('logs later standard-error lines and nothing else', async () => {
    host.setSideProgram(['sh', '-c', 'aria2c "$@" & sleep 1; echo "late trouble" >&2; wait', 'sh']);
    const { client } = await readyClient();
    const line = await eventually('the stderr line', () => logLines.find((l) => l.message === 'Stderr'), {
      timeout: 15000,
      interval: 20,
    });
    expect(line).toMatchObject({ level: 'ERROR', category: 'ARIA', args: ['late trouble'] });
    expect(client.ready).toBe(true);
  });
});

// Reads, over and over until told to stop, the command line and the
// environment of every process whose command line names aria2c (the stand-in
// shells included), and keeps each distinct text. It runs on a thread of its
// own, so the reads go on while the test waits for the client.
const watcherSource = `
const { workerData, parentPort } = require('node:worker_threads');
const { readdirSync, readFileSync } = require('node:fs');
const stop = new Int32Array(workerData.stop);
const seen = new Map();
const read = (file) => { try { return readFileSync(file, 'latin1'); } catch { return ''; } };
// Processes that ran before the watch and were no aria2c are read once, so
// that a scan is quick enough to catch a new process's first moments.
const before = new Set();
let scans = 0;
while (Atomics.load(stop, 0) === 0) {
  for (const pid of readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(pid) || before.has(pid)) continue;
    const cmdline = read('/proc/' + pid + '/cmdline');
    if (!cmdline.includes('aria2c')) {
      if (scans === 0) before.add(pid);
      continue;
    }
    // The pid as this test's own pid namespace numbers it (the last one of NSpid).
    const nspid = /^NSpid:(.*)$/m.exec(read('/proc/' + pid + '/status'));
    const own = nspid ? Number(nspid[1].trim().split(/\\s+/).at(-1)) : Number(pid);
    for (const [what, text] of [['cmdline', cmdline], ['environ', read('/proc/' + pid + '/environ')]]) {
      seen.set(own + ' ' + what + ' ' + text, { pid: own, what, text });
    }
  }
  if (++scans === 1) parentPort.postMessage('watching');
}
parentPort.postMessage({ scans, seen: [...seen.values()] });
`;

type Seen = { pid: number; what: 'cmdline' | 'environ'; text: string };

async function watchAria2cProcesses() {
  const stop = new SharedArrayBuffer(4);
  const worker = new Worker(watcherSource, { eval: true, workerData: { stop } });
  await new Promise((resolve) => worker.once('message', resolve));
  return async (): Promise<{ scans: number; seen: Seen[] }> => {
    const result = new Promise<{ scans: number; seen: Seen[] }>((resolve) => worker.once('message', resolve));
    Atomics.store(new Int32Array(stop), 0, 1);
    const outcome = await result;
    await worker.terminate();
    return outcome;
  };
}

/** aria2c's answer to one call over HTTP with the token given. */
async function callWithToken(token: string) {
  const params = [token];
  const response = await fetch('http://127.0.0.1:6801/jsonrpc', {
    method: 'POST',
    body: JSON.stringify({ jsonrpc: '2.0', id: 'direct', method: 'aria2.getVersion', params }),
  });
  return (await response.json()) as { result?: { version: string }; error?: { message: string } };
}

describe('the secret', () => {
  const starts: { name: string; start: () => Promise<{ client: Aria2Client; secrets: () => string[] }> }[] = [
    {
      name: 'the first start',
      start: async () => {
        const client = new Aria2Client();
        await client.bootstrap();
        return { client, secrets: () => [secretOf(client)] };
      },
    },
    {
      name: 'the start after aria2c died',
      start: async () => {
        const { client, secret } = await readyClient();
        process.kill(onlyChild(), 'SIGKILL');
        await eventually('the exit', () => !client.ready, { timeout: 15000, interval: 20 });
        await client.whenReady();
        return { client, secrets: () => [secret, secretOf(client)] };
      },
    },
  ];

  it.each(starts)('is in no command line or environment of aria2c, from before $name until it listens', async ({ start }) => {
    const stopWatching = await watchAria2cProcesses();
    const { client, secrets } = await start();
    const { scans, seen } = await stopWatching();
    const pid = onlyChild();
    expect(scans).toBeGreaterThan(1);
    expect(seen.filter((entry) => entry.pid === pid).map((entry) => entry.what)).toEqual(
      expect.arrayContaining(['cmdline', 'environ']),
    );
    for (const secret of secrets()) {
      expect(secret).toMatch(uuid);
      expect(seen.filter((entry) => entry.text.includes(secret))).toEqual([]);
    }
    expect(optionsFiles()).toEqual([]);

    // aria2c holds the secret all the same: the client's calls work, others are refused.
    expect((await client.invoke<{ version: string }>('aria2.getVersion')).version).toMatch(/^1\./);
    expect((await callWithToken(client.rpcToken)).result?.version).toMatch(/^1\./);
    // (aria2c answers a wrong token only after a pause.)
    expect((await callWithToken(`token:${crypto.randomUUID()}`)).error?.message).toBe('Unauthorized');
  });

  it('leaves no options file behind when the start fails', async () => {
    const failures: { name: string; fail: () => Promise<unknown> }[] = [
      {
        name: 'a standard-error line first',
        fail: async () => host.setSideProgram(['sh', '-c', 'echo "cannot start" >&2; sleep 30', 'sh']),
      },
      { name: 'an end before listening', fail: async () => host.setSideProgram(['sh', '-c', 'exit 3', 'sh']) },
      {
        name: 'a host that cannot start it',
        fail: async () =>
          host.override('shell_execute', () => {
            throw 'cannot start the program';
          }),
      },
    ];
    for (const { name, fail } of failures) {
      await fail();
      try {
        await expect(new Aria2Client().bootstrap(), name).rejects.toThrow();
        const written = host.calls.filter((call) => call.service === 'fs_write_file').at(-1)!.args;
        expect(written, name).toMatchObject({ createNew: true, private: true });
        expect(existsSync(written.path as string), name).toBe(false);
        expect(optionsFiles(), name).toEqual([]);
      } finally {
        host.override('shell_execute', null);
        host.setSideProgram(null);
      }
    }
  });
});

describe('the options file', () => {
  const noRuntimeFolder = () =>
    host.override('path_resolve_dir', (args, normal) => {
      if (args.kind === 'appRuntime') throw 'no runtime folder: XDG_RUNTIME_DIR is not set';
      return normal(args);
    });
  // What a full disk does to a new file there (the host removes what it could not finish).
  const fullAppData = () =>
    host.override('fs_write_file', (args, normal) => {
      if (String(args.path).startsWith(`${appData()}/`)) throw `cannot create the file ${args.path}: No space left on device`;
      return normal(args);
    });
  const asRoot = process.geteuid!() === 0;
  const giveAway = (folder: string) => {
    mkdirSync(folder, { recursive: true });
    chownSync(folder, 4321, 4321);
  };
  const reset = () => {
    host.override('path_resolve_dir', null);
    host.override('fs_write_file', null);
    for (const folder of [...optionsFolders(), path.join(home, 'elsewhere')]) rmSync(folder, { recursive: true, force: true });
    chmodSync(path.join(home, 'tmp'), 0o755);
    mkdirSync(path.dirname(runtimeFolder()), { recursive: true, mode: 0o700 });
  };

  const placements: { name: string; setUp: () => void; folder: () => string; after?: () => void }[] = [
    { name: 'the runtime folder', setUp: () => {}, folder: runtimeFolder },
    { name: 'no runtime folder: the application-data folder', setUp: noRuntimeFolder, folder: appData },
    {
      name: 'a runtime folder that is not there (and is not made): the application-data folder',
      setUp: () => rmSync(path.dirname(runtimeFolder()), { recursive: true }),
      folder: appData,
      after: () => expect(existsSync(path.dirname(runtimeFolder()))).toBe(false),
    },
    {
      name: 'a runtime folder that takes no folder: the application-data folder',
      setUp: () => {
        mkdirSync(path.dirname(runtimeFolder()), { recursive: true });
        writeFileSync(runtimeFolder(), '');
      },
      folder: appData,
    },
    {
      name: 'no runtime folder and a full application-data disk: the temporary folder',
      setUp: () => (noRuntimeFolder(), fullAppData()),
      folder: tempFolder,
    },
    ...(asRoot
      ? [
          {
            name: "no runtime folder and another user's application-data folder: the temporary folder",
            setUp: () => (noRuntimeFolder(), giveAway(appData())),
            folder: tempFolder,
          },
        ]
      : []),
  ];

  it.each(placements)('goes in the first folder that takes it: $name', async ({ setUp, folder, after }) => {
    mkdirSync(path.join(home, 'tmp'), { recursive: true });
    try {
      setUp();
      const client = new Aria2Client();
      await client.bootstrap();
      const { args, options } = host.spawned.at(-1)!;
      expect(path.dirname(args[2])).toBe(folder());
      expect(options).toEqual({ text: `rpc-secret=${secretOf(client)}\n`, mode: 0o600, folderMode: 0o700 });
      expect((await client.invoke<{ version: string }>('aria2.getVersion')).version).toMatch(/^1\./);
      expect(optionsFiles()).toEqual([]);
      after?.();
    } finally {
      reset();
    }
  });

  it.each([
    {
      name: 'a link where others may write',
      refusal: ': a link in a folder that others may write to',
      setUp: () => {
        mkdirSync(path.join(home, 'elsewhere'), { recursive: true });
        chmodSync(path.join(home, 'tmp'), 0o1777);
        symlinkSync(path.join(home, 'elsewhere'), tempFolder());
      },
    },
    ...(asRoot
      ? [{ name: "another user's folder", refusal: ': Operation not permitted', setUp: () => giveAway(tempFolder()) }]
      : []),
  ])('is never written in a temporary folder that is $name', async ({ setUp, refusal }) => {
    mkdirSync(path.join(home, 'tmp'), { recursive: true });
    try {
      noRuntimeFolder();
      fullAppData();
      setUp();
      const spawns = host.spawned.length;
      await expect(new Aria2Client().bootstrap()).rejects.toThrow(`${tempFolder()}${refusal}`);
      expect(host.spawned).toHaveLength(spawns);
      expect(readdirSync(tempFolder())).toEqual([]);
      expect(messages('ARIA', 'WARN').filter((m) => m === 'Cannot write the options file in').length).toBeGreaterThanOrEqual(3);
    } finally {
      reset();
    }
  });

  it('removes at start the options files that ended runs left in each of its folders, and nothing else', async () => {
    const kept = [
      'aria2.conf',
      'aria2-1.conf',
      `aria2-${crypto.randomUUID()}.conf.bak`,
      `x-aria2-${crypto.randomUUID()}.conf`,
      'settings.json',
    ];
    const left = optionsFolders().map((folder) => {
      mkdirSync(folder, { recursive: true, mode: 0o700 });
      const file = path.join(folder, `aria2-${crypto.randomUUID()}.conf`);
      writeFileSync(file, `rpc-secret=${crypto.randomUUID()}\n`, { mode: 0o600 });
      for (const name of kept) writeFileSync(path.join(folder, name), '');
      return file;
    });
    try {
      await new Aria2Client().bootstrap();
      for (const file of left) expect(existsSync(file), file).toBe(false);
      for (const folder of optionsFolders()) expect(readdirSync(folder).sort(), folder).toEqual([...kept].sort());
    } finally {
      for (const folder of optionsFolders()) rmSync(folder, { recursive: true, force: true });
    }
  });
});

describe('calls', () => {
  it('numbers requests from "0", puts the token first and matches replies by id', async () => {
    const { client, frames, secret } = await readyClient();
    const [version, paused] = await Promise.all([
      client.invoke<{ version: string }>('aria2.getVersion'),
      client.invoke('aria2.pauseAll'),
    ]);
    expect(version.version).toMatch(/^1\./);
    expect(paused).toBe('OK');
    expect(frames()).toEqual([
      { jsonrpc: '2.0', id: '0', method: 'aria2.getVersion', params: [`token:${secret}`] },
      { jsonrpc: '2.0', id: '1', method: 'aria2.pauseAll', params: [`token:${secret}`] },
    ]);
    expect(Object.keys(frames()[0])).toEqual(['jsonrpc', 'id', 'method', 'params']);
    expect(messages('ARIA')).toEqual(expect.arrayContaining(['Call aria2.getVersion id=0', 'Return aria2.getVersion id=0']));
  });

  it('sends a batch with the token in every call and none on the batch; tellStatus of a list gives a map', async () => {
    const { client, frames, secret } = await readyClient();
    const dir = path.join(home, 'batch');
    const gids = await Promise.all(
      ['a.bin', 'b.bin'].map((name) =>
        client.invoke<string>('aria2.addUri', [`${files.origin}/files/${name}`], { dir, out: name }),
      ),
    );
    const statuses = await client.tellStatus(gids);
    const batch = frames().at(-1);
    expect(batch).toEqual({
      jsonrpc: '2.0',
      id: '2',
      method: 'system.multicall',
      params: [gids.map((gid) => ({ methodName: 'aria2.tellStatus', params: [`token:${secret}`, gid] }))],
    });
    expect([...statuses.keys()]).toEqual(gids);
    expect(statuses.get(gids[1])).toMatchObject({ gid: gids[1], dir, files: [{ path: path.join(dir, 'b.bin') }] });
    const single = await client.tellStatus(gids[0]);
    expect(single.gid).toBe(gids[0]);
  });

  it("fails a refused call with aria2's message, and a refused batch entry comes back as it is", async () => {
    const { client, secret } = await readyClient();
    await expect(client.invoke('aria2.tellStatus', 'ffffffffffffffff')).rejects.toThrow(
      /^Aria2 调用 aria2.tellStatus 失败：GID ffffffffffffffff is not found$/,
    );
    const line = logLines.filter((l) => l.message === 'Return aria2.tellStatus id=0 error=').at(-1)!;
    expect(line.args).toEqual([
      expect.objectContaining({ message: 'GID ffffffffffffffff is not found' }),
      'params=',
      [`token:${secret}`, 'ffffffffffffffff'],
    ]);
    const result = await client.batchInvoke([{ methodName: 'aria2.tellStatus', params: ['ffffffffffffffff'] }]);
    expect(result).toEqual([{ code: 1, message: 'GID ffffffffffffffff is not found' }]);
    expect((await client.tellStatus(['ffffffffffffffff'])).size).toBe(0);
    // What code decides on is in fields, not only in the text.
    const refusal = await client.invoke('aria2.tellStatus', 'ffffffffffffffff').catch((error: unknown) => error);
    expect(refusal).toBeInstanceOf(Aria2CallError);
    expect(refusal).not.toBeInstanceOf(Aria2LostError);
    expect(refusal).toMatchObject({ method: 'aria2.tellStatus', code: 1, aria2Message: 'GID ffffffffffffffff is not found' });
  });

  it('fails every call before readiness without sending anything', async () => {
    const client = new Aria2Client();
    await expect(client.invoke('aria2.getVersion')).rejects.toThrow('Aria2 is not ready yet');
    await expect(client.batchInvoke([])).rejects.toThrow('Aria2 is not ready yet');
    expect(() => client.ensureReady()).toThrow('Aria2 is not ready yet');
    expect(client.nextRequestId).toBe(0);
  });

  it('warns about a reply whose id has no pending call', async () => {
    const { client, secret } = await readyClient();
    await client.invoke('aria2.getVersion');
    client.socket!.send(JSON.stringify({ jsonrpc: '2.0', id: '999', method: 'aria2.getVersion', params: [`token:${secret}`] }));
    await eventually('the warning', () => messages('ARIA', 'WARN').includes('Callback 999 is not exists'), {
      timeout: 15000,
      interval: 20,
    });
    // The same reply once more: its call was already answered.
    client.handleMessage(new MessageEvent('message', { data: JSON.stringify({ id: '0', jsonrpc: '2.0', result: {} }) }));
    expect(messages('ARIA', 'WARN')).toContain('Callback 0 is not exists');
  });

  it('updateProxy sends the whole global options with the latest "all-proxy"', async () => {
    const { client, frames, secret } = await readyClient();
    await client.updateProxy('http://user:pw@127.0.0.1:9');
    await client.updateProxy('');
    expect(frames().map((f) => f.params)).toEqual([
      [`token:${secret}`, { 'all-proxy': 'http://user:pw@127.0.0.1:9' }],
      [`token:${secret}`, { 'all-proxy': '' }],
    ]);
    expect(client.globalOptions).toEqual({ 'all-proxy': '' });
    expect(await client.invoke<Record<string, string>>('aria2.getGlobalOption')).toHaveProperty('all-proxy', '');
  });
});

// aria2c resolves a name only for the address families of an interface
// other than loopback; the suite's network namespace gets one on lo for the
// test, which the test alone may do where lo is the namespace's only link.
const onlyLoopback = () => execFileSync('ip', ['-o', 'link', 'show'], { encoding: 'utf8' }).trim().split('\n').length === 1;
const resolverAddress = '10.254.254.254/32';

describe.skipIf(!onlyLoopback())('the proxy', () => {
  beforeAll(() => execFileSync('ip', ['addr', 'add', resolverAddress, 'dev', 'lo']));
  afterAll(() => execFileSync('ip', ['addr', 'del', resolverAddress, 'dev', 'lo']));

  it('reaches aria2c in ASCII: a proxy on an international host name is used', async () => {
    // The proxy's name resolves, as its ASCII form alone, through a hosts file
    // bound over /etc/hosts in aria2c's own mount namespace.
    const hosts = path.join(home, 'proxy-hosts');
    writeFileSync(hosts, '127.0.0.1 localhost\n127.0.0.1 xn--bcher-kva.test\n');
    host.setSideProgram([
      'unshare',
      '--mount',
      '--propagation',
      'private',
      'sh',
      '-c',
      'mount --bind "$0" /etc/hosts && exec /usr/bin/aria2c "$@"',
      hosts,
    ]);
    const asked: string[] = [];
    const proxy = createHttpServer((req, res) => {
      asked.push(req.url!);
      res.end('through the proxy');
    });
    await new Promise<void>((resolve) => proxy.listen(0, '127.0.0.1', resolve));
    try {
      const { client, frames, secret } = await readyClient();
      const port = (proxy.address() as AddressInfo).port;
      await client.updateProxy(`http://user:pw@bücher.test:${port}`);
      expect(frames().at(-1).params).toEqual([`token:${secret}`, { 'all-proxy': `http://user:pw@xn--bcher-kva.test:${port}` }]);
      // As the user wrote it, in the client's own line.
      expect(logLines.filter((l) => l.message === 'Update proxy url:').at(-1)!.args).toEqual([
        `http://user:pw@bücher.test:${port}`,
      ]);

      const dir = path.join(home, 'proxied');
      const gid = await client.invoke<string>('aria2.addUri', ['http://media.invalid/photo.jpg'], { dir, out: 'photo.jpg' });
      const done = await downloadEnd(client, gid);
      expect(done).toMatchObject({ status: 'complete' });
      expect(asked).toEqual(['http://media.invalid/photo.jpg']);
      expect(readFileSync(path.join(dir, 'photo.jpg'), 'utf8')).toBe('through the proxy');
    } finally {
      proxy.close();
    }
  });
});

describe('when aria2c ends', () => {
  it('fails the calls under way, tells of the exit, starts aria2c again and sends later calls to it', async () => {
    const { client, secret } = await readyClient();
    const seen: string[] = [];
    client.onExit.listen(() => seen.push('exit'));
    client.onRestart.listen(() => seen.push('restart'));
    await client.updateProxy('http://127.0.0.1:9');
    const proxy = (await client.invoke<Record<string, string>>('aria2.getGlobalOption'))['all-proxy'];
    expect(proxy).toMatch(/^http:\/\/127\.0\.0\.1:9/);
    const spawns = host.spawned.length;
    const pid = onlyChild();
    // Stopped, aria2c cannot answer: the call is under way when it dies.
    process.kill(pid, 'SIGSTOP');
    const underWay = client.invoke('aria2.getVersion');
    await new Promise((resolve) => setTimeout(resolve, 100));
    process.kill(pid, 'SIGKILL');
    const failure = (await underWay.catch((error: unknown) => error)) as Error;
    expect(failure).toBeInstanceOf(Aria2LostError);
    expect(failure.message).toBe('Aria2 调用 aria2.getVersion 失败：Aria 已退出');
    expect(failure).toMatchObject({ method: 'aria2.getVersion', code: undefined, aria2Message: 'Aria 已退出' });
    expect(seen).toEqual(['exit']);
    expect(client.ready).toBe(false);

    // A call made meanwhile waits for the new aria2c.
    const version = await client.invoke<{ version: string }>('aria2.getVersion');
    expect(version.version).toMatch(/^1\./);
    expect(seen).toEqual(['exit', 'restart']);
    expect(client.ready).toBe(true);
    expect(host.spawned).toHaveLength(spawns + 1);
    const { program, args, options } = host.spawned.at(-1)!;
    expect(program).toBe('binaries/aria2c');
    expect(secretOf(client)).not.toBe(secret);
    expect(options).toEqual({ text: `rpc-secret=${secretOf(client)}\n`, mode: 0o600, folderMode: 0o700 });
    // The same start, but for the new secret's file, in the same folder under a name the removal at start knows.
    const before = host.spawned[spawns - 1].args;
    expect(path.dirname(args[2])).toBe(path.dirname(before[2]));
    expect(path.basename(args[2])).toMatch(optionsFileName);
    expect(args).toEqual(before.map((arg, i) => (i === 2 ? args[2] : arg)));
    expect(host.childPids()).toEqual([onlyChild()]);
    expect(onlyChild()).not.toBe(pid);
    // The new one has the options of the old one.
    await eventually(
      'the proxy',
      async () => (await client.invoke<Record<string, string>>('aria2.getGlobalOption'))['all-proxy'] === proxy,
      { timeout: 15000, interval: 20 },
    );
    expect(messages('ARIA', 'ERROR')).toContain('Aria2 exited:');
  });

  it('fails the waiting calls and every later one when aria2c cannot be started again', async () => {
    const { client } = await readyClient();
    const failures: Error[] = [];
    client.onRestartFailed.listen((error) => failures.push(error));
    host.setSideProgram(['sh', '-c', 'echo "cannot start again" >&2; sleep 30', 'sh']);
    process.kill(onlyChild(), 'SIGKILL');
    await eventually('the exit', () => !client.ready, { timeout: 15000, interval: 20 });
    await expect(client.invoke('aria2.getVersion')).rejects.toThrow(/^启动 Aria 失败 $/);
    expect(failures.map((error) => error.message)).toEqual(['启动 Aria 失败 ']);
    await expect(client.whenReady()).rejects.toThrow('启动 Aria 失败 ');
    await expect(client.batchInvoke([])).rejects.toThrow('启动 Aria 失败 ');
    const cause = logLines.filter((l) => l.message === 'Failed to restart aria2').at(-1)!;
    expect(String(cause.args[0])).toContain('cannot start again');
  });

  it('does not start aria2c again when the page unloads', async () => {
    const { client } = await readyClient();
    const exits: unknown[] = [];
    client.onExit.listen(() => exits.push(1));
    const spawns = host.spawned.length;
    window.dispatchEvent(new Event('beforeunload'));
    await eventually('aria2c to end', () => host.childPids().length === 0, { timeout: 15000, interval: 20 });
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(exits).toEqual([]);
    expect(host.spawned).toHaveLength(spawns);
  });
});

describe('what aria2c downloads', () => {
  it('saves a .torrent as a file and starts no BitTorrent download from it', async () => {
    const { client } = await readyClient();
    const dir = path.join(home, 'torrent');
    const gid = await client.invoke<string>('aria2.addUri', [`${files.origin}/torrent/media.torrent`], {
      dir,
      out: 'media.torrent',
    });
    const done = await downloadEnd(client, gid);
    expect(done).toMatchObject({ status: 'complete', files: [{ path: path.join(dir, 'media.torrent') }] });
    expect(done).not.toHaveProperty('followedBy');
    expect(readFileSync(path.join(dir, 'media.torrent'))).toEqual(files.torrentContent('media.torrent'));
    const others = [
      ...(await client.invoke<unknown[]>('aria2.tellActive')),
      ...(await client.invoke<unknown[]>('aria2.tellWaiting', 0, 100)),
    ];
    expect(others).toEqual([]);
    expect(existsSync(path.join(dir, 'media.torrent.bin'))).toBe(false);
  });

  it('takes a name holding a lone surrogate (a post text cut inside an emoji), saved with U+FFFD in its place', async () => {
    const { client } = await readyClient();
    const dir = path.join(home, 'lone-surrogate');
    // aria2c refuses the escape of a lone surrogate with a reply that has no id, which no call could match.
    const gid = await client.invoke<string>('aria2.addUri', [`${files.origin}/files/cut.bin`], { dir, out: 'cut \ud83d.bin' });
    await eventually('the download to complete', async () => (await client.tellStatus(gid)).status === 'complete', {
      timeout: 15000,
      interval: 20,
    });
    expect(readdirSync(dir)).toEqual(['cut \ufffd.bin']);
    expect(readFileSync(path.join(dir, 'cut \ufffd.bin'))).toEqual(files.fileContent('cut.bin'));
  });
});

describe('download notifications', () => {
  it("republishes aria2's notifications on the emitter of the same name", async () => {
    const { client } = await readyClient();
    const seen: [string, string][] = [];
    for (const name of ['onDownloadStart', 'onDownloadPause', 'onDownloadStop', 'onDownloadComplete', 'onDownloadError'] as const) {
      client[name].listen((gid) => seen.push([name, gid]));
    }
    const dir = path.join(home, 'events');
    const ok = await client.invoke<string>('aria2.addUri', [`${files.origin}/files/ok.bin`], { dir, out: 'ok.bin' });
    const missing = await client.invoke<string>('aria2.addUri', [`${files.origin}/missing/gone.bin`], { dir, out: 'gone.bin' });
    await eventually(
      'complete and error',
      () =>
        seen.some(([n, g]) => n === 'onDownloadComplete' && g === ok) &&
        seen.some(([n, g]) => n === 'onDownloadError' && g === missing),
      { timeout: 15000, interval: 20 },
    );
    expect(seen).toEqual(
      expect.arrayContaining([
        ['onDownloadStart', ok],
        ['onDownloadComplete', ok],
        ['onDownloadError', missing],
      ]),
    );
    expect(readFileSync(path.join(dir, 'ok.bin'))).toEqual(files.fileContent('ok.bin'));

    const [paused, stopped] = await Promise.all(
      ['p.bin', 's.bin'].map((name) => client.invoke<string>('aria2.addUri', [`${files.origin}/slow/${name}`], { dir, out: name })),
    );
    await eventually(
      'the starts',
      () => seen.filter(([n, g]) => n === 'onDownloadStart' && (g === paused || g === stopped)).length === 2,
      { timeout: 15000, interval: 20 },
    );
    await client.invoke('aria2.pause', paused);
    await eventually('the pause', () => seen.some(([n, g]) => n === 'onDownloadPause' && g === paused), {
      timeout: 15000,
      interval: 20,
    });
    await client.invoke('aria2.remove', stopped);
    await eventually('the stop', () => seen.some(([n, g]) => n === 'onDownloadStop' && g === stopped), {
      timeout: 15000,
      interval: 20,
    });
    expect(messages('ARIA')).toContain(`Received event method=aria2.onDownloadComplete gid=${ok}`);
  });

  it('emits twice for two notifications, and ignores other methods and broken messages', async () => {
    const { client } = await readyClient();
    const starts: string[] = [];
    client.onDownloadStart.listen((gid) => starts.push(gid));
    const deliver = (data: string) => client.handleMessage(new MessageEvent('message', { data }));
    const start = JSON.stringify({ jsonrpc: '2.0', method: 'aria2.onDownloadStart', params: [{ gid: 'abc' }] });
    deliver(start);
    deliver(start);
    deliver(JSON.stringify({ jsonrpc: '2.0', method: 'aria2.onBtDownloadComplete', params: [{ gid: 'abc' }] }));
    deliver('{not json');
    deliver(JSON.stringify({ jsonrpc: '2.0' }));
    expect(starts).toEqual(['abc', 'abc']);
    const warnings = logLines.filter((l) => l.category === 'ARIA' && l.level !== 'INFO').slice(-3);
    expect(warnings.map((l) => [l.level, l.message, l.args[0]])).toEqual([
      ['WARN', 'Unknown event:', 'aria2.onBtDownloadComplete'],
      ['ERROR', 'Parse json error:', '{not json'],
      ['WARN', 'Unknown message:', '{"jsonrpc":"2.0"}'],
    ]);
  });
});
