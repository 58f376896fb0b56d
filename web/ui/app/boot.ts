import { useMount } from 'ahooks';
import { useState } from 'react';
import { errorText } from '../../services';
import { aria2Client, restartFailureText, type Aria2Client } from '../../download';

/** One start-up step. */
export type BootStep = { name: string; fn: () => Promise<void> };

/** Runs the steps once, in order; the first failure stops the boot for good. */
export function useBoot(steps: () => BootStep[]): { ready: boolean; error?: string } {
  const [ready, setReady] = useState(false);
  const [error, setError] = useState<string>();
  useMount(async () => {
    for (const step of steps()) {
      log.info(`Boot ${step.name}`);
      try {
        await step.fn();
      } catch (e) {
        log.error(`UI Boot error name=${step.name}`, e);
        setError(errorText(e, ''));
        return;
      }
    }
    setReady(true);
  });
  return { ready, error };
}

/** The failure text once aria2c could not be started again after an exit. */
export function useRestartFailure(client: Aria2Client = aria2Client): string | undefined {
  const [error, setError] = useState<string>();
  useMount(() => client.onRestartFailed.listen(() => setError(restartFailureText)));
  return error;
}
