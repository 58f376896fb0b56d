import { describe, it, expect, vi, afterEach } from 'vitest';
import {
  FROM_HOST_EVENT,
  TO_HOST_EVENT,
  callService,
  hostChannel,
  hostRejectionReason,
  invoke,
  listenHostEvent,
} from './host-bridge';

type Sent = { id: string; kind: string; command?: string; family?: string; service?: string; args: unknown };

// Plays the host on the bridge's channel: records what the page sends and
// lets the test answer.
function fakeHost() {
  const sent: Sent[] = [];
  const onSend = (event: Event) => sent.push(JSON.parse((event as CustomEvent<string>).detail));
  hostChannel().addEventListener(TO_HOST_EVENT, onSend);
  const deliver = (message: unknown) =>
    hostChannel().dispatchEvent(new CustomEvent(FROM_HOST_EVENT, { detail: JSON.stringify(message) }));
  return { sent, deliver, stop: () => hostChannel().removeEventListener(TO_HOST_EVENT, onSend) };
}

describe('host bridge', () => {
  let host: ReturnType<typeof fakeHost>;
  afterEach(() => host.stop());

  it('sends commands and service calls and matches each reply to its call', async () => {
    host = fakeHost();
    const fetch = invoke('network_fetch', { method: 'GET' });
    const exists = callService('fs', 'fs_exists', { path: '/tmp' });
    expect(host.sent).toMatchObject([
      { kind: 'command', command: 'network_fetch', args: { method: 'GET' } },
      { kind: 'service', family: 'fs', service: 'fs_exists', args: { path: '/tmp' } },
    ]);
    expect(host.sent[0].id).not.toBe(host.sent[1].id);
    // Replies arrive in the order the host finishes, not the order of the calls.
    host.deliver({ type: 'reply', id: host.sent[1].id, ok: true, value: true });
    host.deliver({ type: 'reply', id: host.sent[0].id, ok: false, error: 'Invalid method' });
    await expect(exists).resolves.toBe(true);
    await expect(fetch).rejects.toBe('Invalid method');
  });

  it('sends a lone surrogate as U+FFFD, which the host can read (it drops a message it cannot)', () => {
    host = fakeHost();
    const texts: string[] = [];
    const onSend = (event: Event) => texts.push((event as CustomEvent<string>).detail);
    hostChannel().addEventListener(TO_HOST_EVENT, onSend);
    void callService('path', 'path_join', { segments: ['/downloads', 'cut \ud83d.jpg', 'pair \ud83d\ude00'] });
    hostChannel().removeEventListener(TO_HOST_EVENT, onSend);
    expect(texts[0]).not.toMatch(/\\ud[89a-f]/i);
    expect(host.sent[0].args).toEqual({ segments: ['/downloads', 'cut \ufffd.jpg', 'pair \ud83d\ude00'] });
  });

  it('warns about and drops a reply whose call it does not know', async () => {
    host = fakeHost();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    host.deliver({ type: 'reply', id: 'from-before-a-reload', ok: true, value: 1 });
    expect(warn).toHaveBeenCalledOnce();
    expect(String(warn.mock.calls[0][0])).toContain('from-before-a-reload');
    warn.mockRestore();
  });

  it('hands host events to their listeners until they stop listening', () => {
    host = fakeHost();
    const seen: unknown[] = [];
    const stop = listenHostEvent('child-output', (payload) => seen.push(payload));
    host.deliver({ type: 'event', event: 'child-output', payload: { line: 'a' } });
    host.deliver({ type: 'event', event: 'other', payload: 'ignored' });
    stop();
    host.deliver({ type: 'event', event: 'child-output', payload: { line: 'b' } });
    expect(seen).toEqual([{ line: 'a' }]);
  });
});

describe('the reason of a host rejection', () => {
  it.each([
    ['the OS words after the path', 'cannot create the folder /a/b: Permission denied', 'Permission denied'],
    ['a path that holds ": " itself', 'cannot write the file /a: b/c: No space left on device', 'No space left on device'],
    ['a text without a reason, whole', 'unknown service', 'unknown service'],
    ['no text, the fallback', '', '?'],
    ['a failure that is not a text, by its message', new Error('cannot open /x: Is a directory'), 'Is a directory'],
  ])('gives %s', (_case, rejection, reason) => {
    expect(hostRejectionReason(rejection, '?')).toBe(reason);
  });
});
