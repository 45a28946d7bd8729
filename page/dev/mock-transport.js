// A stand-in for the native side, shaped like the transport the shell injects.
// Used by the development preview and by the browser tests; never shipped.
//
// Configure before this script runs with window.__mockConfig = { facts, answers }:
//   facts   overrides of what `info` returns;
//   answers cmd → { ok, value } | { ok: false, error } answered at once; a command
//           with no answer (or null) stays pending until __mock.reply(cmd, ok, value).
// Every message the page sends is kept in __mock.sent.
(() => {
  const config = window.__mockConfig || {};
  const facts = Object.assign(
    {
      removing: false,
      dir: 'C:\\Users\\Giulia\\AppData\\Local\\Vontrel',
      version: '0.1.0',
      installed: null,
      megabytes: 9.152512,
    },
    config.facts,
  );
  const done = { ok: true, value: null };
  const answers = Object.assign(
    {
      info: { ok: true, value: facts },
      'event.listen': done,
      'event.unlisten': done,
      'window.start_dragging': done,
      minimize: done,
      close: done,
      open_page: done,
    },
    config.answers,
  );

  const sent = [];
  const waiting = [];
  const listening = new Set();

  // Answers arrive later than the call, as from the real native side, but on a
  // microtask so that a test's fake clock does not hold them back.
  const deliver = (message) =>
    queueMicrotask(() => transport.onmessage && transport.onmessage(JSON.stringify(message)));

  const answer = (call, result) =>
    deliver(result.ok ? { id: call.id, ok: true, value: result.value ?? null } : { id: call.id, ok: false, error: result.error });

  const transport = {
    onmessage: null,
    post(text) {
      const call = JSON.parse(text);
      sent.push(call);
      if (call.cmd === 'event.listen') listening.add(call.args.event);
      if (call.cmd === 'event.unlisten') listening.delete(call.args.event);
      const result = answers[call.cmd];
      if (result) answer(call, result);
      else waiting.push(call);
    },
  };

  window.__setupTransport = transport;
  window.__mock = {
    facts,
    sent,
    answers,
    listening,
    /** Settles the oldest pending call of cmd; false when there is none. */
    reply(cmd, ok, valueOrError) {
      const index = waiting.findIndex((call) => call.cmd === cmd);
      if (index < 0) return false;
      const [call] = waiting.splice(index, 1);
      answer(call, ok ? { ok: true, value: valueOrError } : { ok: false, error: valueOrError });
      return true;
    },
    pending(cmd) {
      return waiting.filter((call) => call.cmd === cmd).length;
    },
    emit(payload, event = 'progress') {
      if (listening.has(event)) deliver({ event, payload });
    },
    calls(cmd) {
      return sent.filter((call) => call.cmd === cmd);
    },
  };
})();
