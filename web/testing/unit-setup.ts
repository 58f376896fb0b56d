// Run before every unit test file: the page's global `log` is the stand-in,
// its calls cleared before each test.
import { beforeEach } from 'vitest';
import { installLogStandIn, type LogStandIn } from './log-stand-in';

installLogStandIn();

beforeEach(() => {
  (globalThis.log as unknown as Partial<LogStandIn>).clear?.();
});
