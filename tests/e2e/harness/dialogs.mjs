// Answering the program's native GTK dialogs (confirmations, messages, the
// update question) the way a user would: on the X display, with xdotool.
import { spawnSync } from 'node:child_process';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => spawnSync('xdotool', args, { encoding: 'utf8', timeout: 15000 });

const escapeRegex = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The ids of the windows with exactly this title. */
export function windowsTitled(title) {
  const run = xdotool('search', '--name', `^${escapeRegex(title)}$`);
  return run.status === 0 ? run.stdout.trim().split('\n').filter(Boolean) : [];
}

/**
 * Waits for the dialog with this title, gives it the keyboard and presses
 * the keys: "Return" takes the first (default) button, "Escape" dismisses.
 */
export async function answerDialog(title, keys = ['Return'], { timeout = 15000 } = {}) {
  const until = Date.now() + timeout;
  let id;
  while (!(id = windowsTitled(title)[0])) {
    if (Date.now() > until) throw new Error(`no native dialog titled "${title}"`);
    await sleep(100);
  }
  await sleep(300);
  xdotool('windowactivate', '--sync', id);
  xdotool('windowfocus', '--sync', id);
  await sleep(200);
  for (const key of keys) {
    xdotool('key', '--clearmodifiers', key);
    await sleep(150);
  }
  // It must go away.
  const gone = Date.now() + 5000;
  while (windowsTitled(title).includes(id)) {
    if (Date.now() > gone) throw new Error(`the dialog "${title}" stayed open`);
    await sleep(100);
  }
}
