// The pipeline's logger.
import type { CategoryLogger } from '../services';

let dlLogger: CategoryLogger | null = null;
/** The "DL" logger, taken on first use: the store exists before the global logger. */
export function downloadLogger(): CategoryLogger {
  return (dlLogger ??= log.category('DL'));
}
