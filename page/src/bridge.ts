// The page's only contact with the native side. The shell injects
// window.__setupTransport before any page script runs; messages are JSON text:
//   page → native  {"id": n, "cmd": "...", "args": {...}}
//   native → page  {"id": n, "ok": true, "value": ...} | {"id": n, "ok": false, "error": ...}
//                  {"event": "...", "payload": ...}

import { NO_TRANSPORT } from './texts';

export interface Transport {
  post(text: string): void;
  onmessage: ((text: string) => void) | null;
}

declare global {
  interface Window {
    __setupTransport?: Transport;
  }
}

export type Unlisten = () => void;

export interface Bridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  /** Settles once the native side has accepted the subscription. */
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

export function createBridge(getTransport: () => Transport | undefined): Bridge {
  let nextId = 1;
  let attached: Transport | undefined;
  const pending = new Map<number, { resolve(value: unknown): void; reject(error: unknown): void }>();
  const handlers = new Map<string, Set<(payload: unknown) => void>>();

  const receive = (text: string) => {
    let message: any;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (message === null || typeof message !== 'object') return;
    if (typeof message.event === 'string') {
      for (const handler of [...(handlers.get(message.event) ?? [])]) handler(message.payload);
      return;
    }
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if (message.ok === true) call.resolve(message.value);
    else call.reject(message.error);
  };

  const transport = (): Transport => {
    const current = getTransport();
    if (!current) throw new Error(NO_TRANSPORT);
    if (current !== attached) {
      current.onmessage = receive;
      attached = current;
    }
    return current;
  };

  const invoke = <T>(cmd: string, args: Record<string, unknown> = {}) =>
    new Promise<T>((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
      try {
        transport().post(JSON.stringify({ id, cmd, args }));
      } catch (error) {
        pending.delete(id);
        reject(error);
      }
    });

  const listen = async (event: string, handler: (payload: unknown) => void): Promise<Unlisten> => {
    // Registered before asking, so an event sent right after the native side
    // subscribes, but before its answer arrives, is not lost.
    const set = handlers.get(event) ?? new Set();
    handlers.set(event, set);
    const own = (payload: unknown) => handler(payload);
    set.add(own);
    try {
      await invoke('event.listen', { event });
    } catch (error) {
      set.delete(own);
      throw error;
    }
    let ended = false;
    return () => {
      if (ended) return;
      ended = true;
      set.delete(own);
      invoke('event.unlisten', { event }).catch(() => {});
    };
  };

  return { invoke, listen };
}

const bridge = createBridge(() => window.__setupTransport);
export const invoke = bridge.invoke;
export const listen = bridge.listen;

/**
 * Makes a bar move the window: a primary-button press on the bar itself (not on
 * its buttons) asks the shell to start dragging. The second press of a double
 * press is ignored, since the window has nothing to maximise.
 */
export function dragRegion(bar: HTMLElement, send: Bridge['invoke'] = invoke): Unlisten {
  const press = (event: MouseEvent) => {
    if (event.button !== 0 || event.target !== bar || event.detail > 1) return;
    send('window.start_dragging', {}).catch(() => {});
  };
  bar.addEventListener('mousedown', press);
  return () => bar.removeEventListener('mousedown', press);
}
