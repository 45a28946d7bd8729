// The installer's runs through its window: an install without the desktop
// link, one that meets the product running and succeeds on retry, the close
// guard during a run, and a start with no display to open the window on.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  closeFromPage,
  PAGE,
  PRODUCT_SIZE,
  readEntry,
  setup,
  shot,
  silentInstall,
  theWindow,
  x11Tool,
} from './linux_window_common.mjs';
import {
  alive,
  check,
  checkEqual,
  findWindows,
  makeUser,
  runSync,
  sleep,
  startDetached,
  startXServer,
  until,
  WebDriver,
  windowFacts,
} from './linux_window_driver.mjs';

const RUNNING = 'Vontrel è aperto. Salva il lavoro, chiudilo e riprova.';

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

export async function installWithoutDesktop() {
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

export async function installWhileProductRuns() {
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

// The close guard: the system's close request is refused while a run is in
// progress and accepted after it. The run is held in progress by a named pipe
// where the product's temporary file goes: the install waits in its open until
// the test reads from it.
export async function closeDuringRun() {
  const display = await startXServer();
  const user = makeUser(display, { testIdentity: true });
  fs.mkdirSync(user.install, { recursive: true });
  const pipe = path.join(user.install, 'uninstall.exe.new');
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

  // Reading to the end lets the copy be written and the run go on to its end.
  await new Promise((resolve, reject) =>
    fs.createReadStream(pipe).on('data', () => {}).on('end', resolve).on('error', reject),
  );
  await driver.step('done failed');
  checkEqual(runSync(x11Tool, ['close', id], user.env).status, 0, 'a close request after the run was sent');
  await until('the program to end', () => !alive(pid), { timeout: 10000 });
  check(true, 'the same request closes the window once the run is over');
}

// No X server to open the window on: startup's message, on standard error as
// there is no display for a message box either, and exit code 1; the log's
// last word is that message, then the exit code. A removal says it is one.
export async function noDisplay() {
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
