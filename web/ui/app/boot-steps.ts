import { aria2Client, restartFailureText } from '../../download';
import type { BootStep } from './boot';

/** The start-up steps, run before the layout is shown. */
export function bootSteps(): BootStep[] {
  return [
    {
      name: 'aria',
      fn: async () => {
        try {
          await aria2Client.bootstrap();
        } catch (e) {
          log.error('Failed to start aria2', e);
          throw new Error(restartFailureText);
        }
      },
    },
  ];
}
