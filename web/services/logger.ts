// The front end's one logger: a styled console line for every call and, with
// the writeLogs setting on, a line in this run's log file.
import { maskCredentials } from './mask';
import { createDir, writeFile } from './host/fs';
import { joinPath, resolveDir } from './host/paths';
import { settingsStore } from './stores/settings';

export { maskCredentials } from './mask';

export type LogLevel = 'INFO' | 'WARN' | 'ERROR';

export interface CategoryLogger {
  info(...args: unknown[]): void;
  warn(...args: unknown[]): void;
  error(...args: unknown[]): void;
  debug(...args: unknown[]): void;
}

export interface Logger extends CategoryLogger {
  category(name: string): CategoryLogger;
}

declare global {
  // Created by installLogger during the bootstrap; reached everywhere through the global.
  var log: Logger;
}

export const defaultLogCategory = 'APP';

/**
 * The logger of one category. It reaches the global `log` at each call, so a
 * module may take it before the bootstrap installs the logger; the category
 * is taken once for each logger installed.
 */
export function categoryLogger(name: string): CategoryLogger {
  let owner: Logger | undefined;
  let category: CategoryLogger | undefined;
  const current = (): CategoryLogger => {
    if (owner !== log || !category) {
      owner = log;
      category = log.category(name);
    }
    return category;
  };
  return {
    info: (...args) => current().info(...args),
    warn: (...args) => current().warn(...args),
    error: (...args) => current().error(...args),
    debug: (...args) => current().debug(...args),
  };
}

/** Trailing debounce of the log file. */
export const logFlushDelay = 500;

const levelColors: Record<LogLevel, string> = { INFO: '#52c41a', WARN: '#d4b106', ERROR: '#f5222d' };

const categoryPalette = [
  '#f5222d',
  '#fa541c',
  '#fa8c16',
  '#faad14',
  '#d4b106',
  '#a0d911',
  '#52c41a',
  '#13c2c2',
  '#1677ff',
  '#2f54eb',
  '#722ed1',
  '#eb2f96',
];

const resetStyle = 'color: initial; background: initial; font-weight: initial;';

export function categoryColor(category: string): string {
  if (category === defaultLogCategory) return '#000000';
  let sum = 0;
  for (let i = 0; i < category.length; i++) sum += category.charCodeAt(i);
  return categoryPalette[sum % categoryPalette.length];
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

// The hours, minutes and seconds of the last second a line was printed in:
// a busy log prints many lines within each second.
let clockSecond = NaN;
let clockText = '';

function timeOfDay(at: Date): string {
  const second = Math.floor(at.getTime() / 1000);
  if (second !== clockSecond) {
    clockSecond = second;
    clockText = `${pad(at.getHours())}:${pad(at.getMinutes())}:${pad(at.getSeconds())}.`;
  }
  return clockText + pad(at.getMilliseconds(), 3);
}

/** "YYYY-MM-DD HHmmss.log" of a local time. */
export function logFileName(at: Date): string {
  const date = `${pad(at.getFullYear(), 4)}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
  return `${date} ${pad(at.getHours())}${pad(at.getMinutes())}${pad(at.getSeconds())}.log`;
}

// Errors below the top level have no fields of their own in the file.
const nestedErrorsAsEmpty = (_key: string, value: unknown) => (value instanceof Error ? {} : value);

function argumentJson(arg: unknown): string {
  if (arg instanceof Error) {
    return JSON.stringify({ type: 'Error', message: arg.message, name: arg.name });
  }
  // An absent argument (or one JSON cannot show, such as a function) leaves an empty text.
  return JSON.stringify(arg, nestedErrorsAsEmpty) ?? '';
}

/** One line of the log file; it never holds a line break of its own. */
export function formatFileLine(at: Date, level: LogLevel, category: string, args: unknown[]): string {
  return `${at.toISOString()} [${level}] <${category}> ${args.map(argumentJson).join(' ')}`;
}

const consoleMethods: Record<LogLevel, 'info' | 'warn' | 'error'> = { INFO: 'info', WARN: 'warn', ERROR: 'error' };

/** The console line's format after its time, and its styles, for one level and category. */
type Lead = { format: string; styles: string[] };

// Made once for each level and category.
const leads: Record<LogLevel, Map<string, Lead>> = { INFO: new Map(), WARN: new Map(), ERROR: new Map() };

function leadOf(level: LogLevel, category: string): Lead {
  let lead = leads[level].get(category);
  if (!lead) {
    lead = {
      format: ` %c[${level}]%c %c<${category}>%c`,
      styles: [
        'color: #aaa; font-weight: bold;',
        `color: white; font-weight: bold; background: ${levelColors[level]}`,
        resetStyle,
        `color: ${categoryColor(category)}; font-weight: bold;`,
        resetStyle,
      ],
    };
    leads[level].set(category, lead);
  }
  return lead;
}

function printToConsole(at: Date, level: LogLevel, category: string, args: unknown[]): void {
  const { format, styles } = leadOf(level, category);
  console[consoleMethods[level]](`%c${timeOfDay(at)}${format}`, ...styles, ...args);
}

type Outcome = { failed: false } | { failed: true; error: unknown };

class AppLogger implements Logger {
  readonly startTime = new Date();
  readonly pendingLines: string[] = [];
  flushTimer: ReturnType<typeof setTimeout> | undefined;
  // The end of the last append started: appends run one at a time.
  private lastAppend: Promise<unknown> = Promise.resolve();

  info = (...args: unknown[]) => this.emitLog('INFO', defaultLogCategory, args);
  warn = (...args: unknown[]) => this.emitLog('WARN', defaultLogCategory, args);
  error = (...args: unknown[]) => this.emitLog('ERROR', defaultLogCategory, args);
  debug = (..._args: unknown[]) => {};

  category(name: string): CategoryLogger {
    return {
      info: (...args) => this.emitLog('INFO', name, args),
      warn: (...args) => this.emitLog('WARN', name, args),
      error: (...args) => this.emitLog('ERROR', name, args),
      debug: () => {},
    };
  }

  emitLog(level: LogLevel, category: string, args: unknown[]): void {
    try {
      const at = new Date();
      const masked = maskCredentials(args);
      printToConsole(at, level, category, masked);
      if (settingsStore.getState().app.writeLogs) {
        this.appendToLogFile(formatFileLine(at, level, category, masked));
      }
    } catch (e) {
      console.error('Log error', e);
    }
  }

  private appendToLogFile(line: string): void {
    this.pendingLines.push(line);
    if (this.flushTimer !== undefined) clearTimeout(this.flushTimer);
    this.flushTimer = setTimeout(() => {
      this.flushTimer = undefined;
      // Left unhandled on purpose: a failed append reaches the page's
      // "Unhandled rejection" handler.
      void this.flush();
    }, logFlushDelay);
  }

  /** Starts an append once the running one has ended; rejects when it fails. */
  flush(): Promise<void> {
    const outcome: Promise<Outcome> = this.lastAppend.then(() =>
      this.append().then(
        (): Outcome => ({ failed: false }),
        (error): Outcome => ({ failed: true, error }),
      ),
    );
    this.lastAppend = outcome;
    return outcome.then((result) => {
      if (result.failed) throw result.error;
    });
  }

  private async append(): Promise<void> {
    let taken: string[] = [];
    try {
      const path = await this.resolveLogFile();
      taken = this.pendingLines.splice(0);
      if (taken.length === 0) return;
      await writeFile(path, `${taken.join('\n')}\n`, { append: true, private: true });
      taken = [];
    } finally {
      if (taken.length > 0) this.pendingLines.unshift(...taken);
    }
  }

  private async resolveLogFile(): Promise<string> {
    const folder = await resolveDir('appLog');
    // Only the user can read the log: the folder is made 0700, or made so when an earlier version left it open.
    await createDir(folder, { private: true });
    return joinPath(folder, logFileName(this.startTime));
  }
}

let installed: { logger: AppLogger; remove: () => void } | undefined;

/** Creates the run's logger as the global `log` and logs the page's uncaught failures. */
export function installLogger(): Logger {
  installed?.remove();
  const logger = new AppLogger();
  globalThis.log = logger;

  const onError = (event: Event) => {
    const e = event as ErrorEvent;
    logger.error('Window error', { error: e.error, message: e.message, filename: e.filename });
  };
  const onRejection = (event: Event) => {
    const e = event as PromiseRejectionEvent;
    logger.error('Unhandled rejection', { promise: e.promise, reason: e.reason });
  };
  const page = typeof window === 'undefined' ? undefined : window;
  page?.addEventListener('error', onError);
  page?.addEventListener('unhandledrejection', onRejection);
  installed = {
    logger,
    remove: () => {
      page?.removeEventListener('error', onError);
      page?.removeEventListener('unhandledrejection', onRejection);
    },
  };
  return logger;
}
