// Development preview: plays the native side's part with made-up timings.
// The address picks the situation, e.g.
//   ?removing          the uninstaller
//   ?installed=0.1.0   an existing install (Reinstalla / Aggiorna)
//   ?fail              the run fails near its end
//   ?launchfail        "Apri Vontrel" fails
//   ?noinfo            `info` fails and nothing is drawn
//   ?slow              the run takes 10 s
(() => {
  const query = new URLSearchParams(location.search);
  const facts = { removing: query.has('removing') };
  if (query.has('installed')) facts.installed = query.get('installed');
  if (query.has('dir')) facts.dir = query.get('dir');
  const answers = {};
  if (query.has('noinfo')) answers.info = { ok: false, error: 'info non disponibile' };
  if (query.has('launchfail')) {
    answers.launch = {
      ok: false,
      error: 'Vontrel non si è avviato: Impossibile trovare il file specificato. (os error 2)',
    };
  }
  window.__mockConfig = { facts, answers };

  addEventListener('DOMContentLoaded', () => {
    const mock = window.__mock;
    const seconds = query.has('slow') ? 10 : 2;
    let folders = 0;
    const original = window.__setupTransport.post;
    window.__setupTransport.post = (text) => {
      original(text);
      const call = JSON.parse(text);
      if (call.cmd === 'pick_dir') {
        folders += 1;
        setTimeout(() => mock.reply('pick_dir', true, folders % 3 ? `D:\\Programmi ${folders}\\Vontrel` : null), 300);
      }
      if (call.cmd === 'launch' && !query.has('launchfail')) setTimeout(() => mock.reply('launch', true, null), 100);
      if (call.cmd !== 'run') return;
      const steps = 20;
      for (let i = 1; i <= steps; i += 1) {
        setTimeout(() => {
          if (query.has('fail') && i === steps) {
            mock.reply('run', false, 'Impossibile scrivere in C:\\Users\\Giulia\\AppData\\Local\\Vontrel\\vontrel.exe.new: Accesso negato. (os error 5)');
            return;
          }
          mock.emit(i / steps);
          if (i === steps) mock.reply('run', true, null);
        }, (i * seconds * 1000) / steps);
      }
    };
  });
})();
