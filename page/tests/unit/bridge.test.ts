import { describe, expect, it } from 'vitest';
import { createBridge, type Transport } from '../../src/bridge';

function fixture() {
  const posted: any[] = [];
  const transport: Transport = { onmessage: null, post: (text) => posted.push(JSON.parse(text)) };
  const bridge = createBridge(() => transport);
  const deliver = (message: unknown) => transport.onmessage!(typeof message === 'string' ? message : JSON.stringify(message));
  return { bridge, posted, deliver };
}

describe('invoke', () => {
  it('sends the command with its arguments and settles each call by its own id', async () => {
    const { bridge, posted, deliver } = fixture();
    const first = bridge.invoke('info');
    const second = bridge.invoke('run', { option: true });
    expect(posted).toEqual([
      { id: 1, cmd: 'info', args: {} },
      { id: 2, cmd: 'run', args: { option: true } },
    ]);
    deliver({ id: 2, ok: false, error: 'Operazione già in corso.' });
    deliver({ id: 1, ok: true, value: { removing: false } });
    await expect(first).resolves.toEqual({ removing: false });
    await expect(second).rejects.toBe('Operazione già in corso.');
  });

  it('ignores malformed messages and answers to nobody', async () => {
    const { bridge, deliver } = fixture();
    const call = bridge.invoke('pick_dir');
    for (const junk of ['not json', 'null', '42', '{"id":99,"ok":true,"value":1}', '{"event":7}']) deliver(junk);
    deliver({ id: 1, ok: true, value: null });
    await expect(call).resolves.toBeNull();
  });

  it('rejects when the shell injected no transport', async () => {
    const bridge = createBridge(() => undefined);
    await expect(bridge.invoke('info')).rejects.toBeInstanceOf(Error);
  });
});

describe('listen', () => {
  it('settles once subscribed, delivers payloads, and ends its subscription once', async () => {
    const { bridge, posted, deliver } = fixture();
    const seen: unknown[] = [];
    const listening = bridge.listen('progress', (payload) => seen.push(payload));
    expect(posted).toEqual([{ id: 1, cmd: 'event.listen', args: { event: 'progress' } }]);
    deliver({ event: 'progress', payload: 0.1 }); // sent before the answer: still ours
    deliver({ id: 1, ok: true, value: null });
    const unlisten = await listening;
    deliver({ event: 'progress', payload: 0.42 });
    deliver({ event: 'other', payload: 1 });
    unlisten();
    unlisten();
    deliver({ event: 'progress', payload: 0.9 });
    expect(seen).toEqual([0.1, 0.42]);
    expect(posted.slice(1)).toEqual([{ id: 2, cmd: 'event.unlisten', args: { event: 'progress' } }]);
  });

  it('delivers nothing when the subscription is refused', async () => {
    const { bridge, deliver } = fixture();
    const seen: unknown[] = [];
    const listening = bridge.listen('progress', (payload) => seen.push(payload));
    deliver({ id: 1, ok: false, error: 'negato' });
    await expect(listening).rejects.toBe('negato');
    deliver({ event: 'progress', payload: 0.5 });
    expect(seen).toEqual([]);
  });
});
