import 'virtual:fonts.css';
import './style.css';
import { invoke, listen } from './bridge';
import { installGuards } from './guards';
import { mount } from './screen';
import type { Facts } from './texts';

installGuards(window);

const motion = matchMedia('(prefers-reduced-motion: reduce)');

// Until the facts arrive nothing is drawn; if they never do, the window keeps
// its plain ground rather than showing a screen with wrong facts.
invoke<Facts>('info').then(
  (facts) => mount(document.getElementById('root')!, facts, { invoke, listen, reducedMotion: () => motion.matches }),
  () => {},
);
