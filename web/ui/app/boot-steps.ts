import type { BootStep } from './boot';

/** The start-up steps, run before the layout is shown. */
export function bootSteps(): BootStep[] {
  return [];
}
