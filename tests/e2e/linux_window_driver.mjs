// What the Linux window tests stand on: a private X server, a throw-away user
// to install for, X window facts read with xdotool/xprop, and a small client
// of the WebDriver protocol talking to WebKitWebDriver.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function until(what, probe, { timeout = 20000, every = 100 } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(every);
  }
}

export function check(condition, what) {
  if (!condition) throw new Error(`check failed: ${what}`);
  console.log(`  ok: ${what}`);
}

export function checkEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`check failed: ${what}\n    got:      ${a}\n    expected: ${e}`);
  console.log(`  ok: ${what}`);
}

// Everything started here is ended when the test ends, pass or fail.
const cleanups = [];
export function atExit(fn) {
  cleanups.unshift(fn);
}
export async function cleanUp() {
  for (const fn of cleanups.splice(0)) {
    try {
      await fn();
    } catch {}
  }
}

// Waits for the end, so the throw-away folders are removed only after nothing
// writes into them any more.
async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await ended;
  clearTimeout(timer);
}

// An X server of its own; -displayfd picks a free display without the race of
// guessing numbers when tests run side by side.
export async function startXServer() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'inherit', 'pipe'],
  });
  atExit(() => stop(xvfb));
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return display;
}

// A user of our own: home, data, desktop, temporary and application-data
// folders, so nothing reaches the real user's files or registry stand-in.
export function makeUser(display, { testIdentity }) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vontrel-window-'));
  atExit(async () => {
    await endProcessesOf(path.join(root, 'home'));
    fs.rmSync(root, { recursive: true, force: true });
  });
  const dir = (name) => {
    const p = path.join(root, name);
    fs.mkdirSync(p, { recursive: true });
    return p;
  };
  const user = {
    root,
    home: dir('home'),
    data: dir('data'),
    desktop: dir('desktop'),
    tmp: dir('tmp'),
    appdata: dir('appdata'),
    localappdata: dir('local'),
    install: path.join(root, 'Programmi', 'Vontrel'),
  };
  // A desktop session always has these; the program does not make them.
  dir('data/applications');
  user.env = {
    PATH: process.env.PATH,
    DISPLAY: display,
    HOME: user.home,
    XDG_DATA_HOME: user.data,
    XDG_CONFIG_HOME: dir('home/.config'),
    XDG_CACHE_HOME: dir('home/.cache'),
    XDG_DESKTOP_DIR: user.desktop,
    TMPDIR: user.tmp,
    APPDATA: user.appdata,
    LOCALAPPDATA: user.localappdata,
    // No session bus here: without these the accessibility bridge waits for
    // one, and the folder dialog tries to start one to save its settings.
    NO_AT_BRIDGE: '1',
    GSETTINGS_BACKEND: 'memory',
    LANG: 'C.UTF-8',
  };
  if (testIdentity) user.env.VONTREL_SETUP_TEST = '1';
  // The suite's own run lock (tests/CMakeLists.txt), so suites side by side do not meet.
  if (process.env.VONTREL_TEST_RUN_LOCK) user.env.VONTREL_TEST_RUN_LOCK = process.env.VONTREL_TEST_RUN_LOCK;
  user.name = testIdentity ? 'Vontrel Prova' : 'Vontrel';
  user.uninstallKey = path.join(
    user.data,
    'vontrel-registry/HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Uninstall',
    user.name,
    'values.json',
  );
  user.startMenuLink = path.join(user.data, 'applications', `${user.name}.lnk`);
  user.desktopLink = path.join(user.desktop, `${user.name}.lnk`);
  return user;
}

// `quiet` for a program that leaves a child behind: the child would hold the
// output pipes open, and the wait would last as long as the child.
// Every process that runs as the throw-away user (its HOME is unique to the
// test): the program, its webview processes, the product, the removal copy.
function processesOf(home) {
  const mark = `HOME=${home}\0`;
  return fs.readdirSync('/proc').filter((pid) => {
    if (!/^\d+$/.test(pid)) return false;
    try {
      return `\0${fs.readFileSync(`/proc/${pid}/environ`, 'latin1')}`.includes(`\0${mark}`);
    } catch {
      return false;
    }
  }).map(Number);
}

async function endProcessesOf(home) {
  const signal = (pids, name) => pids.forEach((pid) => { try { process.kill(pid, name); } catch {} });
  signal(processesOf(home), 'SIGTERM');
  const end = Date.now() + 3000;
  while (processesOf(home).some(alive) && Date.now() < end) await sleep(100);
  signal(processesOf(home), 'SIGKILL');
}

export function runSync(program, args, env, { quiet = false } = {}) {
  const stdio = quiet ? 'ignore' : 'pipe';
  const result = spawnSync(program, args, { env, encoding: 'utf8', timeout: 60000, stdio });
  return { pid: result.pid, status: result.status, stdout: result.stdout, stderr: result.stderr };
}

export function startDetached(program, args, env) {
  const child = spawn(program, args, { env, stdio: 'ignore' });
  atExit(() => stop(child));
  return child;
}

export function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) Z/.test(stat);
  } catch {
    return false;
  }
}

// ---- X window facts ----

export function x(display, program, args) {
  const r = spawnSync(program, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  return r.status === 0 ? r.stdout : '';
}

export function findWindows(display, title, { visible = false } = {}) {
  const args = ['search', ...(visible ? ['--onlyvisible'] : []), '--name', `^${title}$`];
  return x(display, 'xdotool', args).split('\n').filter(Boolean);
}

export function windowFacts(display, id) {
  const geometry = x(display, 'xwininfo', ['-id', id]);
  const number = (label) => Number((geometry.match(new RegExp(`${label}:\\s+(-?\\d+)`)) || [])[1]);
  const props = x(display, 'xprop', [
    '-id', id, '_MOTIF_WM_HINTS', 'WM_HINTS', '_NET_WM_PID', '_NET_WM_NAME', 'WM_TRANSIENT_FOR', '_NET_WM_STATE',
  ]);
  const motif = (props.match(/_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)/) || [])[1];
  return {
    x: number('Absolute upper-left X'),
    y: number('Absolute upper-left Y'),
    width: number('Width'),
    height: number('Height'),
    mapped: /Map State: IsViewable/.test(geometry),
    // flags, functions, decorations, …; bit 1 of flags says decorations are given
    motif: motif ? motif.split(',').map((v) => Number(v.trim())) : null,
    acceptsInput: (props.match(/accepts input or input focus: (\w+)/) || [])[1],
    pid: Number((props.match(/_NET_WM_PID\(CARDINAL\) = (\d+)/) || [])[1]),
    title: (props.match(/_NET_WM_NAME\(UTF8_STRING\) = "(.*)"/) || [])[1],
    transientFor: Number((props.match(/WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)/) || [])[1]),
    modal: /_NET_WM_STATE_MODAL/.test(props),
  };
}

// Real input through the X server (XTEST), for what WebDriver cannot reach:
// the window's own drag and the system's folder dialog.
export async function xinput(display, ...steps) {
  for (const args of steps) {
    const r = spawnSync('xdotool', args.map(String), { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${r.stderr}`);
    // GTK handles each step in its own turn of the event loop.
    await sleep(150);
  }
}

// The whole screen, native dialogs included (WebDriver sees only the page).
export function screenShot(display, file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  spawnSync('import', ['-window', 'root', file], { env: { ...process.env, DISPLAY: display } });
}

// ---- WebDriver ----

async function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriver {
  static async start(env) {
    const port = await freePort();
    // The program inherits this environment: it is the throw-away user's.
    const server = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'inherit'] });
    atExit(() => stop(server));
    const driver = new WebDriver(`http://127.0.0.1:${port}`);
    await until('WebKitWebDriver', () => driver.request('GET', '/status').then(() => true), { timeout: 10000 });
    return driver;
  }

  constructor(base) {
    this.base = base;
  }

  // A webview that went away can leave a command unanswered; no command here
  // takes long, so a late answer is a failure.
  async request(method, route, body, timeout = 30000) {
    const response = await fetch(this.base + route, {
      signal: AbortSignal.timeout(timeout),
      method,
      headers: { 'content-type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`${method} ${route}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  }

  async open(binary, args) {
    const session = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } } },
    }, 60000);
    this.session = `/session/${session.sessionId}`;
    atExit(() => this.request('DELETE', this.session, undefined, 10000));
    return session;
  }

  call(method, route, body, timeout) {
    return this.request(method, this.session + route, body, timeout);
  }

  url() {
    return this.call('GET', '/url');
  }

  handles() {
    return this.call('GET', '/window/handles');
  }

  script(source, ...args) {
    return this.call('POST', '/execute/sync', { script: source, args }, 10000);
  }

  navigate(url) {
    return this.call('POST', '/url', { url });
  }

  // Scripts run in this frame (an element of the current document) from now
  // on; null goes back to the top-level document.
  switchToFrame(element) {
    return this.call('POST', '/frame', { id: element === null ? null : { [ELEMENT]: element } });
  }

  async find(selector) {
    const using = selector.startsWith('/') ? 'xpath' : 'css selector';
    return (await this.call('POST', '/element', { using, value: selector }))[ELEMENT];
  }

  async findAll(selector) {
    const using = selector.startsWith('/') ? 'xpath' : 'css selector';
    return (await this.call('POST', '/elements', { using, value: selector })).map((e) => e[ELEMENT]);
  }

  text(element) {
    return this.call('GET', `/element/${element}/text`);
  }

  selected(element) {
    return this.call('GET', `/element/${element}/selected`);
  }

  click(element) {
    return this.call('POST', `/element/${element}/click`, {});
  }

  // The step's section once it has finished entering (a leaving or entering
  // section takes no input).
  // `name` may list several steps ("done failed"); answers the one reached.
  async step(name, timeout = 30000) {
    return until(
      `step ${name}`,
      () =>
        this.script(
          `const s = document.querySelector('main > section');
           const ok = !!s && arguments[0].split(' ').includes(s.dataset.step) &&
                      document.querySelectorAll('main > section').length === 1 &&
                      getComputedStyle(s).opacity === '1' && s.getAnimations().length === 0;
           return ok && s.dataset.step;`,
          name,
        ),
      { timeout },
    );
  }

  async button(label) {
    return this.find(`//main//button[normalize-space(.)=${JSON.stringify(label)}]`);
  }

  async screenshot(file) {
    const png = await this.call('GET', '/screenshot');
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, Buffer.from(png, 'base64'));
  }
}
