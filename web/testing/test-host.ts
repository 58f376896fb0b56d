/// <reference types="node" />
// Plays the desktop host on the page bridge for tests in Node: shell_execute
// really starts aria2c and streams its lines as "shell-child" events, and the
// path, file and notification services work on the real file system.
import { spawn, type ChildProcess } from 'node:child_process';
import {
  appendFileSync,
  chmodSync,
  closeSync,
  constants as fsConstants,
  existsSync,
  lstatSync,
  mkdirSync,
  openSync,
  readFileSync,
  readdirSync,
  statSync,
  unlinkSync,
  writeFileSync,
  writeSync,
} from 'node:fs';
import { constants } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { FROM_HOST_EVENT, TO_HOST_EVENT, hostChannel, type PageMessage } from '../services/host-bridge';

type Args = Record<string, unknown>;
type Service = (args: Args) => unknown;
/** A replaced service; `normal` gives the normal answer. */
type Override = (args: Args, normal: Service) => unknown;

export type ServiceCall = { family: string; service: string; args: Args };

export type TestHost = {
  /** Every service call, in arrival order. */
  calls: ServiceCall[];
  /**
   * Programs started, with their arguments as the page sent them, and the
   * options file named after "--conf-path" as it was at the start.
   */
  spawned: { program: string; args: string[]; options?: OptionsFile }[];
  notifications: { title: string; body?: string }[];
  /** Ends of the children: id, code and signal number. */
  terminated: { childId: number; code: number | null; signal: number | null }[];
  /** Runs the side program as this command line instead of aria2c (null: aria2c again). */
  setSideProgram(commandLine: string[] | null): void;
  /** Replaces one service's answer (null: the normal answer again). */
  override(service: string, handler: Override | null): void;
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

/** An options file of aria2c: its text, its mode and its folder's mode. */
export type OptionsFile = { text: string; mode: number; folderMode: number } | null;

function readOptionsFile(file: string): OptionsFile {
  try {
    return {
      text: readFileSync(file, 'utf8'),
      mode: statSync(file).mode & 0o7777,
      folderMode: statSync(path.dirname(file)).mode & 0o7777,
    };
  } catch {
    return null;
  }
}

// As the host makes a private folder: 0700, also when it was there already;
// it must be the user's own, and no link where others may write.
function createDir({ path: target, recursive, private: owner }: Args): null {
  const folder = checkFileScope(target as string);
  if (!owner) {
    mkdirSync(folder, { recursive: recursive === true });
    // As the host: an existing file of that name is no folder.
    if (!statSync(folder).isDirectory()) throw Object.assign(new Error('not a folder'), { code: 'EEXIST' });
    return null;
  }
  if (recursive) mkdirSync(path.dirname(folder), { recursive: true });
  try {
    mkdirSync(folder, { mode: 0o700 });
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code !== 'EEXIST') throw error;
  }
  const parent = statSync(path.dirname(folder));
  if ((parent.uid !== process.geteuid!() || (parent.mode & 0o022) !== 0) && lstatSync(folder).isSymbolicLink()) {
    throw `cannot create the folder ${target}: a link in a folder that others may write to`;
  }
  if (!statSync(folder).isDirectory()) throw Object.assign(new Error('not a folder'), { code: 'EEXIST' });
  if (statSync(folder).uid !== process.geteuid!()) throw `cannot make the folder private ${target}: Operation not permitted`;
  chmodSync(folder, 0o700);
  return null;
}

// As the host writes: a private file is 0600 from the start; a new one is
// never made over anything, a link included.
function writeFile({ path: target, data, append, createNew, private: owner }: Args): null {
  const file = checkFileScope(target as string);
  const bytes = Buffer.from(data as string, 'base64');
  const mode = owner ? 0o600 : 0o666;
  if (createNew) {
    const { O_WRONLY, O_CREAT, O_EXCL, O_NOFOLLOW } = fsConstants;
    const fd = openSync(file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    try {
      writeSync(fd, bytes);
    } finally {
      closeSync(fd);
    }
  } else if (append) {
    appendFileSync(file, bytes, { mode });
  } else {
    writeFileSync(file, bytes, { mode });
  }
  if (owner) chmodSync(file, 0o600);
  return null;
}

// The C library's words for the failures the file services meet.
const osReasons: Record<string, string> = {
  EACCES: 'Permission denied',
  EEXIST: 'File exists',
  ENOENT: 'No such file or directory',
  ENOTDIR: 'Not a directory',
  EPERM: 'Operation not permitted',
  EROFS: 'Read-only file system',
  ENOSPC: 'No space left on device',
};

/** Runs a file operation; a failure is told as the host tells it: what, the path, then the reason. */
function asHost<T>(what: string, target: string, run: () => T): T {
  try {
    return run();
  } catch (error) {
    if (typeof error === 'string') throw error;
    const { code, message } = error as NodeJS.ErrnoException;
    throw `${what} ${target}: ${(code && osReasons[code]) ?? message}`;
  }
}

export function startTestHost(options: { home: string }): TestHost {
  const children = new Map<number, { process: ChildProcess; ended: Promise<void> }>();
  const overrides = new Map<string, Override>();
  // The runtime folder, as the system makes it for a session.
  mkdirSync(path.join(options.home, 'run'), { recursive: true, mode: 0o700 });
  let nextChildId = 1;
  let sideProgram: string[] | null = null;

  const deliver = (message: unknown) =>
    hostChannel().dispatchEvent(new CustomEvent(FROM_HOST_EVENT, { detail: JSON.stringify(message) }));
  const childEvent = (payload: unknown) => deliver({ type: 'event', event: 'shell-child', payload });

  function execute({ program, args, sideProgram: isSide }: Args): { childId: number } {
    const confAt = (args as string[]).indexOf('--conf-path');
    host.spawned.push({
      program: program as string,
      args: args as string[],
      ...(confAt >= 0 ? { options: readOptionsFile((args as string[])[confAt + 1]) } : {}),
    });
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
      // The runtime and temporary folders are the HOME's too, so that runs keep apart.
      const folders: Record<string, string> = {
        download: 'Downloads',
        appData: '.config/vorlane',
        appLog: '.config/vorlane/logs',
        appRuntime: 'run/vorlane',
        appTemp: `tmp/vorlane-${process.geteuid!()}`,
      };
      if (!Object.hasOwn(folders, kind as string)) throw `unknown folder kind: ${kind}`;
      const folder = path.join(options.home, folders[kind as string]);
      return subPath ? joinPaths([folder, subPath as string]) : folder;
    },
    fs_exists: ({ path: target }) => existsSync(checkFileScope(target as string)),
    fs_create_dir: (args) => asHost('cannot create the folder', args.path as string, () => createDir(args)),
    fs_write_file: (args) => asHost('cannot write the file', args.path as string, () => writeFile(args)),
    fs_read_dir: ({ path: target }) =>
      asHost('cannot read the folder', target as string, () => readdirSync(checkFileScope(target as string)).sort()),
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
      const normal = services[service] ?? (() => Promise.reject(`unknown service ${family}.${service}`));
      const replaced = overrides.get(service);
      const value = await (replaced ? replaced(args, normal) : normal(args));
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
  const onPageEvent = (event: Event) => void onPageMessage(event);
  hostChannel().addEventListener(TO_HOST_EVENT, onPageEvent);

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
      hostChannel().removeEventListener(TO_HOST_EVENT, onPageEvent);
      process.off('exit', killAll);
    },
  };
  return host;
}
