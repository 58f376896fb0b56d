import { describe, expect, it, vi } from 'vitest';

const executed: { program: string; args: string[] }[] = [];
const opened: string[] = [];
vi.mock('../../services', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../services')>();
  return {
    ...actual,
    hostOs: { osType: () => new Promise(() => {}) },
    hostPaths: { ...actual.hostPaths, dirname: async (path: string) => path.slice(0, path.lastIndexOf('/')) },
    hostShell: {
      ...actual.hostShell,
      open: async (path: string) => void opened.push(path),
      execute: async (program: string, args: string[], options: { onTerminated?: () => void }) => {
        executed.push({ program, args });
        setTimeout(() => options.onTerminated?.(), 0);
        return { id: 1, kill: async () => {} };
      },
    },
  };
});

const { osDispatch, UnsupportedOsError, runExplorer, openFolderOnLinux } = await import('./os-dispatch');

describe('osDispatch', () => {
  const handlers = { windows: (x: number) => `windows ${x}`, linux: async (x: number) => `linux ${x}` };

  it.each([
    ['Windows_NT', 'windows 1'],
    ['Linux', 'linux 1'],
    ['FreeBSD', undefined],
  ])('on %s runs the matching handler with the arguments', async (type, result) => {
    await expect(osDispatch(handlers, async () => type)(1)).resolves.toBe(result);
  });

  it('fails on a known system without a handler', async () => {
    const run = osDispatch(handlers, async () => 'Darwin');
    await expect(run(1)).rejects.toBeInstanceOf(UnsupportedOsError);
    await expect(run(1)).rejects.toThrow('该操作不支持当前操作系统。');
  });
});

describe('opening a folder', () => {
  it('runs explorer with "/select," and the pieces of the path, and waits for it', async () => {
    executed.length = 0;
    await runExplorer('/data/my file.jpg', true);
    await runExplorer('/data/dir');
    expect(executed).toEqual([
      { program: 'explorer', args: ['/select,', '/data/my', 'file.jpg'] },
      { program: 'explorer', args: ['/data/dir'] },
    ]);
  });

  it("on Linux opens the file's folder when selecting, else the path itself", async () => {
    opened.length = 0;
    await openFolderOnLinux('/data/media/a b.jpg', true);
    await openFolderOnLinux('/home/me/.config/vorlane/logs');
    expect(opened).toEqual(['/data/media', '/home/me/.config/vorlane/logs']);
  });
});
