// A logger for tests that keeps every line; lines reach the console only with
// VORLANE_TEST_LOG=1.
import type { CategoryLogger, Logger } from '../services';

export type LogLine = { level: 'INFO' | 'WARN' | 'ERROR'; category: string; message: unknown; args: unknown[] };

export const logLines: LogLine[] = [];

const verbose = typeof process !== 'undefined' && process.env.VORLANE_TEST_LOG === '1';

function categoryLogger(category: string): CategoryLogger {
  const line =
    (level: LogLine['level']) =>
    (message?: unknown, ...args: unknown[]) => {
      logLines.push({ level, category, message, args });
      if (verbose) console.log(`[${level}] <${category}>`, message, ...args);
    };
  return { info: line('INFO'), warn: line('WARN'), error: line('ERROR'), debug: () => {} };
}

export function installRecordingLogger(): Logger {
  const logger: Logger = { ...categoryLogger('APP'), category: categoryLogger };
  globalThis.log = logger;
  return logger;
}

/** The messages logged under a category at a level, in order. */
export function messages(category: string, level?: LogLine['level']): unknown[] {
  return logLines.filter((l) => l.category === category && (!level || l.level === level)).map((l) => l.message);
}
