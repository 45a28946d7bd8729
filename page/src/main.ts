import './fonts.css';
import './style.css';
import { invoke, listen } from './bridge';
import { installGuards } from './guards';
import { Installer } from './installer';
import type { Facts } from './texts';

installGuards(window);

const motion = matchMedia('(prefers-reduced-motion: reduce)');

// Until the facts arrive nothing is drawn; if they never do, the window keeps
// its plain ground rather than showing a screen with wrong facts.
invoke<Facts>('info').then(
  (facts) => {
    const root = document.getElementById('root')!;
    new Installer(root, facts, { invoke, listen, reducedMotion: () => motion.matches }).update({});
  },
  () => {},
);
