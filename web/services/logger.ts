// The front end's one logger. (Contract: the full logger replaces this body.)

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
  // eslint-disable-next-line no-var
  var log: Logger;
}

export const defaultLogCategory = 'APP';

function consoleLogger(category: string): CategoryLogger {
  return {
    info: (...args) => console.info(`<${category}>`, ...args),
    warn: (...args) => console.warn(`<${category}>`, ...args),
    error: (...args) => console.error(`<${category}>`, ...args),
    debug: () => {},
  };
}

export function installLogger(): Logger {
  const logger: Logger = { ...consoleLogger(defaultLogCategory), category: consoleLogger };
  globalThis.log = logger;
  return logger;
}
