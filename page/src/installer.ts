// The installer's state and the commands that change it. Drawing the state is
// the screen's work; nothing here touches the document.

import type { Bridge, Unlisten } from './bridge';
import { FillLevel, type Tween } from './fill';
import { fillBack, fillDuringRun } from './motion';
import { type Facts, type Step, failureText } from './texts';

export interface Services {
  invoke: Bridge['invoke'];
  listen: Bridge['listen'];
  reducedMotion(): boolean;
}

export interface State {
  step: Step;
  dir: string;
  option: boolean;
  error: string;
}

export class Installer {
  state: State;
  /** The logo's fill, kept out of the state: it changes on every frame of a run. */
  readonly fill: FillLevel;
  #returning: Tween | undefined;
  readonly #changed: () => void;

  /** changed is called after every change of the state. */
  constructor(
    readonly facts: Facts,
    readonly services: Services,
    changed: () => void,
  ) {
    this.#changed = changed;
    this.state = { step: 'ready', dir: facts.dir, option: !facts.removing, error: '' };
    this.fill = new FillLevel(this.#startLevel);
  }

  get removing(): boolean {
    return this.facts.removing;
  }

  get #startLevel(): number {
    return this.removing ? 1 : 0;
  }

  get #fullLevel(): number {
    return this.removing ? 0 : 1;
  }

  #update(patch: Partial<State>): void {
    this.state = { ...this.state, ...patch };
    this.#changed();
  }

  /** Fire and forget: these commands have nothing to tell the page. */
  #send(cmd: string, args: Record<string, unknown> = {}): void {
    this.services.invoke(cmd, args).catch(() => {});
  }

  minimize(): void {
    this.#send('minimize');
  }

  close(): void {
    this.#send('close');
  }

  openPage(page: 'termini' | 'privacy'): void {
    this.#send('open_page', { page });
  }

  setOption(option: boolean): void {
    this.#update({ option });
  }

  /** From a failure back to the start, with the folder and the option as they were. */
  back(): void {
    this.#update({ step: 'ready' });
  }

  async run(): Promise<void> {
    const option = this.state.option;
    // A retry may come while the fill is still returning from the last failure;
    // the new run owns the fill from its first frame.
    this.#returning?.stop();
    this.#update({ step: 'working' });

    let last = 0;
    let unlisten: Unlisten;
    try {
      unlisten = await this.services.listen('progress', (payload) => {
        if (typeof payload === 'number') last = payload;
      });
    } catch (error) {
      this.#fail(error);
      return;
    }

    const progress = fillDuringRun(this.fill, this.#startLevel, this.#fullLevel, () => last);
    const failure = await this.services.invoke('run', { option }).then(
      () => undefined,
      (error: unknown) => ({ error }),
    );
    if (failure) {
      progress.stop();
      this.#fail(failure.error);
    } else {
      last = 1;
      await progress.ended;
      progress.stop();
      this.fill.set(this.#fullLevel);
      this.#update({ step: 'done' });
    }
    unlisten();
  }

  async pickDir(): Promise<void> {
    try {
      const dir = await this.services.invoke('pick_dir');
      if (typeof dir === 'string' && dir !== '') this.#update({ dir });
    } catch {
      // The dialog's refusal is deliberately not shown; the folder stays.
    }
  }

  async launch(): Promise<void> {
    try {
      await this.services.invoke('launch');
    } catch (error) {
      this.#update({ step: 'failed', error: failureText(error) });
    }
  }

  #fail(error: unknown): void {
    this.#update({ step: 'failed', error: failureText(error) });
    this.#returning = fillBack(this.fill, this.#startLevel);
  }
}
