// @vitest-environment happy-dom
import { afterAll, describe, expect, it, vi } from 'vitest';

// What the script does at start, in order: host calls, the aria2 secret,
// idle callbacks, the timers of the poller (500 ms) and of the first route
// (10 ms), the logger's lines and the render.
const order: string[] = [];

vi.mock('react-dom/client', () => ({ createRoot: () => ({ render: () => void order.push('render') }) }));

describe('script start', () => {
  afterAll(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it('loads the stores, creates the aria2 client, starts the loops, the route and the OS query, then boots', async () => {
    const { FakeHost } = await import('../testing/fake-host');
    const { hostChannel, TO_HOST_EVENT } = await import('../services/host-bridge');
    hostChannel().addEventListener(TO_HOST_EVENT, (event) => {
      const { service, command, args } = JSON.parse((event as CustomEvent<string>).detail);
      const detail: Record<string, string> = { path_resolve_dir: args.kind, path_join: args.segments?.at(-1) };
      order.push([`host ${service ?? command}`, detail[service]].filter(Boolean).join(' '));
    });
    const host = new FakeHost(hostChannel());
    host.on('os_type', () => 'Linux');

    const realSetTimeout = globalThis.setTimeout;
    vi.stubGlobal('setTimeout', ((run: () => void, ms?: number, ...rest: unknown[]) => {
      // The loops' own timers are noted and not run.
      if (ms === 500 || ms === 10) return void order.push(`timer ${ms}`);
      return realSetTimeout(run, ms, ...rest);
    }) as typeof setTimeout);
    vi.stubGlobal('requestIdleCallback', () => void order.push('idle callback'));
    const randomUUID = crypto.randomUUID.bind(crypto);
    vi.spyOn(crypto, 'randomUUID').mockImplementation(() => {
      order.push('aria2 secret');
      return randomUUID();
    });
    vi.spyOn(console, 'info').mockImplementation((...args: unknown[]) => void order.push(`log ${String(args[6])}`));

    await import('./main');

    // The first of each, leaving out the host calls that the store loads go on with.
    const firsts = order.filter((entry, i) => order.indexOf(entry) === i);
    expect(firsts.filter((entry) => !/^host (?!path_resolve_dir appData|os_type)/.test(entry))).toEqual([
      'host path_resolve_dir appData',
      'aria2 secret',
      'idle callback',
      'timer 500',
      'timer 10',
      'host os_type',
      'log App bootstrap, version=2.2.2',
      'log Bootstrap view',
      'render',
    ]);
    // Both store files begin loading before the client is created.
    const beforeClient = order.slice(0, order.indexOf('aria2 secret'));
    expect(beforeClient).toEqual(expect.arrayContaining(['host path_join settings.json', 'host path_join app-state.json']));
    // Importing the whole front end takes several seconds on a busy machine.
  }, 60_000);
});
