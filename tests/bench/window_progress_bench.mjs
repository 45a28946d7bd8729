// The installer window with a large product: one install through the page,
// with the real Linux program under a private Xvfb driven through WebDriver as
// in the window tests. Prints the size the page shows beside the product's,
// the progress events the page received (each with the time it arrived),
// their rate beside the rate the native side wrote chunks at, and how late
// the page saw the last chunk's report and the final one. The native side's
// times are the files' own: vontrel.exe is written chunk by chunk and each
// chunk is reported right after its write, so its creation and last
// modification bound the chunk reports; the uninstall entry is written just
// before the final report. Events queued up behind a busy page would arrive
// late against these. The fill is read from its clip path on every change,
// and the page's frames are counted, for how smoothly it moved. Under Xvfb
// the frames come from WebKit's own clock with no display behind it, and on
// a busy machine it skips now and then even with the page idle; the timer's
// ticks show whether the page's thread itself was held up.
// A figure to read, not a pass/fail test.
//
//   node tests/bench/window_progress_bench.mjs [build/bench-linux | path/to/vontrel-setup]
//
// The product is the build's: make a large one with tools/make_product.mjs
// and configure with -DVONTREL_PRODUCT_FILE (scale_bench.py does both).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebDriver, cleanUp, makeUser, sleep, startXServer } from '../e2e/linux_window_driver.mjs';

const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const given = path.resolve(process.argv[2] ?? path.join(source, 'build/bench-linux'));
const setup = fs.statSync(given, { throwIfNoEntry: false })?.isDirectory() ? path.join(given, 'vontrel-setup') : given;
const header = path.join(path.dirname(setup), 'payload', 'product_payload.h');
if (!fs.existsSync(setup) || !fs.existsSync(header)) {
  console.error(`missing ${setup} or its payload: build the linux preset first`);
  process.exit(1);
}
const size = Number(/PAYLOAD_SIZE = (\d+)ULL/.exec(fs.readFileSync(header, 'utf8'))[1]);
const CHUNK = 128 * 1024;

// Records, from the click on, every message the page gets (progress events
// with their arrival, page clock and wall clock), how many evaluations
// delivered them, the fill level on every change, each frame, the ticks of a
// 10 ms timer (late ticks mean the page's thread was busy), and when the done
// step appears. Frames and ticks are kept for the idle page before the click
// too, to set the run's beside.
const RECORD = `
  const rec = window.__scale = { events: [], answer: null, batches: [], fill: [], frames: [], ticks: [], idleFrames: [], idleTicks: [], click: null, done: null };
  const transport = window.__setupTransport;
  const page = transport.__pageHandler ??= transport.onmessage;
  let batch = null;
  transport.onmessage = (text) => {
    const t = performance.now();
    if (!batch) {
      batch = { n: 0 };
      rec.batches.push(batch);
      queueMicrotask(() => { batch = null; });  // after the evaluation that delivered it
    }
    batch.n++;
    const m = JSON.parse(text);
    if (m.event === 'progress') rec.events.push([t, m.payload, Date.now()]);
    else if (rec.events.at(-1)?.[1] === 1) rec.answer ??= t;  // the run's, right after its final report
    if (page) page(text);
  };
  document.addEventListener('click', () => { rec.click ??= performance.now(); }, true);
  const clip = document.querySelector('clipPath#level path');
  new MutationObserver(() => {
    const top = Number(/^M0 ([-\\d.e]+)L/.exec(clip.getAttribute('d'))[1]);
    rec.fill.push([performance.now(), (288 - top) / 274]);
  }).observe(clip, { attributes: true, attributeFilter: ['d'] });
  const frame = (t) => {
    (rec.click === null ? rec.idleFrames : rec.frames).push(t);
    if (!rec.done && document.querySelector('main > section[data-step="done"]')) rec.done = performance.now();
    if (!rec.done) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const timer = setInterval(() => {
    (rec.click === null ? rec.idleTicks : rec.ticks).push(performance.now());
    if (rec.done) clearInterval(timer);
  }, 10);`;

// What the page saw, summed up in the page so little crosses WebDriver.
const SUMMARY = `
  const rec = window.__scale;
  const ev = rec.events;
  const chunks = ev.filter(([, f]) => f <= 0.9 + 1e-9);
  const final = ev.find(([, f]) => f === 1);
  const gaps = (ts) => ts.slice(1).map((t, i) => t - ts[i]);
  const max = (xs) => xs.reduce((a, b) => Math.max(a, b), 0);
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const moving = rec.fill.filter(([t]) => t >= rec.click);
  const frames = gaps(rec.frames);
  return {
    events: ev.length,
    chunks: chunks.length,
    batches: rec.batches.length,
    largestBatch: max(rec.batches.map((b) => b.n)),
    firstMs: ev[0][0] - rec.click,
    lastChunkMs: chunks.at(-1)[0] - rec.click,
    lastChunkWall: chunks.at(-1)[2],
    finalWall: final ? final[2] : null,
    longestEventGap: max(gaps(chunks.map(([t]) => t))),
    runAnswerMs: rec.answer - rec.click,
    doneMs: rec.done - rec.click,
    fillUpdates: moving.length,
    fillLongestGap: max(gaps(moving.map(([t]) => t))),
    fillLargestStep: max(moving.slice(1).map(([, f], i) => f - moving[i][1])),
    fillBackwards: moving.slice(1).some(([, f], i) => f < moving[i][1] - 1e-9),
    fillEnd: moving.at(-1)[1],
    frames: rec.frames.length,
    frameMedian: median(frames),
    frameLongest: max(frames),
    frameLongestAt: rec.frames[frames.indexOf(max(frames))] - rec.click,
    idleSeconds: (rec.click - rec.idleFrames[0]) / 1000,
    idleFrameLongest: max(gaps(rec.idleFrames)),
    idleFramesOver50: gaps(rec.idleFrames).filter((d) => d > 50).length,
    idleTimerLongest: max(gaps(rec.idleTicks)),
    timerLongest: max(gaps(rec.ticks)),
    framesOver50: frames.filter((d) => d > 50).length,
  };`;

try {
  const display = await startXServer();
  const user = makeUser(display, { testIdentity: true });
  const driver = await WebDriver.start(user.env);
  await driver.open(setup, ['--dir', user.install]);
  await driver.step('ready');

  const intro = await driver.text(await driver.find('main section p'));
  const shown = /Versione (\S+), (\d+) MB\./.exec(intro);
  const expected = Math.round(size / 1e6);
  console.log(`${setup}: product of ${size.toLocaleString('en')} bytes, one install through the page under Xvfb`);
  console.log(
    `size shown: "${shown ? shown[0] : intro}" ${shown && Number(shown[2]) === expected ? 'right' : 'WRONG'} ` +
      `(the product is ${expected} MB)`,
  );

  await driver.script(RECORD);
  await sleep(3000);  // the idle page, for comparison
  await driver.click(await driver.button('Installa'));
  await driver.step('done', 600000);
  const s = await driver.script(SUMMARY);

  const product = fs.statSync(path.join(user.install, 'vontrel.exe'));
  const entry = fs.statSync(user.uninstallKey);
  const writing = (product.mtimeMs - product.birthtimeMs) / 1000;
  const expectedEvents = Math.ceil(size / CHUNK) + 3;
  const pageSpan = (s.lastChunkMs - s.firstMs) / 1000;
  const ms = (x) => `${x.toFixed(0)} ms`;
  console.log(
    `progress events received: ${s.events.toLocaleString('en')} of ${expectedEvents.toLocaleString('en')} reported ` +
      `(${s.chunks.toLocaleString('en')} chunks of 128 KiB + 3), in ${s.batches} deliveries, at most ${s.largestBatch} in one`,
  );
  console.log(
    `  native side wrote the chunks in ${writing.toFixed(2)} s: ${Math.round(s.chunks / writing).toLocaleString('en')} reports/s`,
  );
  console.log(
    `  the page received them over ${pageSpan.toFixed(2)} s: ${Math.round(s.chunks / pageSpan).toLocaleString('en')} events/s, ` +
      `longest gap ${ms(s.longestEventGap)}`,
  );
  console.log(`  last chunk's event reached the page ${ms(s.lastChunkWall - product.mtimeMs)} after its write`);
  console.log(
    `  final event reached the page ${s.finalWall === null ? '(never)' : ms(s.finalWall - entry.mtimeMs)} after the uninstall entry was written`,
  );
  console.log(
    `fill: ${s.fillUpdates} updates, longest gap ${ms(s.fillLongestGap)}, largest step ${(s.fillLargestStep * 100).toFixed(1)}%, ` +
      `${s.fillBackwards ? 'went BACKWARDS' : 'never backwards'}, ended at ${(s.fillEnd * 100).toFixed(0)}%`,
  );
  console.log(
    `frames from the click to done: ${s.frames}, median ${s.frameMedian.toFixed(1)} ms apart, longest ${ms(s.frameLongest)}, ` +
      `${s.framesOver50} over 50 ms (the longest ${ms(s.frameLongestAt)} after the click)`,
  );
  console.log(`page's thread from the click to done: a 10 ms timer's longest gap ${ms(s.timerLongest)}`);
  console.log(
    `the idle page before the click, ${s.idleSeconds.toFixed(1)} s: longest frame gap ${ms(s.idleFrameLongest)}, ` +
      `${s.idleFramesOver50} over 50 ms; the timer's longest gap ${ms(s.idleTimerLongest)}`,
  );
  console.log(
    `after the click: first event ${ms(s.firstMs)}, run answered ${ms(s.runAnswerMs)}, done shown ${ms(s.doneMs)} ` +
      `(the fill's run lasts 3.4 s at least, then the sections change)`,
  );
} catch (error) {
  console.error(error.stack ?? error);
  process.exitCode = 1;
} finally {
  await cleanUp();
}
