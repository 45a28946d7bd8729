// The window on the screen: dragged by its header bar, the folder dialog it
// owns, and its placement on a scaled screen.
import fs from 'node:fs';
import path from 'node:path';
import { PRODUCT_SIZE, readEntry, setup, shot, shotFile, theWindow } from './linux_window_common.mjs';
import {
  check,
  checkEqual,
  findWindows,
  makeUser,
  screenShot,
  sleep,
  startXServer,
  until,
  WebDriver,
  windowFacts,
  xinput,
} from './linux_window_driver.mjs';

// Without the test identity, so the window stands on the private screen where
// the X server's own pointer and keyboard reach it.
export async function dragAndFolderDialog() {
  const display = await startXServer();
  const user = makeUser(display, { testIdentity: false });
  const driver = await WebDriver.start(user.env);
  await driver.open(setup, ['--dir', user.install]);
  await driver.step('ready');
  const win = theWindow(display, 'Installa Vontrel');
  const id = findWindows(display, 'Installa Vontrel')[0];

  const bar = await driver.script(
    `const header = document.querySelector('header');
     const r = header.getBoundingClientRect();
     const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
     return { x, y, onBar: document.elementFromPoint(x, y) === header };`,
  );
  check(bar.onBar, 'the point to press is the header bar itself');
  const [px, py] = [win.x + bar.x, win.y + bar.y];
  await xinput(
    display,
    ['mousemove', px, py],
    ['mousedown', 1],
    ...[1, 2, 3, 4, 5].map((i) => ['mousemove', px + 20 * i, py + 16 * i]),
  );
  // The drag starts once the press has travelled through the bridge, which may
  // be after the pointer got there; it still counts from the press, so the
  // window ends up moved by the pointer's whole travel. Small moves keep motion
  // coming until then.
  let moved;
  await until('the window to follow the pointer', async () => {
    moved = windowFacts(display, id);
    if (moved.x - win.x === 100 && moved.y - win.y === 80) return true;
    await xinput(display, ['mousemove', px + 101, py + 81], ['mousemove', px + 100, py + 80]);
    return false;
  }, { timeout: 5000 }).catch(() => {});
  await xinput(display, ['mouseup', 1]);
  moved = windowFacts(display, id);
  checkEqual([moved.x - win.x, moved.y - win.y], [100, 80], 'dragging the header bar moves the window with the pointer');

  const folder = () => driver.script(`return document.querySelector('.path span').title;`);
  const openDialog = async () => {
    await driver.click(await driver.button('Cambia'));
    const dialogId = await until('the folder dialog', () => findWindows(display, 'Dove installare Vontrel', { visible: true })[0]);
    // Mapped is not yet ready for keys: GTK still lays the dialog out.
    await sleep(700);
    return { id: dialogId, ...windowFacts(display, dialogId) };
  };
  const dialogGone = () => until('the dialog to close', () => findWindows(display, 'Dove installare Vontrel', { visible: true }).length === 0);

  let dialog = await openDialog();
  checkEqual(dialog.transientFor, Number(id), 'the folder dialog belongs to the installer window');
  check(dialog.modal, 'the folder dialog is modal');
  // The dialog runs a loop of its own inside the program's; the page is
  // still answered from there.
  const answered = await driver.script(
    `return new Promise((resolve) => {
       const transport = window.__setupTransport, page = transport.onmessage;
       const end = (ok) => { transport.onmessage = page; resolve(ok); };
       transport.onmessage = (text) => (JSON.parse(text).id === 424242 ? end(true) : page && page(text));
       transport.post(JSON.stringify({ id: 424242, cmd: 'info' }));
       setTimeout(() => end(false), 3000);
     });`,
  );
  check(answered, 'a request of the page is answered while the folder dialog is open');
  screenShot(display, shotFile('folder-dialog'));
  // With no window manager nothing gives the dialog the keyboard; we do.
  await xinput(display, ['windowfocus', '--sync', dialog.id], ['key', 'Escape']);
  await dialogGone();
  await sleep(300);
  checkEqual(await folder(), user.install, 'a cancelled dialog leaves the folder as it was');

  dialog = await openDialog();
  // Typing a path races the location field's completion; the home folder's
  // key and the dialog's own button are two keys that always mean the same.
  // The home folder shows nothing to select, so its folder is the choice.
  await xinput(display, ['windowfocus', '--sync', dialog.id], ['key', 'alt+Home'], ['sleep', 0.5], ['key', 'alt+s']);
  await dialogGone();
  const chosen = path.join(user.home, 'Vontrel');
  await until('the folder box to change', async () => (await folder()) === chosen, { timeout: 5000 });
  check(true, 'the chosen folder gets its own Vontrel folder in the folder box');
  await shot(driver, 'folder-chosen');
  const described = await driver.script(
    `const cambia = [...document.querySelectorAll('main button')].find((b) => b.textContent === 'Cambia');
     return document.getElementById(cambia.getAttribute('aria-describedby'))?.textContent;`,
  );
  checkEqual(described, chosen, '"Cambia" is described by the chosen folder');

  await driver.click(await driver.button('Installa'));
  await driver.step('done');
  checkEqual(fs.statSync(path.join(chosen, 'vontrel.exe')).size, PRODUCT_SIZE, 'the run installs into the chosen folder');
  check(!fs.existsSync(user.install), 'and not into the first one');
  checkEqual(readEntry(user).InstallLocation, chosen, 'the uninstall entry names the chosen folder');
}

// On a screen scaled by two the test placement is still in physical pixels,
// and the page still has its 860 × 540 logical pixels.
export async function scaledPlacement() {
  const display = await startXServer();
  const user = makeUser(display, { testIdentity: true });
  user.env.GDK_SCALE = '2';
  const driver = await WebDriver.start(user.env);
  await driver.open(setup, ['--dir', user.install]);
  await driver.step('ready');
  await shot(driver, 'ready-scale-2');
  const win = theWindow(display, 'Installa Vontrel');
  checkEqual([win.x, win.y], [-6000, 0], 'the window stands at physical (−6000, 0)');
  checkEqual([win.width, win.height], [1720, 1080], 'the window is 1720 × 1080 physical pixels');
  checkEqual(await driver.script('return [innerWidth, innerHeight, devicePixelRatio];'), [860, 540, 2],
             'the page has 860 × 540 logical pixels');
}
