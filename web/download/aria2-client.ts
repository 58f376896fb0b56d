// The link to aria2c: its JSON-RPC interface over a loopback WebSocket, the
// calls, and its download notifications turned into events; aria2c started
// again when it ends.
import { EventEmitter, asciiProxyAddress, categoryLogger, toWellFormedJson } from '../services';
import { Aria2Process } from './aria2-process';

/** What "aria2.tellStatus" returns (aria2's key names); only these keys are read. */
export type Aria2Status = {
  gid: string;
  status: string;
  completedLength: string;
  totalLength: string;
  files: { path: string }[];
  errorMessage?: string;
  dir: string;
  [key: string]: unknown;
};

export type Aria2Call = { methodName: string; params: unknown[] };

type RpcError = { code: number; message: string };
type RpcMessage = { id?: unknown; result?: unknown; error?: RpcError; method?: string; params?: unknown[] };

/** A call that aria2 failed: the method, aria2's error code and aria2's message. */
export class Aria2CallError extends Error {
  constructor(
    readonly method: string,
    /** Undefined when aria2c gave no code (it ended before it answered). */
    readonly code: number | undefined,
    readonly aria2Message: string,
  ) {
    super(`Aria2 调用 ${method} 失败：${aria2Message}`);
  }
}

/** Why a call failed when aria2c ended under it. */
export const aria2LostText = 'Aria 已退出';

/**
 * aria2c ended under the call; or, `afterAnswer`, it answered and ended
 * before its answer was used, which the message tells alone.
 */
export class Aria2LostError extends Aria2CallError {
  constructor(method: string, { afterAnswer = false } = {}) {
    super(method, undefined, aria2LostText);
    if (afterAnswer) this.message = aria2LostText;
  }
}

/** What a start or restart of aria2c that failed gives, as the boot step says it. */
export const restartFailureText = '启动 Aria 失败 ';

// A call's answer, or the end of aria2c before one came.
type Settle = (message: RpcMessage | 'lost') => void;

export class Aria2Client {
  #ready = false;
  #rpcSecret: string = crypto.randomUUID();
  readonly rpcPort = 6801;
  socket: WebSocket | null = null;
  nextRequestId = 0;
  globalOptions: Record<string, string> = {};
  readonly pendingCalls = new Map<number, Settle>();
  #unloading = false;
  #run = 0;
  // Set from aria2c's end until it is back; rejects for good when it cannot be started again.
  #restarting: Promise<void> | null = null;

  readonly onDownloadStart = new EventEmitter<string>();
  readonly onDownloadPause = new EventEmitter<string>();
  readonly onDownloadStop = new EventEmitter<string>();
  readonly onDownloadComplete = new EventEmitter<string>();
  readonly onDownloadError = new EventEmitter<string>();
  /** aria2c ended while the page runs; a restart is under way. */
  readonly onExit = new EventEmitter<void>();
  /** aria2c runs again after an exit; its downloads are gone and must be added again. */
  readonly onRestart = new EventEmitter<void>();
  /** aria2c could not be started again; nothing more is possible. */
  readonly onRestartFailed = new EventEmitter<Error>();

  get ready(): boolean {
    return this.#ready;
  }

  /**
   * How many times aria2c has become ready: gids of an earlier run mean
   * nothing to the current one. A call is answered only by the aria2c that
   * it went out to (a call made while aria2c restarts goes to the new one),
   * and the count moves only once a new one is ready: read as soon as an
   * answer is in, it is the run that answered.
   */
  get run(): number {
    return this.#run;
  }

  get rpcToken(): string {
    return `token:${this.#rpcSecret}`;
  }

  private readonly logger = categoryLogger('ARIA');
  readonly #process = new Aria2Process(this.logger, this.rpcPort);

  /** The aria2c that runs, once started. */
  get child() {
    return this.#process.child;
  }

  async bootstrap(): Promise<void> {
    if (this.#ready) throw new Error('Aria2 is already ready');
    await this.#process.removeLeftOptionsFiles();
    await this.#start();
    window.addEventListener('beforeunload', this.handleBeforeUnload);
  }

  /** Resolves once aria2c is ready (at once when it is); fails when it cannot be started again. */
  whenReady(): Promise<void> {
    if (this.#ready) return Promise.resolve();
    return this.#restarting ?? Promise.reject(new Error('Aria2 is not ready yet'));
  }

  // Starts aria2c, waits for its listening line and connects.
  async #start(): Promise<void> {
    await this.#process.start(this.#rpcSecret, () => this.#ready);

    this.logger.info('Connecting websocket...');
    const socket = new WebSocket(`ws://127.0.0.1:${this.rpcPort}/jsonrpc`);
    this.socket = socket;
    await new Promise<void>((resolve, reject) => {
      const onOpen = () => {
        socket.removeEventListener('error', onError);
        this.logger.info('Websocket connected');
        this.#run++;
        this.#ready = true;
        resolve();
      };
      const onError = (event: Event) => {
        socket.removeEventListener('open', onOpen);
        this.logger.error('Failed to connect websocket', event);
        reject(new Error('Failed to connect websocket'));
      };
      socket.addEventListener('open', onOpen, { once: true });
      socket.addEventListener('error', onError, { once: true });
    });

    this.#process.follow(this.handleStderr, ({ code, signal }) =>
      this.#lost(socket, code !== null ? `code ${code}` : `signal ${signal}`),
    );
    socket.addEventListener('message', this.handleMessage);
    socket.addEventListener('close', () => this.#lost(socket, 'socket closed'));
  }

  // aria2c ended or its socket closed: every call under way fails, later
  // calls wait, and aria2c is started again (a new secret, the same port).
  #lost(socket: WebSocket, how: string): void {
    if (this.#unloading || socket !== this.socket || !this.#ready) return;
    this.#ready = false;
    this.logger.error('Aria2 exited:', how);
    socket.close();
    const pending = [...this.pendingCalls.values()];
    this.pendingCalls.clear();
    for (const settle of pending) settle('lost');
    const ended = this.#process.stop();
    const restart = (async () => {
      await ended;
      this.#rpcSecret = crypto.randomUUID();
      this.logger.info('Restarting aria2');
      try {
        await this.#start();
      } catch (error) {
        this.logger.error('Failed to restart aria2', error);
        throw new Error(restartFailureText);
      }
    })();
    this.#restarting = restart;
    restart.then(
      () => {
        if (this.#restarting === restart) this.#restarting = null;
        // The options that the old aria2c had, such as the proxy.
        if (Object.keys(this.globalOptions).length) {
          this.setGlobalOptions(this.globalOptions).catch((error) => this.logger.error('Restore global options failed', error));
        }
        this.onRestart.emit();
      },
      (error: Error) => this.onRestartFailed.emit(error),
    );
    this.onExit.emit();
  }

  ensureReady(): void {
    if (!this.#ready) throw new Error('Aria2 is not ready yet');
  }

  /** One call whose parameters are the token followed by the given ones. */
  invoke<T = unknown>(method: string, ...params: unknown[]): Promise<T> {
    return this.#call<T>(method, () => [this.rpcToken, ...params]);
  }

  /** One "system.multicall"; each call carries the token, the batch does not. */
  batchInvoke<T = unknown[]>(calls: Aria2Call[]): Promise<T> {
    return this.#call<T>('system.multicall', () => [
      calls.map(({ methodName, params }) => ({ methodName, params: [this.rpcToken, ...params] })),
    ]);
  }

  tellStatus(gid: string): Promise<Aria2Status>;
  tellStatus(gids: string[]): Promise<Map<string, Aria2Status>>;
  async tellStatus(gidOrGids: string | string[]): Promise<Aria2Status | Map<string, Aria2Status>> {
    if (!Array.isArray(gidOrGids)) return this.invoke<Aria2Status>('aria2.tellStatus', gidOrGids);
    const results = await this.batchInvoke<unknown[]>(gidOrGids.map((gid) => ({ methodName: 'aria2.tellStatus', params: [gid] })));
    const statuses = new Map<string, Aria2Status>();
    for (const entry of results.flat(1)) {
      // A refused call's fault object carries no gid and is filed nowhere.
      const gid = (entry as Partial<Aria2Status> | null)?.gid;
      if (typeof gid === 'string') statuses.set(gid, entry as Aria2Status);
    }
    return statuses;
  }

  /** The proxy as the user wrote it; aria2c, which converts no international host name, gets its ASCII form. */
  updateProxy(url: string): Promise<unknown> {
    this.logger.info('Update proxy url:', url);
    return this.setGlobalOptions({ ...this.globalOptions, 'all-proxy': asciiProxyAddress(url) ?? url });
  }

  setGlobalOptions(options: Record<string, string>): Promise<unknown> {
    this.globalOptions = options;
    this.logger.info('Update global options:', options);
    return this.invoke('aria2.changeGlobalOption', options);
  }

  // The parameters are built when the request goes out, with the token of
  // that moment: a call made while aria2c restarts waits for the new one.
  #call<T>(method: string, buildParams: () => unknown[]): Promise<T> {
    if (!this.#ready && this.#restarting) return this.#restarting.then(() => this.#call<T>(method, buildParams));
    try {
      this.ensureReady();
    } catch (error) {
      return Promise.reject(error);
    }
    const params = buildParams();
    const id = this.nextRequestId++;
    const request = { jsonrpc: '2.0', id: String(id), method, params };
    this.logger.info(`Call ${method} id=${id}`, request);
    const reply = new Promise<T>((resolve, reject) => {
      this.pendingCalls.set(id, (message) => {
        if (message === 'lost') {
          this.logger.error(`Return ${method} id=${id} error=`, aria2LostText, 'params=', params);
          reject(new Aria2LostError(method));
        } else if (message.error) {
          this.logger.error(`Return ${method} id=${id} error=`, message.error, 'params=', params);
          reject(new Aria2CallError(method, message.error.code, message.error.message));
        } else {
          this.logger.info(`Return ${method} id=${id}`, message.result);
          resolve(message.result as T);
        }
      });
    });
    this.socket!.send(toWellFormedJson(request));
    return reply;
  }

  readonly handleMessage = (event: MessageEvent): void => {
    const text = String(event.data);
    let message: RpcMessage;
    try {
      message = JSON.parse(text);
    } catch (error) {
      this.logger.error('Parse json error:', text, error);
      return;
    }
    this.logger.info('Ws received:', message);
    if (message?.id !== undefined && message.id !== null && message.id !== '') {
      const id = Number(message.id);
      const settle = this.pendingCalls.get(id);
      if (settle) {
        this.pendingCalls.delete(id);
        settle(message);
      } else {
        this.logger.warn(`Callback ${id} is not exists`);
      }
    } else if (message?.method) {
      const first = message.params?.[0] as { gid?: string } | undefined;
      this.handleNotification(message.method, first?.gid as string);
    } else {
      this.logger.warn('Unknown message:', text);
    }
  };

  handleNotification(method: string, gid: string): void {
    this.logger.info(`Received event method=${method} gid=${gid}`);
    switch (method) {
      case 'aria2.onDownloadStart':
        return this.onDownloadStart.emit(gid);
      case 'aria2.onDownloadPause':
        return this.onDownloadPause.emit(gid);
      case 'aria2.onDownloadStop':
        return this.onDownloadStop.emit(gid);
      case 'aria2.onDownloadComplete':
        return this.onDownloadComplete.emit(gid);
      case 'aria2.onDownloadError':
        return this.onDownloadError.emit(gid);
      default:
        this.logger.warn('Unknown event:', method);
    }
  }

  readonly handleBeforeUnload = (): void => {
    this.logger.info('Window before unload');
    this.#unloading = true;
    this.socket?.close();
    this.#process.kill();
  };

  readonly handleStderr = (line: string): void => {
    this.logger.error('Stderr', line);
  };
}

/** The one client of the run. */
export const aria2Client = new Aria2Client();

/**
 * Follows every download event of the client (complete, error, pause, start
 * and stop, subscribed in this order) with one listener, for good.
 */
export function listenToDownloadEvents(listener: (gid: string) => void, client: Aria2Client = aria2Client): void {
  for (const emitter of [
    client.onDownloadComplete,
    client.onDownloadError,
    client.onDownloadPause,
    client.onDownloadStart,
    client.onDownloadStop,
  ]) {
    emitter.listen(listener);
  }
}
