// What the installer window's scenarios share: the command line they run
// under, the build's product, screenshots, and steps several of them take.
//
//   node linux_window.mjs <scenario> <vontrel-setup> <linux_window_x11> <artifacts folder>
import fs from 'node:fs';
import path from 'node:path';
import { alive, checkEqual, findWindows, runSync, until, windowFacts } from './linux_window_driver.mjs';

export const [scenario, setup, x11Tool, artifacts] = process.argv.slice(2);
export const shots = path.join(artifacts, scenario);
fs.rmSync(shots, { recursive: true, force: true });
// The product this build embeds (CTest names it): a run must install it whole.
if (!process.env.VONTREL_BUILD_PAYLOAD) throw new Error('VONTREL_BUILD_PAYLOAD names the build\'s product: run this through CTest');
export const PRODUCT_SIZE = fs.statSync(process.env.VONTREL_BUILD_PAYLOAD).size;
export const PAGE = 'vontrel://installer/index.html';

let shotNumber = 0;
// Where the next screenshot goes, numbered in the order they are taken.
export const shotFile = (name) => path.join(shots, `${String(++shotNumber).padStart(2, '0')}-${name}.png`);
export const shot = (driver, name) => driver.screenshot(shotFile(name));

export function silentInstall(user) {
  const r = runSync(setup, ['--silent', '--dir', user.install], user.env);
  checkEqual([r.status, r.stderr], [0, ''], 'a first install, silent');
}

export function readEntry(user) {
  const values = JSON.parse(fs.readFileSync(user.uninstallKey, 'utf8'));
  return Object.fromEntries(values.map((v) => [v.name, v.data]));
}

export function theWindow(display, title) {
  const ids = findWindows(display, title, { visible: true });
  checkEqual(ids.length, 1, `one window titled "${title}" on the X server`);
  return windowFacts(display, ids[0]);
}

// The page's close button ends the program through the close guard.
export async function closeFromPage(driver, display, pid, label) {
  // The click's answer may be lost with the window it closed.
  await driver.click(await driver.button(label)).catch(() => {});
  await until(`the program (pid ${pid}) to end`, () => !alive(pid), { timeout: 10000 });
  checkEqual(findWindows(display, '.*Vontrel').length, 0, `"${label}" closes the window and ends the program`);
}
