// A stand-in for the desktop host in unit tests: answers the page's bridge
// messages with an in-memory file system, a reversible protect/unprotect and
// scripted network commands; desktop notifications are shown.
import { FROM_HOST_EVENT, TO_HOST_EVENT, type PageMessage } from '../services/host-bridge';
import { PROTECTED_PREFIX } from '../services/host/protect';

type Args = Record<string, unknown>;
export type Handler = (args: Args) => unknown;
export type HostCall = { name: string; args: Args };

// Captured before a test can fake the timers: one turn of it lets every
// pending promise job run.
const realSetImmediate = (globalThis as unknown as { setImmediate: (run: () => void) => void }).setImmediate;

const decoder = new TextDecoder('utf-8', { fatal: true });
const encoder = new TextEncoder();

function fromBase64(data: string): string {
  return decoder.decode(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
}

function toBase64(text: string): string {
  return btoa(String.fromCharCode(...encoder.encode(text)));
}

const SEAL = 'sealed-for-tests:';

export const folders = {
  appData: '/home/me/.config/vorlane',
  appLog: '/home/me/.config/vorlane/logs',
  download: '/home/me/Downloads',
};

function parentOf(path: string): string {
  const at = path.lastIndexOf('/');
  return at <= 0 ? '/' : path.slice(0, at);
}

export class FakeHost {
  readonly files = new Map<string, string>();
  readonly dirs = new Set<string>(['/', '/home', '/home/me', '/home/me/.config', '/home/me/Downloads']);
  readonly calls: HostCall[] = [];
  private readonly overrides = new Map<string, Handler>();
  private pending = 0;

  constructor(private readonly channel: EventTarget) {
    channel.addEventListener(TO_HOST_EVENT, this.onMessage);
  }

  stop(): void {
    this.channel.removeEventListener(TO_HOST_EVENT, this.onMessage);
  }

  /** Replaces the answer of one service or command; a thrown text becomes the rejection. */
  on(name: string, handler: Handler): void {
    this.overrides.set(name, handler);
  }

  /** Restores the built-in answer of a service or command. */
  reset(name: string): void {
    this.overrides.delete(name);
  }

  callsOf(name: string): Args[] {
    return this.calls.filter((call) => call.name === name).map((call) => call.args);
  }

  /** The texts written to a file, in order (appends and replacements alike). */
  writesTo(path: string): string[] {
    return this.callsOf('fs_write_file')
      .filter((args) => args.path === path)
      .map((args) => String(args.text));
  }

  /** Lets every answer that does not wait for a test's own promise arrive. */
  async settle(): Promise<void> {
    for (let i = 0; i < 20; i++) await new Promise<void>((resolve) => realSetImmediate(resolve));
  }

  /** How many calls are still waiting for their answer. */
  get inFlight(): number {
    return this.pending;
  }

  static protect(text: string): string {
    return PROTECTED_PREFIX + toBase64(SEAL + text);
  }

  private readonly onMessage = (event: Event) => {
    const message = JSON.parse((event as CustomEvent<string>).detail) as PageMessage;
    const name = message.kind === 'command' ? message.command : message.service;
    const args = { ...message.args };
    if (name === 'fs_write_file') args.text = fromBase64(String(args.data));
    this.calls.push({ name, args });
    this.pending++;
    Promise.resolve()
      .then(() => (this.overrides.get(name) ?? this.builtIn(name))(args))
      .then(
        (value) => this.reply({ type: 'reply', id: message.id, ok: true, value: value ?? null }),
        (error) => this.reply({ type: 'reply', id: message.id, ok: false, error: String(error) }),
      );
  };

  private reply(message: unknown): void {
    this.pending--;
    this.channel.dispatchEvent(new CustomEvent(FROM_HOST_EVENT, { detail: JSON.stringify(message) }));
  }

  private builtIn(name: string): Handler {
    const handlers: Record<string, Handler> = {
      path_resolve_dir: ({ kind, subPath }) => {
        const base = folders[kind as keyof typeof folders];
        if (!base) throw `unknown folder kind ${String(kind)}`;
        return subPath ? `${base}/${String(subPath)}` : base;
      },
      path_join: ({ segments }) => (segments as string[]).join('/').replace(/\/+/g, '/'),
      path_dirname: ({ path }) => parentOf(String(path)),
      fs_exists: ({ path }) => this.files.has(String(path)) || this.dirs.has(String(path)),
      fs_read_text_file: ({ path }) => {
        const text = this.files.get(String(path));
        if (text === undefined) throw `failed to read ${String(path)}: No such file or directory`;
        return text;
      },
      fs_write_file: ({ path, text, append }) => {
        const file = String(path);
        if (!this.dirs.has(parentOf(file))) throw `failed to write ${file}: No such file or directory`;
        this.files.set(file, (append ? (this.files.get(file) ?? '') : '') + String(text));
      },
      fs_create_dir: ({ path, recursive }) => {
        const dir = String(path);
        if (!recursive && !this.dirs.has(parentOf(dir))) throw `failed to create ${dir}: No such file or directory`;
        for (let d = dir; d !== '/' && !this.dirs.has(d); d = parentOf(d)) this.dirs.add(d);
      },
      fs_rename: ({ path, newPath }) => {
        const from = String(path);
        const to = String(newPath);
        const text = this.files.get(from);
        if (text === undefined) throw `cannot rename the file ${from}: No such file or directory`;
        if (this.files.has(to) || this.dirs.has(to)) throw `cannot rename the file ${from}: File exists`;
        this.files.delete(from);
        this.files.set(to, text);
      },
      fs_remove_file: ({ path }) => {
        this.files.delete(String(path));
      },
      data_protect_text: ({ text }) => FakeHost.protect(String(text)),
      data_unprotect_text: ({ text }) => {
        const form = String(text);
        let plain: string | undefined;
        try {
          if (form.startsWith(PROTECTED_PREFIX)) plain = fromBase64(form.slice(PROTECTED_PREFIX.length));
        } catch {
          plain = undefined;
        }
        if (plain === undefined || !plain.startsWith(SEAL)) throw 'The protected text cannot be restored';
        return plain.slice(SEAL.length);
      },
      network_get_system_proxy_url: () => ({}),
      notification_show: () => null,
    };
    const handler = handlers[name];
    if (!handler) return () => Promise.reject(`no fake answer for ${name}`);
    return handler;
  }
}
