// The installer window on Linux, driven as a user would: WebDriver clicks in
// the real page of the real program under a private X server, and the results
// are read from the throw-away user's files and from the X server.
//
//   node linux_window.mjs <scenario> <vontrel-setup> <linux_window_x11> <artifacts folder>
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  WebDriver,
  alive,
  atExit,
  check,
  checkEqual,
  cleanUp,
  findWindows,
  makeUser,
  runSync,
  screenShot,
  sleep,
  startDetached,
  startXServer,
  until,
  windowFacts,
  xinput,
} from './linux_window_driver.mjs';

const [scenario, setup, x11Tool, artifacts] = process.argv.slice(2);
const shots = path.join(artifacts, scenario);
fs.rmSync(shots, { recursive: true, force: true });
// The product this build embeds (CTest names it): a run must install it whole.
if (!process.env.VONTREL_BUILD_PAYLOAD) throw new Error('VONTREL_BUILD_PAYLOAD names the build\'s product: run this through CTest');
const PRODUCT_SIZE = fs.statSync(process.env.VONTREL_BUILD_PAYLOAD).size;
const RUNNING = 'Vontrel è aperto. Salva il lavoro, chiudilo e riprova.';
const PAGE = 'vontrel://installer/index.html';

let shotNumber = 0;
const shot = (driver, name) => driver.screenshot(path.join(shots, `${String(++shotNumber).padStart(2, '0')}-${name}.png`));

function silentInstall(user) {
  const r = runSync(setup, ['--silent', '--dir', user.install], user.env);
  checkEqual([r.status, r.stderr], [0, ''], 'a first install, silent');
}

function readEntry(user) {
  const values = JSON.parse(fs.readFileSync(user.uninstallKey, 'utf8'));
  return Object.fromEntries(values.map((v) => [v.name, v.data]));
}

function theWindow(display, title) {
  const ids = findWindows(display, title, { visible: true });
  checkEqual(ids.length, 1, `one window titled "${title}" on the X server`);
  return windowFacts(display, ids[0]);
}

// The page's close button ends the program through the close guard.
async function closeFromPage(driver, display, pid, label) {
  // The click's answer may be lost with the window it closed.
  await driver.click(await driver.button(label)).catch(() => {});
  await until(`the program (pid ${pid}) to end`, () => !alive(pid), { timeout: 10000 });
  checkEqual(findWindows(display, '.*Vontrel').length, 0, `"${label}" closes the window and ends the program`);
}

// From the press that starts a run to its end, what a screen reader is given
// as the progress bar's value, and every moment the focus stands on the
// document rather than on an element.
const WATCH_RUN = `
  window.__run = { values: [], dropped: [] };
  const logo = document.querySelector('.logo');
  new MutationObserver(() => {
    if (logo.getAttribute('role') !== 'progressbar') return;
    const value = ['aria-valuemin', 'aria-valuemax', 'aria-valuenow', 'aria-valuetext'].map((name) => logo.getAttribute(name));
    if (value.join() !== window.__run.values.at(-1)?.join()) window.__run.values.push(value);
  }).observe(logo, { attributes: true });
  window.__run.inMain = !!logo.closest('main');
  setInterval(() => {
    const active = document.activeElement;
    if (!active || active === document.body) window.__run.dropped.push(document.querySelector('main > section:last-of-type')?.dataset.step);
  }, 5);
`;

async function checkRunHeard(driver) {
  const run = await driver.script('return window.__run;');
  check(run.inMain, 'the progress bar lies inside the main region');
  check(run.values.length >= 2, `the progress bar's value changes during the run: ${JSON.stringify(run.values)}`);
  checkEqual(run.values[0].slice(0, 3), ['0', '100', '0'], 'the progress bar starts at 0 of 0 to 100');
  check(
    run.values.every(([min, max, now, text], i) => min === '0' && max === '100' && text === `${now} per cento` && (i === 0 || Number(now) > Number(run.values[i - 1][2]))),
    `the value rises in whole percent, said in Italian: ${JSON.stringify(run.values)}`,
  );
  checkEqual(run.dropped, [], 'the focus never falls to the document on the way');
}

async function installWithoutDesktop() {
  const display = await startXServer();
  const user = makeUser(display, { testIdentity: true });
  const driver = await WebDriver.start(user.env);
  const log = path.join(user.tmp, 'setup.log');
  await driver.open(setup, ['--dir', user.install, '--log', log]);
  await driver.step('ready');
  await shot(driver, 'ready');

  const win = theWindow(display, 'Installa Vontrel');
  checkEqual([win.width, win.height], [860, 540], 'the client area is 860 × 540');
  checkEqual([win.x, win.y], [-6000, 0], 'under test the window stands at (−6000, 0)');
  check(win.motif && (win.motif[0] & 2) && win.motif[2] === 0, 'the window asks for no decorations (_MOTIF_WM_HINTS)');
  checkEqual(win.acceptsInput, 'False', 'under test the window takes no focus (WM_HINTS)');

  // The policy travels as a header of the page host's answer; only a header
  // the webview honours refuses an inline script.
  const policy = await driver.script(
    `return new Promise((resolve) => {
       document.addEventListener('securitypolicyviolation', (e) => resolve({ directive: e.effectiveDirective, ran: !!window.__inline }), { once: true });
       const s = document.createElement('script');
       s.textContent = 'window.__inline = true';
       document.head.append(s);
       setTimeout(() => resolve({ directive: null, ran: !!window.__inline }), 2000);
     });`,
  );
  checkEqual(policy, { directive: 'script-src-elem', ran: false }, 'the Content-Security-Policy header refuses an inline script');

  // Links away from the page host: neither the window nor a new one follows.
  const links = [
    { href: 'https://example.com/', why: 'another site' },
    { href: 'https://example.com/', target: '_blank', why: 'another site in a new window' },
    { href: 'vontrel://elsewhere/index.html', why: 'our scheme with another host' },
    { href: 'file:///etc/hostname', why: 'a local file' },
  ];
  for (const link of links) {
    await driver.script(
      `const a = document.createElement('a');
       a.id = 'away'; a.textContent = 'altrove'; a.href = arguments[0];
       if (arguments[1]) a.target = arguments[1];
       a.style = 'position:fixed;left:300px;top:480px;z-index:9;color:#fff';
       document.body.append(a);`,
      link.href,
      link.target ?? '',
    );
    await driver.click(await driver.find('#away'));
    await sleep(700);
    checkEqual(await driver.url(), PAGE, `a link to ${link.why} does not navigate`);
    checkEqual((await driver.handles()).length, 1, `a link to ${link.why} opens no window`);
    await driver.script(`document.getElementById('away').remove();`);
  }
  await driver.step('ready');

  // Minimising is a request to the window manager; there is none here, so the
  // request itself is what can be seen.
  const watcher = spawn(x11Tool, ['await-iconify', findWindows(display, 'Installa Vontrel')[0], 5000], {
    env: user.env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  await new Promise((resolve) => watcher.stdout.once('data', resolve));
  const iconified = new Promise((resolve) => watcher.once('exit', resolve));
  await driver.click(await driver.find('header button[aria-label="Riduci a icona"]'));
  checkEqual(await iconified, 0, 'the minimise button asks for the window to be iconified');

  const box = await driver.find('main input[type=checkbox]');
  checkEqual(await driver.selected(box), true, 'the desktop box starts checked');
  await driver.click(box);
  checkEqual(await driver.selected(box), false, 'the desktop box is unchecked');
  await shot(driver, 'ready-no-desktop');

  await driver.script(`document.querySelector('main .btn').focus(); ${WATCH_RUN}`);
  await driver.click(await driver.button('Installa'));
  await driver.step('working');
  await shot(driver, 'working');
  await driver.step('done');
  await shot(driver, 'done');
  checkEqual(await driver.text(await driver.find('main h1')), 'Vontrel è pronto', 'the done heading');
  await checkRunHeard(driver);
  const heading = await driver.script(
    `const h1 = document.activeElement;
     return [h1.tagName, document.getElementById(h1.getAttribute('aria-describedby'))?.textContent];`,
  );
  checkEqual(heading, ['H1', 'Lo trovi anche nel menu Start.'], 'the focused done heading is described by the line under it');

  checkEqual(fs.statSync(path.join(user.install, 'vontrel.exe')).size, PRODUCT_SIZE, 'vontrel.exe is installed whole');
  check(fs.existsSync(path.join(user.install, 'uninstall.exe')), 'uninstall.exe is installed');
  const entry = readEntry(user);
  checkEqual([entry.DisplayName, entry.InstallLocation], [user.name, user.install], 'the uninstall entry names the folder');
  check(fs.existsSync(user.startMenuLink), 'the start menu link exists');
  check(!fs.existsSync(user.desktopLink), 'no desktop link with the box unchecked');
  check(fs.existsSync(path.join(user.tmp, 'Vontrel-Setup')), 'the webview profile lives in the temporary folder');

  await closeFromPage(driver, display, win.pid, 'Chiudi');

  // The window's run, step by step, as an administrator reads it afterwards.
  const lines = fs.readFileSync(log, 'utf8').trimEnd().split('\n');
  check(lines.every((l) => /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] /.test(l)), 'every line has its time and process');
  const texts = lines.map((l) => l.replace(/^\S+ \S+ \[\d+\] /, ''));
  const expected = [
    `modo: installazione con finestra`,
    `cartella: ${user.install} (da --dir)`,
    `comando dalla pagina: run {"option":false}`,
    `blocco preso dopo `,
    `estrazione: ${PRODUCT_SIZE} byte in ${user.install}/vontrel.exe.new in `,
    `comando run: riuscito`,
    `comando dalla pagina: close {}`,
    `codice di uscita 0`,
  ];
  let at = -1;
  for (const text of expected) {
    const found = texts.findIndex((t, i) => i > at && t.startsWith(text));
    check(found > at, `the log says, in order: "${text}"`);
    at = found;
  }
}

async function installWhileProductRuns() {
  const display = await startXServer();
  const user = makeUser(display, { testIdentity: true });
  silentInstall(user);
  const exe = path.join(user.install, 'vontrel.exe');
  // A maker's Windows build of the product does not run here; held open
  // under an exclusive lock it is as busy as a running one (the stand-in
  // platform's share mode), so the case holds for any product.
  const runsHere = fs.readFileSync(exe).subarray(0, 4).equals(Buffer.from('\x7fELF', 'latin1'));
  if (!runsHere) console.log('  the product is not a Linux program: it is held open under a lock instead of run');
  const product = runsHere
    ? startDetached(exe, [], user.env)
    : spawn('/usr/bin/flock', ['--exclusive', '--no-fork', exe, '/bin/sleep', '600'], { env: user.env, stdio: 'ignore' });
  await until('the product to be busy', () =>
    alive(product.pid) && (runsHere ? readLink(`/proc/${product.pid}/exe`) === exe : fs.readFileSync('/proc/locks', 'utf8').includes(`:${fs.statSync(exe).ino} `)),
  );

  const driver = await WebDriver.start(user.env);
  await driver.open(setup, ['--dir', user.install]);
  await driver.step('ready');
  // The box stays checked this time: the retry that succeeds makes the link.
  await driver.click(await driver.button('Reinstalla'));
  await driver.step('failed');
  await shot(driver, 'failed');
  checkEqual(await driver.text(await driver.find('main h1')), 'Installazione non riuscita', 'the failed heading');
  checkEqual(await driver.text(await driver.find('main [role=alert]')), RUNNING, 'the running-product sentence');

  product.kill('SIGTERM');
  await until('the product to end', () => !alive(product.pid));
  await driver.click(await driver.button('Riprova'));
  await driver.step('done');
  await shot(driver, 'done-after-retry');
  check(fs.existsSync(user.desktopLink), 'the retry installs, desktop link included');
  checkEqual(fs.statSync(exe).size, PRODUCT_SIZE, 'vontrel.exe is whole');

  if (!runsHere) {
    console.log('  skipped: "Apri Vontrel" would start a program this system cannot run');
    return;
  }
  // "Apri Vontrel" starts the product and the installer goes away.
  const installer = theWindow(display, 'Installa Vontrel').pid;
  await driver.click(await driver.button('Apri Vontrel')).catch(() => {});
  await until('the installer to end', () => !alive(installer), { timeout: 10000 });
  const started = await until('the product to start', () =>
    fs.readdirSync('/proc').find((pid) => /^\d+$/.test(pid) && alive(pid) && readLink(`/proc/${pid}/exe`) === exe),
  );
  check(started, `"Apri Vontrel" starts the installed product (pid ${started}) and ends the installer`);
}

function readLink(link) {
  try {
    return fs.readlinkSync(link);
  } catch {
    return '';
  }
}

// Without the test identity: under it the purge is skipped by design. The
// window is then on the private X server's screen, centred.
async function removalWithPurge() {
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
async function uninstallerRelaunch() {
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

// Without the test identity, so the window stands on the private screen where
// the X server's own pointer and keyboard reach it.
async function dragAndFolderDialog() {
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
  screenShot(display, path.join(shots, `${String(++shotNumber).padStart(2, '0')}-folder-dialog.png`));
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
async function scaledPlacement() {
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

// The close guard: the system's close request is refused while a run is in
// progress and accepted after it. The run is held in progress by a named pipe
// where the product's temporary file goes: the install waits in its open until
// the test reads from it.
async function closeDuringRun() {
  const display = await startXServer();
  const user = makeUser(display, { testIdentity: true });
  fs.mkdirSync(user.install, { recursive: true });
  const pipe = path.join(user.install, 'vontrel.exe.new');
  checkEqual(runSync('mkfifo', [pipe], user.env).status, 0, 'a named pipe in place of the temporary file');

  const driver = await WebDriver.start(user.env);
  await driver.open(setup, ['--dir', user.install]);
  await driver.step('ready');
  const id = findWindows(display, 'Installa Vontrel')[0];
  const { pid } = windowFacts(display, id);
  await driver.click(await driver.button('Installa'));
  await driver.step('working');

  checkEqual(runSync(x11Tool, ['close', id], user.env).status, 0, 'a close request during the run was sent');
  await sleep(1500);
  // Asking the page: a window destroyed client-side can still look mapped to
  // the X server while its process is stuck.
  const step = await driver.script(`return document.querySelector('main > section').dataset.step;`);
  check(step === 'working' && windowFacts(display, id).mapped, 'the window and its page stay during the run');

  // Reading to the end lets the install write and go on; it then fails on
  // the pipe (it cannot be flushed to disk), which ends the run all the same.
  await new Promise((resolve, reject) =>
    fs.createReadStream(pipe).on('data', () => {}).on('end', resolve).on('error', reject),
  );
  await driver.step('done failed');
  checkEqual(runSync(x11Tool, ['close', id], user.env).status, 0, 'a close request after the run was sent');
  await until('the program to end', () => !alive(pid), { timeout: 10000 });
  check(true, 'the same request closes the window once the run is over');
}

// Every frame of the view can reach the window's message channel; only what
// the top document's transport posts may be heard. A frame that posts straight
// to the channel gets no answer and runs nothing, whatever it puts in front of
// its request, while the top document goes on being answered around it.
//
// The frames are made here, as a hostile part of a page would: a sandboxed one
// in the installer page (its empty document has origin null), and one of
// another origin. The page's policy refuses every framed load, so the second
// lives in a document of the page host that carries no policy — a stylesheet,
// shown as text — and comes from our scheme and host on another port: the
// navigation filter and the page host look at the host alone, while the
// origin counts the port.
async function frameMessages() {
  const display = await startXServer();
  const user = makeUser(display, { testIdentity: true });
  const driver = await WebDriver.start(user.env);
  await driver.open(setup, ['--dir', user.install]);
  await driver.step('ready');
  const stylesheet = await driver.script(`return document.querySelector('link[rel=stylesheet]').href;`);

  const frames = [
    { name: 'a sandboxed frame of the installer page', top: PAGE, attributes: { sandbox: 'allow-scripts' }, origin: 'null' },
    {
      name: 'a frame of another origin',
      top: stylesheet,
      attributes: { src: stylesheet.replace('vontrel://installer/', 'vontrel://installer:8443/') },
      origin: 'vontrel://installer:8443',
    },
  ];
  // The page's own request as it stands, behind a secret of the right shape
  // guessed, behind an empty one, and the command that installs.
  const posts = (id) => [
    `{"id":${id},"cmd":"info"}`,
    `0123456789abcdef0123456789abcdef:{"id":${id + 1},"cmd":"info"}`,
    `:{"id":${id + 2},"cmd":"info"}`,
    `{"id":${id + 3},"cmd":"run","args":{"option":false}}`,
  ];

  // Every text delivered to the top document, the page's own handler still
  // called with it.
  const record = () =>
    driver.script(`const transport = window.__setupTransport, page = transport.onmessage;
                   window.__heard = [];
                   transport.onmessage = (text) => { window.__heard.push(JSON.parse(text)); if (page) page(text); };`);
  const heard = (ids) => driver.script(`return window.__heard.filter((m) => arguments[0].includes(m.id));`, ids);
  let topId = 900000;
  const askFromTop = async () => {
    const id = ++topId;
    await driver.script(`window.__setupTransport.post(JSON.stringify({ id: arguments[0], cmd: 'info' }));`, id);
    const [answer] = await until(`the answer to the top document's request ${id}`, async () => {
      const found = await heard([id]);
      return found.length > 0 && found;
    }, { timeout: 5000 });
    return answer.ok === true && answer.value.dir === user.install;
  };

  const answered = {};
  let id = 777;
  for (const frame of frames) {
    if ((await driver.url()) !== frame.top) await driver.navigate(frame.top);
    await until('the top document\'s transport', () => driver.script('return !!window.__setupTransport;'));
    await record();
    check(await askFromTop(), `${frame.name}: the top document's request is answered before`);
    const loaded = await driver.script(
      `return new Promise((resolve) => {
         const f = document.createElement('iframe');
         f.id = 'probe';
         for (const [name, value] of Object.entries(arguments[0])) f.setAttribute(name, value);
         f.onload = () => resolve(true);
         setTimeout(() => resolve(false), 5000);
         document.documentElement.append(f);
       });`,
      frame.attributes,
    );
    check(loaded, `${frame.name}: loaded`);

    await driver.switchToFrame(await driver.find('#probe'));
    const inside = await driver.script(
      `return [String(self.origin), typeof window.webkit.messageHandlers.vontrel.postMessage, typeof window.__setupTransport];`,
    );
    checkEqual(inside, [frame.origin, 'function', 'undefined'],
               `${frame.name}: has origin ${frame.origin}, reaches the message channel and has no transport`);
    const texts = posts(id);
    await driver.script(`for (const text of arguments[0]) window.webkit.messageHandlers.vontrel.postMessage(text);`, texts);
    await driver.switchToFrame(null);

    // Answers go out in the order the requests came in: once this one is
    // back, any answer to the frame's info requests would be too. A run is
    // answered later, from a worker; what it would install is looked for at
    // the end.
    check(await askFromTop(), `${frame.name}: the top document's request is answered after`);
    await sleep(1500);
    answered[frame.name] = (await heard(texts.map((_, i) => id + i))).map((m) => m.id);
    id += 100;
  }
  checkEqual(answered, Object.fromEntries(frames.map((f) => [f.name, []])), 'no request posted by a frame is answered');
  check(!fs.existsSync(user.install), 'no frame\'s run installed anything');
}

// A burst of requests from the top document: answers that wait side by side
// reach the page together, yet each reaches it once and in order, also past a
// handler that throws on some of them.
async function answerBurst() {
  const display = await startXServer();
  const user = makeUser(display, { testIdentity: true });
  const driver = await WebDriver.start(user.env);
  await driver.open(setup, ['--dir', user.install]);
  await driver.step('ready');
  const n = 500, first = 800000;
  // Answers with no microtask checkpoint between them came in one task: a
  // task is counted at the first answer after a checkpoint.
  const { ids, tasks } = await driver.script(
    `const [n, first] = arguments;
     return new Promise((resolve) => {
       const transport = window.__setupTransport, page = transport.onmessage, ids = [];
       let tasks = 0, inTask = false;
       const end = () => { transport.onmessage = page; resolve({ ids, tasks }); };
       transport.onmessage = (text) => {
         const m = JSON.parse(text);
         if (!(m.id >= first)) return page && page(text);
         if (!inTask) { inTask = true; tasks++; queueMicrotask(() => { inTask = false; }); }
         ids.push(m.id);
         if (ids.length === n) end();
         if (m.id % 7 === 0) throw new Error('a handler that fails');
       };
       for (let i = 0; i < n; i++) transport.post(JSON.stringify({ id: first + i, cmd: 'info' }));
       setTimeout(end, 8000);
     });`,
    n,
    first,
  );
  checkEqual(ids, Array.from({ length: n }, (_, i) => first + i), `all ${n} answers reach the page once, in order, past the handler's throws`);
  check(tasks < n / 2, `the answers reached the page together (${tasks} tasks for ${n})`);
}

// No X server to open the window on: startup's message, on standard error as
// there is no display for a message box either, and exit code 1; the log's
// last word is that message, then the exit code. A removal says it is one.
async function noDisplay() {
  const user = makeUser('', { testIdentity: true });
  delete user.env.DISPLAY;
  const log = path.join(user.tmp, 'setup.log');
  for (const [args, start] of [[[], 'L’installazione'], [['--uninstall'], 'La rimozione']]) {
    fs.rmSync(log, { force: true });
    const r = runSync(setup, [...args, '--dir', user.install, '--log', log], user.env);
    checkEqual(r.status, 1, `${start}: exit code 1`);
    const sentence = r.stderr.replace(/\n$/, '');
    check(new RegExp(`^${start} non si è avviata: .*DISPLAY[^\n]*$`).test(sentence), `one line naming the missing display: ${sentence}`);
    const texts = fs.readFileSync(log, 'utf8').trimEnd().split('\n').map((l) => l.replace(/^\S+ \S+ \[\d+\] /, ''));
    checkEqual(texts.slice(-2), [`esito: ${sentence}`, 'codice di uscita 1'], `${start}: the log ends with the message, then the exit code`);
  }
  check(!fs.existsSync(user.install), 'nothing is installed');
}

const scenarios = {
  install: installWithoutDesktop,
  product_running: installWhileProductRuns,
  removal_purge: removalWithPurge,
  uninstaller_relaunch: uninstallerRelaunch,
  drag_and_folder_dialog: dragAndFolderDialog,
  scaled_placement: scaledPlacement,
  close_during_run: closeDuringRun,
  frame_messages: frameMessages,
  answer_burst: answerBurst,
  no_display: noDisplay,
};

try {
  if (!scenarios[scenario]) throw new Error(`unknown scenario ${scenario}; known: ${Object.keys(scenarios).join(', ')}`);
  console.log(`== ${scenario}`);
  await scenarios[scenario]();
  console.log(`${scenario}: passed (screenshots in ${shots})`);
} catch (error) {
  console.error(`${scenario}: FAILED\n${error.stack ?? error}`);
  process.exitCode = 1;
} finally {
  await cleanUp();
}
