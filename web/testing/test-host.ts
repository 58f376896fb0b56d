/// <reference types="node" />
// Plays the desktop host on the page bridge for tests in Node: shell_execute
// really starts aria2c and streams its lines as "shell-child" events, and the
// path, file and notification services work on the real file system.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, statSync, unlinkSync, writeFileSync } from 'node:fs';
import { constants } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { FROM_HOST_EVENT, TO_HOST_EVENT, hostChannel, type PageMessage } from '../services/host-bridge';

type Args = Record<string, unknown>;
type Service = (args: Args) => unknown;

export type ServiceCall = { family: string; service: string; args: Args };

export type TestHost = {
  /** Every service call, in arrival order. */
  calls: ServiceCall[];
  /** Programs started, with their arguments as the page sent them. */
  spawned: { program: string; args: string[] }[];
  notifications: { title: string; body?: string }[];
  /** Ends of the children: id, code and signal number. */
  terminated: { childId: number; code: number | null; signal: number | null }[];
  /** Runs the side program as this command line instead of aria2c (null: aria2c again). */
  setSideProgram(commandLine: string[] | null): void;
  /** Replaces one service's answer (null: the normal answer again). */
  override(service: string, handler: Service | null): void;
  /** The process ids of the children still running. */
  childPids(): number[];
  /** Kills every child still running and waits for their ends. */
  killChildren(): Promise<void>;
  close(): Promise<void>;
};

const aria2cPath = '/usr/bin/aria2c';

const components = (target: string) => target.split('/').filter((part) => part !== '');

/** As the host joins: by "/", empty and "." components dropped, ".." kept as it is. */
export function joinPaths(segments: string[]): string {
  const first = segments.find((segment) => segment !== '');
  const parts = segments.flatMap(components).filter((part) => part !== '.');
  if (first?.startsWith('/')) return `/${parts.join('/')}`;
  return parts.length ? parts.join('/') : '.';
}

/** As the host's file services: a path with a ".." component is refused. */
function checkFileScope(target: string): string {
  if (components(target).includes('..')) {
    throw `path not allowed: a path with a ".." component is refused: ${target}`;
  }
  return target;
}

// The C library's words for the failures the file services meet.
const osReasons: Record<string, string> = {
  EACCES: 'Permission denied',
  EEXIST: 'File exists',
  ENOENT: 'No such file or directory',
  ENOTDIR: 'Not a directory',
  EPERM: 'Operation not permitted',
  EROFS: 'Read-only file system',
};

/** Runs a file operation; a failure is told as the host tells it: what, the path, then the reason. */
function asHost(what: string, target: string, run: () => void): null {
  try {
    run();
  } catch (error) {
    if (typeof error === 'string') throw error;
    const { code, message } = error as NodeJS.ErrnoException;
    throw `${what} ${target}: ${(code && osReasons[code]) ?? message}`;
  }
  return null;
}

export function startTestHost(options: { home: string }): TestHost {
  const children = new Map<number, { process: ChildProcess; ended: Promise<void> }>();
  const overrides = new Map<string, Service>();
  let nextChildId = 1;
  let sideProgram: string[] | null = null;

  const deliver = (message: unknown) =>
    hostChannel().dispatchEvent(new CustomEvent(FROM_HOST_EVENT, { detail: JSON.stringify(message) }));
  const childEvent = (payload: unknown) => deliver({ type: 'event', event: 'shell-child', payload });

  function execute({ program, args, sideProgram: isSide }: Args): { childId: number } {
    host.spawned.push({ program: program as string, args: args as string[] });
    if (program !== 'binaries/aria2c' || isSide !== true) throw `program not allowed: ${program}`;
    const [command, ...prefix] = sideProgram ?? [aria2cPath];
    const child = spawn(command, [...prefix, ...(args as string[])], {
      cwd: options.home,
      env: { ...process.env, HOME: options.home },
      stdio: ['ignore', 'pipe', 'pipe'],
      // A group of its own, so that a kill also ends what a stand-in script started.
      detached: true,
    });
    const childId = nextChildId++;
    // Lines are held back until the reply with the id has gone out.
    let replied = false;
    const held: unknown[] = [];
    const send = (payload: unknown) => (replied ? childEvent(payload) : held.push(payload));
    setImmediate(() => {
      replied = true;
      held.splice(0).forEach(childEvent);
    });
    createInterface({ input: child.stdout! }).on('line', (line) => send({ childId, kind: 'stdout', line }));
    createInterface({ input: child.stderr! }).on('line', (line) => send({ childId, kind: 'stderr', line }));
    const ended = new Promise<void>((resolve) => {
      child.on('close', (code, signalName) => {
        const signal = signalName ? constants.signals[signalName] : null;
        host.terminated.push({ childId, code, signal });
        send({ childId, kind: 'terminated', code, signal });
        children.delete(childId);
        resolve();
      });
    });
    child.on('error', () => {});
    children.set(childId, { process: child, ended });
    return { childId };
  }

  const services: Record<string, Service> = {
    shell_execute: execute,
    shell_kill_child: ({ childId }) => {
      const child = children.get(childId as number);
      if (child) killGroup(child.process);
      return null;
    },
    path_join: ({ segments }) => joinPaths(segments as string[]),
    path_basename: ({ path: target }) => path.basename(target as string),
    path_resolve_dir: ({ kind, subPath }) => {
      if (kind !== 'download') throw `unknown folder kind: ${kind}`;
      const folder = path.join(options.home, 'Downloads');
      return subPath ? joinPaths([folder, subPath as string]) : folder;
    },
    fs_exists: ({ path: target }) => existsSync(checkFileScope(target as string)),
    fs_create_dir: ({ path: target, recursive }) =>
      asHost('cannot create the folder', target as string, () => {
        mkdirSync(checkFileScope(target as string), { recursive: recursive === true });
        // As the host: an existing file of that name is no folder.
        if (!statSync(target as string).isDirectory()) throw Object.assign(new Error('not a folder'), { code: 'EEXIST' });
      }),
    fs_write_file: ({ path: target, data, append }) =>
      asHost('cannot write the file', target as string, () =>
        writeFileSync(checkFileScope(target as string), Buffer.from(data as string, 'base64'), { flag: append ? 'a' : 'w' }),
      ),
    fs_remove_file: ({ path: target }) =>
      asHost('cannot remove the file', target as string, () => unlinkSync(checkFileScope(target as string))),
    notification_show: ({ title, body }) => {
      host.notifications.push(body === undefined ? { title: title as string } : { title: title as string, body: body as string });
      return null;
    },
  };

  async function onPageMessage(event: Event) {
    const message = JSON.parse((event as CustomEvent<string>).detail) as PageMessage;
    if (message.kind !== 'service') return;
    const { id, family, service, args } = message;
    host.calls.push({ family, service, args });
    try {
      const handler = overrides.get(service) ?? services[service];
      if (!handler) throw `unknown service ${family}.${service}`;
      const value = await handler(args);
      deliver({ type: 'reply', id, ok: true, value: value ?? null });
    } catch (error) {
      deliver({ type: 'reply', id, ok: false, error: typeof error === 'string' ? error : String(error) });
    }
  }

  const killGroup = (child: ChildProcess) => {
    try {
      process.kill(-child.pid!, 'SIGKILL');
    } catch {
      // Already gone.
    }
  };
  const killAll = () => children.forEach(({ process: child }) => killGroup(child));
  process.on('exit', killAll);
  hostChannel().addEventListener(TO_HOST_EVENT, onPageMessage);

  const host: TestHost = {
    calls: [],
    spawned: [],
    notifications: [],
    terminated: [],
    setSideProgram: (commandLine) => {
      sideProgram = commandLine;
    },
    override: (service, handler) => {
      if (handler) overrides.set(service, handler);
      else overrides.delete(service);
    },
    childPids: () => [...children.values()].map(({ process: child }) => child.pid!),
    killChildren: async () => {
      const ends = [...children.values()].map(({ ended }) => ended);
      killAll();
      await Promise.all(ends);
    },
    close: async () => {
      await host.killChildren();
      hostChannel().removeEventListener(TO_HOST_EVENT, onPageMessage);
      process.off('exit', killAll);
    },
  };
  return host;
}
