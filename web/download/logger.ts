// The pipeline's logger.
import { categoryLogger, type CategoryLogger } from '../services';

const dlLogger = categoryLogger('DL');
/** The "DL" logger; it reaches the global logger when it logs, so it can be taken before boot. */
export function downloadLogger(): CategoryLogger {
  return dlLogger;
}
