// Child programs and opening paths or links with the desktop's handler.
import { callService, listenHostEvent } from '../host-bridge';

/** One event of a child, as the host sends it on "shell-child". */
export type ChildEvent =
  | { childId: number; kind: 'stdout'; line: string }
  | { childId: number; kind: 'stderr'; line: string }
  | { childId: number; kind: 'terminated'; code: number | null; signal: number | null };

export type ChildHandlers = {
  onStdout?: (line: string) => void;
  onStderr?: (line: string) => void;
  onTerminated?: (status: { code: number | null; signal: number | null }) => void;
};

export type Child = { id: number; kill: () => Promise<void> };

const handlers = new Map<number, ChildHandlers>();
// Events that arrive before their child's id is known wait here.
const early = new Map<number, ChildEvent[]>();
let following = false;

function dispatch(event: ChildEvent): void {
  const h = handlers.get(event.childId);
  if (!h) {
    const queue = early.get(event.childId) ?? [];
    queue.push(event);
    early.set(event.childId, queue);
    return;
  }
  if (event.kind === 'stdout') h.onStdout?.(event.line);
  else if (event.kind === 'stderr') h.onStderr?.(event.line);
  else {
    handlers.delete(event.childId);
    h.onTerminated?.({ code: event.code, signal: event.signal });
  }
}

function follow(): void {
  if (following) return;
  following = true;
  listenHostEvent('shell-child', (payload) => dispatch(payload as ChildEvent));
}

/**
 * Starts a program of the shell scope ("explorer", or the side program
 * "binaries/aria2c" with `sideProgram`). Output arrives line by line in the
 * order written; termination comes after the last line.
 */
export async function execute(
  program: string,
  args: string[],
  options: { sideProgram?: boolean } & ChildHandlers = {},
): Promise<Child> {
  follow();
  const { sideProgram = false, ...childHandlers } = options;
  const { childId } = await callService<{ childId: number }>('shell', 'shell_execute', { program, args, sideProgram });
  handlers.set(childId, childHandlers);
  const waiting = early.get(childId) ?? [];
  early.delete(childId);
  waiting.forEach(dispatch);
  return { id: childId, kill: () => killChild(childId) };
}

export function killChild(childId: number): Promise<void> {
  return callService('shell', 'shell_kill_child', { childId });
}

/** Opens a path or URL with the desktop's default handler. */
export function open(target: string): Promise<void> {
  return callService('shell', 'shell_open', { path: target });
}
