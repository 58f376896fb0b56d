// Answering the host's native dialogs under Xvfb with xdotool.
import { spawnSync } from 'node:child_process';
import { eventually, sleep } from './wait.mjs';

export function xdotool(...args) {
  return spawnSync('xdotool', args, { encoding: 'utf8', timeout: 15000 });
}

/** Waits for the window with exactly this title, gives it the keyboard and types the keys. */
export async function pressInDialog(title, ...keys) {
  const found = await eventually(
    `the window ${title}`,
    () => {
      const run = xdotool('search', '--name', `^${title}$`);
      return run.status === 0 && run.stdout.trim().split('\n')[0];
    },
    { timeout: 10000 },
  );
  await sleep(300);
  xdotool('windowfocus', '--sync', found);
  await sleep(200);
  for (const key of keys) {
    xdotool('key', '--clearmodifiers', key);
    await sleep(150);
  }
}
