// The page's message channel: what frames post to it goes unheard, and a
// burst of answers reaches the page together, once each and in order.
import fs from 'node:fs';
import { PAGE, setup } from './linux_window_common.mjs';
import { check, checkEqual, makeUser, sleep, startXServer, until, WebDriver } from './linux_window_driver.mjs';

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
export async function frameMessages() {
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

// A burst of requests from the top document: each answer reaches the page
// once and in order, also past a handler that throws on some of them. How
// many of them wait side by side, and so share an evaluation, depends on the
// machine's load; the queue's own test holds that rule, and this one prints
// what it saw.
export async function answerBurst() {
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
  console.log(`  (the ${n} answers came in ${tasks} tasks)`);
}
