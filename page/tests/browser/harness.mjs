// Serves the built page the way the page host does (from memory, with the
// content security policy and its script hashes, index.html for unknown paths)
// and opens it in Debian's chromium with the mock transport standing in for
// the native side. Time is Playwright's fake clock, except for element
// animations, which follow the browser's own timeline.

import { mkdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import { chromium } from 'playwright-core';
import { inlineScriptHashes, readFolder, scriptHash, sortedUnique } from '../../../tools/page_table.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const pageDir = resolve(here, '../..');
export const dist = resolve(process.env.PAGE_DIST ?? join(pageDir, 'dist'));
export const artifacts = resolve(process.env.PAGE_ARTIFACTS ?? join(pageDir, 'artifacts'));

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
};

const readDist = () => readFolder(dist);

function policy(files, document) {
  const scripts = sortedUnique([...files].filter(([key]) => key.endsWith('.js')).map(([, bytes]) => scriptHash(bytes)));
  const inline = inlineScriptHashes(document.toString('utf8'));
  return [
    "default-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
    "frame-ancestors 'none'",
    ["script-src 'self'", ...scripts, ...inline].join(' '),
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: blob:",
    "font-src 'self' data:",
    "connect-src 'self'",
  ].join('; ');
}

async function serve(rewrite) {
  const files = readDist();
  rewrite?.(files);
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://page').pathname);
    const key = files.has(path) ? path : '/index.html';
    const headers = { 'content-type': TYPES[extname(key)] ?? 'application/octet-stream' };
    if (key.endsWith('.html')) headers['content-security-policy'] = policy(files, files.get(key));
    response.writeHead(200, headers).end(files.get(key));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Records what tests need to look at afterwards: every element animation (so a
// test can seek it), key and menu events with their fate, policy violations,
// and the most sections ever present at once.
function recorder() {
  window.__animations = [];
  const animate = Element.prototype.animate;
  Element.prototype.animate = function (...args) {
    const animation = animate.apply(this, args);
    window.__animations.push({ target: this, animation });
    return animation;
  };
  window.__events = [];
  for (const type of ['keydown', 'contextmenu']) {
    addEventListener(type, (event) => window.__events.push({ type, key: event.key, prevented: event.defaultPrevented }));
  }
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (event) => window.__violations.push(event.violatedDirective));
  window.__maxSections = 0;
  new MutationObserver(() => {
    window.__maxSections = Math.max(window.__maxSections, document.querySelectorAll('section').length);
  }).observe(document, { childList: true, subtree: true });
  // Where the focus is on each frame the browser paints. This runs before the
  // fake clock replaces requestAnimationFrame, so it follows the real frames
  // (on which the section transitions run), not the test's clock.
  const frame = window.requestAnimationFrame.bind(window);
  window.__focusFrames = [];
  // Each sample also says what is wrong with the focused element, if anything:
  // a control that takes no input or is not shown holds the focus in name only.
  const fault = (active) => {
    if (!active.isConnected) return 'detached';
    if (active.matches(':disabled')) return 'disabled';
    if (active.closest('[inert]')) return 'inert';
    if (!active.checkVisibility({ visibilityProperty: true })) return 'hidden';
    return undefined;
  };
  window.__watchFocus = () => {
    const sample = () => {
      const active = document.activeElement;
      const step = document.querySelector('main section:last-of-type')?.dataset.step;
      const last = window.__focusFrames.at(-1);
      const nowhere = active === null || active === document.body;
      const where = nowhere ? 'document' : active.tagName;
      const wrong = nowhere ? undefined : fault(active);
      const name = nowhere || active.tagName === 'MAIN' ? undefined : (active.getAttribute('aria-label') ?? active.textContent);
      if (last?.where === where && last.step === step && last.fault === wrong && last.name === name) last.frames += 1;
      else window.__focusFrames.push({ where, name, fault: wrong, step, frames: 1 });
      frame(sample);
    };
    frame(sample);
  };
}

/** rewrite, if given, changes the built files (a Map of path to bytes) before any is served. */
export async function startHarness({ rewrite } = {}) {
  const { server, url } = await serve(rewrite);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  const mockSource = readFileSync(join(pageDir, 'dev/mock-transport.js'), 'utf8');

  /**
   * Opens the page. facts and answers configure the mock; commands without an
   * answer wait for reply(). The clock is paused once the page has loaded.
   */
  async function open({ facts = {}, answers = {}, reducedMotion = 'no-preference' } = {}) {
    const context = await browser.newContext({ viewport: { width: 860, height: 540 }, reducedMotion });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.addInitScript(recorder);
    await page.addInitScript((config) => (window.__mockConfig = config), { facts, answers });
    await page.addInitScript(mockSource);
    await page.clock.install({ time: 0 });
    await page.goto(url);
    await page.clock.pauseAt(100_000);
    return new View(page, context, errors);
  }

  return {
    open,
    async close() {
      await browser.close();
      await new Promise((done) => server.close(done));
    },
  };
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

class View {
  constructor(page, context, errors) {
    this.page = page;
    this.context = context;
    this.errors = errors;
  }

  async close() {
    await this.context.close();
  }

  /** Polls fn in the page until it returns something truthy. Real time, not the page's clock. */
  async until(fn, arg, what = String(fn)) {
    const deadline = Date.now() + 5000;
    for (;;) {
      const value = await this.page.evaluate(fn, arg);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await sleep(15);
    }
  }

  /** Waits until the step's section is the one shown and has finished entering. */
  async step(name) {
    await this.until(
      (step) => {
        const sections = document.querySelectorAll('main section');
        return (
          sections.length === 1 &&
          sections[0].dataset.step === step &&
          sections[0].getAnimations().every((animation) => animation.playState !== 'running')
        );
      },
      name,
      `section ${name}`,
    );
  }

  async run(ms) {
    await this.page.clock.runFor(ms);
  }

  /** The fill level, read back from the clip path's geometry. */
  async fill() {
    const d = await this.page.getAttribute('#level path', 'd');
    return (288 - Number(/^M0 (\S+)L/.exec(d)[1])) / 274;
  }

  async sent(cmd) {
    return this.page.evaluate((c) => (c ? window.__mock.calls(c) : window.__mock.sent), cmd);
  }

  async reply(cmd, ok, value) {
    const replied = await this.page.evaluate(([c, o, v]) => window.__mock.reply(c, o, v), [cmd, ok, value]);
    if (!replied) throw new Error(`no pending ${cmd}`);
  }

  async emit(payload) {
    await this.page.evaluate((p) => window.__mock.emit(p), payload);
  }

  /** The accessibility tree as Chromium gives it to a screen reader, without the nodes it leaves out. */
  async accessibility() {
    this.cdp ??= await this.context.newCDPSession(this.page);
    const { nodes } = await this.cdp.send('Accessibility.getFullAXTree');
    return nodes
      .filter((node) => !node.ignored)
      .map((node) => ({
        role: node.role?.value,
        name: node.name?.value,
        description: node.description?.value,
        value: node.value?.value,
        properties: Object.fromEntries((node.properties ?? []).map((p) => [p.name, p.value.value])),
      }));
  }

  async text(selector) {
    return this.page.$eval(selector, (element) => element.textContent);
  }

  async screenshot(name) {
    mkdirSync(artifacts, { recursive: true });
    await this.page.screenshot({ path: join(artifacts, `${name}.png`) });
  }

  /** What the page paints now, as pixels, in clip (whole pixels) or the whole window. */
  async pixels(clip) {
    return decodePng(await this.page.screenshot(clip ? { clip } : {}), clip?.x ?? 0, clip?.y ?? 0);
  }
}

// Screenshots are 8-bit RGB or RGBA, not interlaced; that is all this reads.
function decodePng(png, left, top) {
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const [depth, type, , , interlace] = png.subarray(24, 29);
  const channels = { 2: 3, 6: 4 }[type];
  if (depth !== 8 || !channels || interlace !== 0) throw new Error(`unexpected PNG: depth ${depth}, type ${type}`);
  const chunks = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') chunks.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(chunks));
  const stride = width * channels;
  const lines = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const from = y * (stride + 1) + 1;
    const to = y * stride;
    for (let i = 0; i < stride; i += 1) {
      const a = i >= channels ? lines[to + i - channels] : 0;
      const b = y > 0 ? lines[to + i - stride] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const c = y > 0 && i >= channels ? lines[to + i - stride - channels] : 0;
        const pa = Math.abs(b - c);
        const pb = Math.abs(a - c);
        const pc = Math.abs(a + b - 2 * c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      lines[to + i] = raw[from + i] + predicted;
    }
  }
  return new Pixels({ width, height, channels, data: lines, left, top });
}

/** A screenshot's pixels, addressed in page coordinates. */
class Pixels {
  constructor(fields) {
    Object.assign(this, fields);
  }

  /** [r, g, b] of the pixel that covers page point (x, y), or null outside the picture. */
  at(x, y) {
    const col = Math.floor(x) - this.left;
    const row = Math.floor(y) - this.top;
    if (col < 0 || row < 0 || col >= this.width || row >= this.height) return null;
    const i = (row * this.width + col) * this.channels;
    return [this.data[i], this.data[i + 1], this.data[i + 2]];
  }
}
