// The bridge under a flood: the page posts N "info" requests through its
// transport as fast as it can, all at once, then waits for every answer. The
// real Linux program runs under a private Xvfb, driven through WebDriver as in
// the window tests; the time is taken inside the page, from the first post to
// the last answer. A figure to read, not a pass/fail test: the time per
// request should stay about the same as N grows.
//
//   node tests/bench/bridge_flood_bench.mjs [build/linux | path/to/vontrel-setup] [runs] [N …]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebDriver, cleanUp, makeUser, sleep, startXServer, until } from '../e2e/linux_window_driver.mjs';

const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const given = path.resolve(process.argv[2] ?? path.join(source, 'build/linux'));
const setup = fs.statSync(given, { throwIfNoEntry: false })?.isDirectory() ? path.join(given, 'vontrel-setup') : given;
const runs = Number(process.argv[3] ?? 3);
const sizes = process.argv.length > 4 ? process.argv.slice(4).map(Number) : [1000, 10000];
if (!fs.existsSync(setup)) {
  console.error(`missing ${setup}: build the linux preset first`);
  process.exit(1);
}

// Starts a flood of `n` requests in the page; its time lands in
// window.__flood.ms. Ids start far above the page's own, and the page's own
// handler still sees every text, as it would in use.
const START = `
  const n = arguments[0], first = 1e9, transport = window.__setupTransport;
  const flood = window.__flood = { answered: 0, failed: 0, ms: null };
  const page = transport.__pageHandler ??= transport.onmessage;
  const t0 = performance.now();
  transport.onmessage = (text) => {
    const m = JSON.parse(text);
    if (m.id >= first && m.id < first + n) {
      if (m.ok !== true) flood.failed++;
      if (++flood.answered === n) flood.ms = performance.now() - t0;
    }
    if (page) page(text);
  };
  for (let i = 0; i < n; i++) transport.post(JSON.stringify({ id: first + i, cmd: 'info', args: {} }));
  return performance.now() - t0;`;

async function flood(driver, n) {
  const posting = await driver.script(START, n);
  const done = await until(`${n} answers`, () => driver.script('return window.__flood.ms !== null && window.__flood;'), {
    timeout: 600000,
    every: 50,
  });
  if (done.failed) throw new Error(`${done.failed} of ${n} requests were refused`);
  return { ms: done.ms, posting };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

try {
  const display = await startXServer();
  const user = makeUser(display, { testIdentity: true });
  const driver = await WebDriver.start(user.env);
  await driver.open(setup, ['--dir', user.install]);
  await driver.step('ready');
  await flood(driver, 200);  // warm-up: the code paths, the page's JIT
  await sleep(200);

  console.log(`${setup}\nN info requests posted at once, then every answer awaited; median of ${runs} runs under Xvfb`);
  for (const n of sizes) {
    const times = [];
    let posting = 0;
    for (let r = 0; r < runs; r++) {
      const run = await flood(driver, n);
      times.push(run.ms);
      posting = Math.max(posting, run.posting);
    }
    const ms = median(times);
    console.log(
      `  N = ${String(n).padStart(6)}   ${(ms / 1000).toFixed(3).padStart(8)} s   ` +
        `${((ms * 1000) / n).toFixed(1).padStart(7)} µs per request   ` +
        `(min ${(Math.min(...times) / 1000).toFixed(3)} s, max ${(Math.max(...times) / 1000).toFixed(3)} s; ` +
        `posting alone at most ${posting.toFixed(0)} ms)`,
    );
  }
} catch (error) {
  console.error(error.stack ?? error);
  process.exitCode = 1;
} finally {
  await cleanUp();
}
