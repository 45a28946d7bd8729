// The removal through its window: one that purges the settings folders, and
// the uninstaller's hand-over to a temporary copy of itself.
import fs from 'node:fs';
import path from 'node:path';
import { closeFromPage, setup, shot, silentInstall, theWindow, x11Tool } from './linux_window_common.mjs';
import {
  alive,
  atExit,
  check,
  checkEqual,
  findWindows,
  makeUser,
  runSync,
  startXServer,
  until,
  WebDriver,
  windowFacts,
} from './linux_window_driver.mjs';

// Without the test identity: under it the purge is skipped by design. The
// window is then on the private X server's screen, centred.
export async function removalWithPurge() {
  const display = await startXServer();
  const user = makeUser(display, { testIdentity: false });
  silentInstall(user);
  const settings = [user.appdata, user.localappdata].map((base) => path.join(base, 'com.kestranestudios.vontrel'));
  for (const folder of settings) {
    fs.mkdirSync(path.join(folder, 'nested'), { recursive: true });
    fs.writeFileSync(path.join(folder, 'nested', 'settings.json'), '{}');
  }

  const driver = await WebDriver.start(user.env);
  await driver.open(setup, ['--uninstall', '--dir', user.install]);
  await driver.step('ready');
  await shot(driver, 'ready');
  const win = theWindow(display, 'Rimuovi Vontrel');
  checkEqual([win.x, win.y, win.width, win.height], [210, 130, 860, 540], 'the window is centred on the 1280 × 800 screen');
  checkEqual(await driver.text(await driver.find('main h1')), 'Rimuovi Vontrel', 'the removal heading');

  const box = await driver.find('main input[type=checkbox]');
  checkEqual(await driver.selected(box), false, 'the purge box starts unchecked');
  await driver.click(box);
  await driver.click(await driver.button('Rimuovi'));
  await driver.step('done');
  await shot(driver, 'done');
  checkEqual(await driver.text(await driver.find('main h1')), 'Vontrel è stato rimosso', 'the removal done heading');

  check(!fs.existsSync(user.install), 'the install folder is gone');
  check(!fs.existsSync(path.dirname(user.uninstallKey)), 'the uninstall entry is gone');
  check(!fs.existsSync(user.startMenuLink) && !fs.existsSync(user.desktopLink), 'both links are gone');
  for (const folder of settings) check(!fs.existsSync(folder), `the settings folder ${folder} is gone`);

  await closeFromPage(driver, display, win.pid, 'Chiudi');
}

// The uninstaller in the install folder hands over to a copy of itself in the
// temporary folder, which opens the removal window and deletes itself after
// the window closes. No WebDriver here: the copy is started by the program.
export async function uninstallerRelaunch() {
  const display = await startXServer();
  const user = makeUser(display, { testIdentity: true });
  silentInstall(user);
  const uninstaller = path.join(user.install, 'uninstall.exe');
  const first = runSync(uninstaller, [], user.env, { quiet: true });
  checkEqual(first.status, 0, 'uninstall.exe ends at once with 0');

  const id = await until('the removal window', () => findWindows(display, 'Rimuovi Vontrel', { visible: true })[0]);
  const win = windowFacts(display, id);
  atExit(() => alive(win.pid) && process.kill(win.pid, 'SIGKILL'));
  // Named after the process that made it, the one that has ended.
  const copy = path.join(user.tmp, `Vontrel-Uninstall-${first.pid}.exe`);
  checkEqual(fs.readlinkSync(`/proc/${win.pid}/exe`), copy, 'the window belongs to the temporary copy');
  const args = fs.readFileSync(`/proc/${win.pid}/cmdline`, 'utf8').split('\0').slice(1, -1);
  checkEqual(args, ['--uninstall', '--dir', user.install], 'the copy is told to remove the install folder');
  checkEqual([win.width, win.height], [860, 540], 'the removal window is 860 × 540');

  // The system's close request (what Alt+F4 sends), not a kill: the copy must
  // reach its final exit to arrange its own deletion.
  const closed = runSync(x11Tool, ['close', id], user.env);
  checkEqual(closed.status, 0, 'the close request was sent');
  await until('the copy to end', () => !alive(win.pid), { timeout: 10000 });
  await until('the copy to be deleted', () => !fs.existsSync(copy), { timeout: 15000 });
  check(true, 'the temporary copy deletes itself after its window closes');
  check(fs.existsSync(path.join(user.install, 'vontrel.exe')), 'closing the window removed nothing');
}
