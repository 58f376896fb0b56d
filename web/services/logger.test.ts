import { describe, it, expect, vi, afterEach, beforeEach } from 'vitest';
import { FakeHost, folders } from '../testing/fake-host';
import { deferred, startLoggedServices, stopLoggedServices, type Services } from '../testing/start-services';
import { installLogStandIn } from '../testing/log-stand-in';
import { categoryLogger } from './logger';

// Local time is eight hours ahead of UTC, so the console (local) and the file
// (UTC) show different clocks.
process.env.TZ = 'Asia/Shanghai';
const startInstant = new Date('2024-01-02T19:04:05.006Z'); // 2024-01-03 03:04:05.006 local
const logFile = `${folders.appLog}/2024-01-03 030405.log`;

describe('categoryLogger', () => {
  it('reaches the logger installed after it was taken, in its category', () => {
    const net = categoryLogger('NET');
    const installed = installLogStandIn();
    net.warn('Request failed', 'x');
    net.info('REQ_1');
    expect(installed.category).toHaveBeenCalledWith('NET');
    expect(installed.category('NET').warn).toHaveBeenCalledWith('Request failed', 'x');
    expect(installed.category('NET').info).toHaveBeenCalledWith('REQ_1');
    expect(installed.warn).not.toHaveBeenCalled();
  });
});

describe('the logger', () => {
  let host: FakeHost;
  let page: EventTarget;
  let services: Services;
  let restoreRejections: (() => void) | undefined;

  beforeEach(async () => {
    page = new EventTarget();
    vi.stubGlobal('window', page);
    ({ host, services } = await startLoggedServices(startInstant));
  });

  afterEach(() => {
    restoreRejections?.();
    restoreRejections = undefined;
    stopLoggedServices(host);
    vi.unstubAllGlobals();
  });

  const writeLogs = (on: boolean) =>
    services.settingsStore.getState().update({ app: { ...services.settingsStore.getState().app, writeLogs: on } });
  const appends = () => host.callsOf('fs_write_file').filter((args) => args.append);

  // The page sees unhandled rejections as "unhandledrejection" events.
  function forwardUnhandledRejections() {
    const saved = process.listeners('unhandledRejection');
    process.removeAllListeners('unhandledRejection');
    const forward = (reason: unknown, promise: Promise<unknown>) =>
      page.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason, promise }));
    process.on('unhandledRejection', forward);
    restoreRejections = () => {
      process.off('unhandledRejection', forward);
      for (const listener of saved) process.on('unhandledRejection', listener);
    };
  }

  it('writes a styled console line with the local time, the level and the category colour', () => {
    vi.setSystemTime(new Date('2024-01-02T19:04:05.006Z'));
    log.info('App bootstrap, version=2.2.2', { n: 1 });
    log.category('NET').warn('Request failed', 'x');
    log.category('DL').error('Download failed');
    log.category('ARIA').info('ready');
    log.debug('nothing');
    log.category('ARIA').debug('nothing');

    const reset = 'color: initial; background: initial; font-weight: initial;';
    const line = (level: string, background: string, category: string, color: string, ...args: unknown[]) => [
      `%c03:04:05.006 %c[${level}]%c %c<${category}>%c`,
      'color: #aaa; font-weight: bold;',
      `color: white; font-weight: bold; background: ${background}`,
      reset,
      `color: ${color}; font-weight: bold;`,
      reset,
      ...args,
    ];
    expect(vi.mocked(console.info).mock.calls).toEqual([
      line('INFO', '#52c41a', 'APP', '#000000', 'App bootstrap, version=2.2.2', { n: 1 }),
      line('INFO', '#52c41a', 'ARIA', '#2f54eb', 'ready'),
    ]);
    expect(vi.mocked(console.warn).mock.calls).toEqual([line('WARN', '#d4b106', 'NET', '#faad14', 'Request failed', 'x')]);
    expect(vi.mocked(console.error).mock.calls).toEqual([line('ERROR', '#f5222d', 'DL', '#f5222d', 'Download failed')]);
  });

  it('shows the time of each line, within one second and across seconds, minutes and hours', () => {
    const times = [
      ['2024-01-02T19:04:05.006Z', '03:04:05.006'],
      ['2024-01-02T19:04:05.999Z', '03:04:05.999'],
      ['2024-01-02T19:04:06.000Z', '03:04:06.000'],
      ['2024-01-02T19:05:06.010Z', '03:05:06.010'],
      ['2024-01-02T20:05:06.100Z', '04:05:06.100'],
      ['2024-01-02T19:04:05.007Z', '03:04:05.007'],
    ];
    for (const [at] of times) {
      vi.setSystemTime(new Date(at));
      log.info('tick');
    }
    const shown = vi.mocked(console.info).mock.calls.map((call) => String(call[0]).slice(2, 14));
    expect(shown).toEqual(times.map(([, time]) => time));
  });

  it('creates no file and no folder while writeLogs is off', async () => {
    log.info('one');
    log.error('two', new Error('x'));
    await vi.advanceTimersByTimeAsync(2000);
    await host.settle();
    expect(host.callsOf('path_resolve_dir')).not.toContainEqual({ kind: 'appLog', subPath: '' });
    expect(appends()).toEqual([]);
    expect(host.dirs.has(folders.appLog)).toBe(false);
  });

  it('writes one JSON line per call to the run file, 500 ms after the last call', async () => {
    writeLogs(true);
    const error = new RangeError('bad http://u:pw@h:1');
    log.info('first', { Cookie: 'a=b', n: 1, gone: undefined, list: [undefined, NaN, 2], nested: error }, undefined, 'x');
    await vi.advanceTimersByTimeAsync(100);
    log.category('NET').error('multi\nline', error);
    await vi.advanceTimersByTimeAsync(499);
    await host.settle();
    expect(appends()).toEqual([]);

    await vi.advanceTimersByTimeAsync(1);
    await host.settle();
    expect(appends()).toEqual([
      expect.objectContaining({
        path: logFile,
        text:
          '2024-01-02T19:04:05.006Z [INFO] <APP> "first" {"Cookie":"******","n":1,"list":[null,null,2],"nested":{}}  "x"\n' +
          '2024-01-02T19:04:05.106Z [ERROR] <NET> "multi\\nline" {"type":"Error","message":"bad http://u:******@h:1","name":"RangeError"}\n',
      }),
    ]);
    // The log folder was missing: that one folder was made. Folder and file are the user's alone.
    expect(host.callsOf('fs_create_dir')).toContainEqual({ path: folders.appLog, recursive: false, private: true });
    expect(appends().map((args) => args.private)).toEqual([true]);
  });

  it('runs one append at a time; a line logged during an append goes in the next one, exactly once', async () => {
    writeLogs(true);
    await host.settle();
    const write = deferred();
    host.on('fs_write_file', async (args) => {
      await write.promise;
      host.files.set(String(args.path), (host.files.get(String(args.path)) ?? '') + String(args.text));
    });
    log.info('a');
    await vi.advanceTimersByTimeAsync(500);
    await host.settle();
    expect(appends()).toHaveLength(1);
    log.info('b');
    // Its timer fires while the first append still runs: the second waits.
    await vi.advanceTimersByTimeAsync(500);
    await host.settle();
    expect(appends()).toHaveLength(1);
    write.resolve(undefined);
    await host.settle();
    expect(appends().map((args) => args.text)).toEqual([
      expect.stringMatching(/^\S+ \[INFO\] <APP> "a"\n$/),
      expect.stringMatching(/^\S+ \[INFO\] <APP> "b"\n$/),
    ]);
    expect(host.files.get(logFile)).toMatch(/^\S+ \[INFO\] <APP> "a"\n\S+ \[INFO\] <APP> "b"\n$/);
  });

  it('puts the lines of a failed append back ahead of newer ones and writes them first on the retry', async () => {
    forwardUnhandledRejections();
    writeLogs(true);
    await host.settle();
    const write = deferred();
    host.on('fs_write_file', async () => {
      host.reset('fs_write_file');
      await write.promise;
      throw 'failed to write: No space left on device';
    });
    log.info('one');
    log.info('two');
    await vi.advanceTimersByTimeAsync(500);
    await host.settle();
    log.info('three');
    write.resolve(undefined);
    await host.settle();
    expect(appends()).toHaveLength(1);
    expect(host.files.has(logFile)).toBe(false);

    await vi.advanceTimersByTimeAsync(500);
    await host.settle();
    const lines = host.files.get(logFile)!.split('\n');
    expect(lines.map((l) => l.replace(/^\S+ /, ''))).toEqual([
      '[INFO] <APP> "one"',
      '[INFO] <APP> "two"',
      '[INFO] <APP> "three"',
      '[ERROR] <APP> "Unhandled rejection" {"promise":{},"reason":"failed to write: No space left on device"}',
      '',
    ]);
  });

  it('logs uncaught script errors from the page', () => {
    const error = new Error('boom');
    page.dispatchEvent(
      Object.assign(new Event('error'), { error, message: 'Uncaught Error: boom', filename: 'vorlane://app/assets/index.js' }),
    );
    expect(vi.mocked(console.error).mock.calls[0].slice(6)).toEqual([
      'Window error',
      {
        error: expect.objectContaining({ message: 'boom' }),
        message: 'Uncaught Error: boom',
        filename: 'vorlane://app/assets/index.js',
      },
    ]);
  });

  it('never throws: a value JSON cannot write leaves its console line and a "Log error"', async () => {
    writeLogs(true);
    const loop: Record<string, unknown> = {};
    loop.self = loop;
    expect(() => log.warn('loop', loop)).not.toThrow();
    expect(console.warn).toHaveBeenCalledOnce();
    expect(console.error).toHaveBeenCalledWith('Log error', expect.any(TypeError));
    await vi.advanceTimersByTimeAsync(1000);
    await host.settle();
    expect(appends()).toEqual([]);
  });
});
