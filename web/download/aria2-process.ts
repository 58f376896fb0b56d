// The aria2c side program: its start with the RPC secret in an options file
// of its own, the wait for its listening line, its end and its kill.
import { hostFs, hostPaths, hostShell, type CategoryLogger } from '../services';

const sideProgram = 'binaries/aria2c';
const listeningText = 'IPv4 RPC: listening on TCP port';
const ipv4BindFailureText = 'IPv4 RPC: failed to bind TCP port';
const ipv6ListeningText = 'IPv6 RPC: listening on TCP port';
// eslint-disable-next-line no-control-regex
const ansiColour = /\x1b\[[0-9;]*m/g;

const plainLine = (line: string) => line.replace(ansiColour, '').trim();

// Where the options file may go, in this order: the runtime folder (private
// to the user, in memory, cleared at logout), the application-data folder,
// and the user's own folder in the temporary folder. A full disk or a folder
// of another user's is no reason not to start.
const optionsFolderKinds = ['appRuntime', 'appData', 'appTemp'] as const;
const optionsFileName = /^aria2-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.conf$/;

/** How a child ended. */
export type ChildEnd = { code: number | null; signal: number | null };

// Where one child's lines and end go: the start-up waiter, then the client.
type ChildRoute = {
  stdout?: ((line: string) => void) | null;
  stderr?: ((line: string) => void) | null;
  terminated?: ((status: ChildEnd) => void) | null;
};

/** One aria2c after another, on the RPC port `port`. */
export class Aria2Process {
  child: hostShell.Child | null = null;
  #route: ChildRoute = {};
  // Resolves when the current child has ended.
  #ended: Promise<void> = Promise.resolve();

  constructor(
    private readonly logger: CategoryLogger,
    private readonly port: number,
  ) {}

  /**
   * Starts aria2c with the secret and waits for its listening line; the
   * options file is gone once it listens or has failed to. `isReady`: whether
   * the client is connected already, when no listening line is waited for.
   */
  async start(secret: string, isReady: () => boolean): Promise<void> {
    // Every local user can read a process's command line: the secret goes
    // in an options file that only the user can read, which aria2c reads as
    // it starts.
    const secretFile = await this.#writeSecretFile(secret);
    const route: ChildRoute = {};
    this.#route = route;
    try {
      // Media files are saved as they are: a .torrent or metalink is never followed.
      const args = [
        '--enable-rpc',
        '--conf-path',
        secretFile,
        '--rpc-listen-port',
        String(this.port),
        '--follow-torrent=false',
        '--follow-metalink=false',
      ];
      this.logger.info('Spawn with args:', args);

      let markEnded!: () => void;
      this.#ended = new Promise<void>((resolve) => (markEnded = resolve));
      const listening = this.#waitForListening(route, isReady);
      this.child = await hostShell.execute(sideProgram, args, {
        sideProgram: true,
        onStdout: (line) => route.stdout?.(line),
        onStderr: (line) => route.stderr?.(line),
        onTerminated: (status) => {
          markEnded();
          route.terminated?.(status);
        },
      });
      this.logger.info('Wait for listening...');
      await listening;
    } finally {
      await hostFs.removeFile(secretFile).catch((error) => this.logger.error('Cannot remove the secret file', error));
    }
  }

  /** Where the standard-error lines and the end of the child that listens go from now on. */
  follow(stderr: (line: string) => void, terminated: (status: ChildEnd) => void): void {
    this.#route.stderr = stderr;
    this.#route.terminated = terminated;
  }

  /** Kills the child; resolves once it has ended. */
  stop(): Promise<void> {
    const child = this.child;
    if (child) hostShell.killChild(child.id).catch(() => {});
    return this.#ended;
  }

  /** Kills the child as the page goes away, waiting for nothing. */
  kill(): void {
    if (this.child) void hostShell.killChild(this.child.id);
  }

  // A new file of this start's options, 0600 under a name of its own, in
  // the first of the folders (each made 0700) where it can be written.
  async #writeSecretFile(secret: string): Promise<string> {
    let failure: unknown;
    for (const kind of optionsFolderKinds) {
      try {
        const folder = await hostPaths.resolveDir(kind);
        // The runtime folder itself is the system's to make.
        await hostFs.createDir(folder, { recursive: kind !== 'appRuntime', private: true });
        const path = await hostPaths.joinPath(folder, `aria2-${crypto.randomUUID()}.conf`);
        await hostFs.writeFile(path, `rpc-secret=${secret}\n`, { createNew: true, private: true });
        return path;
      } catch (error) {
        this.logger.warn('Cannot write the options file in', kind, error);
        failure = error;
      }
    }
    throw failure;
  }

  /** Removes the options files that a run ended by a kill left behind, with their secrets. */
  async removeLeftOptionsFiles(): Promise<void> {
    for (const kind of optionsFolderKinds) {
      const folder = await hostPaths.resolveDir(kind).catch(() => null);
      if (folder === null) continue;
      try {
        if (!(await hostFs.exists(folder))) continue;
        // Only in a folder of the user's own, that is no link where others may write.
        await hostFs.createDir(folder, { private: true });
        for (const name of await hostFs.readDir(folder)) {
          if (optionsFileName.test(name)) await hostFs.removeFile(await hostPaths.joinPath(folder, name));
        }
      } catch (error) {
        this.logger.warn('Cannot remove the old options files in', kind, error);
      }
    }
  }

  // Resolves on the listening line. Fails on a standard-error line, on the
  // child's end before that line, and when aria2c could not listen on IPv4
  // but keeps running on IPv6 (it would never print the line).
  #waitForListening(route: ChildRoute, isReady: () => boolean): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      let lastLine = '';
      let ipv4BindFailure = '';
      const stop = () => {
        route.stdout = null;
        route.stderr = null;
        route.terminated = null;
      };
      route.stdout = (line) => {
        if (line.includes(listeningText) && !isReady()) {
          this.logger.info('Child process launched');
          stop();
          resolve();
          return;
        }
        if (line.trim() !== '') lastLine = plainLine(line);
        if (line.includes(ipv4BindFailureText)) ipv4BindFailure = plainLine(line);
        else if (ipv4BindFailure && line.includes(ipv6ListeningText)) {
          stop();
          reject(new Error(`aria2c cannot listen on 127.0.0.1: ${ipv4BindFailure}`));
        }
      };
      route.stderr = (line) => {
        stop();
        reject(new Error(line));
      };
      route.terminated = ({ code, signal }) => {
        stop();
        const how = code !== null ? `with code ${code}` : `by signal ${signal}`;
        reject(new Error(`aria2c exited ${how} before listening: ${lastLine || '(no output)'}`));
      };
    });
  }
}
