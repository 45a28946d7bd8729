// The page must behave like a program window, not a browser tab: no reload,
// print, find, view-source or zoom shortcuts and no context menu.

const CTRL_KEYS = new Set(['r', 'R', 'p', 'P', 'f', 'F', 'g', 'G', 'u', 'U', '+', '-', '0']);

export function isBlockedKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey'>): boolean {
  return event.key === 'F5' || (event.ctrlKey && CTRL_KEYS.has(event.key));
}

export function installGuards(target: Window): void {
  target.addEventListener('contextmenu', (event) => event.preventDefault(), { capture: true });
  target.addEventListener(
    'keydown',
    (event) => {
      if (isBlockedKey(event)) event.preventDefault();
    },
    { capture: true },
  );
}
