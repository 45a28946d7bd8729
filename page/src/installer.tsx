import { render } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { Bridge, Unlisten } from './bridge';
import { dragRegion } from './bridge';
import { PAGE_CURVE, easeInOut, easeOut } from './curves';
import { FillLevel, LOGO_PATH, fillPath, tween, type Tween } from './fill';
import { type Facts, type Step, failureText, heading, introText, mainButtonLabel } from './texts';

export interface Services {
  invoke: Bridge['invoke'];
  listen: Bridge['listen'];
  reducedMotion(): boolean;
}

interface State {
  step: Step;
  folder: string;
  option: boolean;
  error: string;
}

const PROGRESS_MS = 3400;
const RETURN_MS = 600;
const SECTION_MS = 280;
const BOUNCE_MS = 600;

/** The installer screen: its state, the run sequence, and the logo's fill. */
export class Installer {
  state: State;
  readonly fill: FillLevel;
  #returning: Tween | undefined;
  #bounce: Animation | undefined;

  constructor(
    readonly root: HTMLElement,
    readonly facts: Facts,
    readonly services: Services,
  ) {
    this.state = { step: 'ready', folder: facts.dir, option: !facts.removing, error: '' };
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

  update(patch: Partial<State>): void {
    const before = this.state.step;
    this.state = { ...this.state, ...patch };
    render(<Screen app={this} />, this.root);
    if (before !== this.state.step && !this.removing) {
      if (this.state.step === 'done') this.#playBounce();
      else if (before === 'done') this.#settleBounce();
    }
  }

  /** Fire and forget: these commands have nothing to tell the page. */
  send(cmd: string, args: Record<string, unknown> = {}): void {
    this.services.invoke(cmd, args).catch(() => {});
  }

  async run(): Promise<void> {
    const option = this.state.option;
    // A retry may come while the fill is still returning from the last failure;
    // the new run owns the fill from its first frame.
    this.#returning?.stop();
    this.update({ step: 'working' });

    let last = 0;
    let shown = 0;
    let unlisten: Unlisten;
    try {
      unlisten = await this.services.listen('progress', (payload) => {
        if (typeof payload === 'number') last = payload;
      });
    } catch (error) {
      this.#fail(error);
      return;
    }

    const progress = tween(PROGRESS_MS, easeInOut, (value) => {
      shown = Math.max(shown, Math.min(value, last));
      this.fill.set(this.removing ? 1 - shown : shown);
    });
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
      this.fill.set(this.#fullLevel);
      this.update({ step: 'done' });
    }
    unlisten();
  }

  async pickDir(): Promise<void> {
    try {
      const folder = await this.services.invoke('pick_dir');
      if (typeof folder === 'string' && folder !== '') this.update({ folder });
    } catch {
      // The dialog's refusal is deliberately not shown; the folder stays.
    }
  }

  async launch(): Promise<void> {
    try {
      await this.services.invoke('launch');
    } catch (error) {
      this.update({ step: 'failed', error: failureText(error) });
    }
  }

  #fail(error: unknown): void {
    this.update({ step: 'failed', error: failureText(error) });
    const from = this.fill.value;
    const to = this.#startLevel;
    this.#returning = tween(RETURN_MS, easeOut, (value) => this.fill.set(from + (to - from) * value));
  }

  #logo(): HTMLElement | null {
    return this.root.querySelector<HTMLElement>('.logo');
  }

  #playBounce(): void {
    const logo = this.#logo();
    this.#bounce?.cancel();
    this.#bounce = undefined;
    if (!logo || this.services.reducedMotion()) return;
    this.#bounce = logo.animate(
      [
        { transform: 'scale(1)', easing: PAGE_CURVE },
        { transform: 'scale(1.07)', easing: PAGE_CURVE },
        { transform: 'scale(1)' },
      ],
      { duration: BOUNCE_MS },
    );
  }

  #settleBounce(): void {
    const logo = this.#logo();
    const bounce = this.#bounce;
    this.#bounce = undefined;
    if (!logo || !bounce) return;
    const current = getComputedStyle(logo).transform;
    bounce.cancel();
    if (this.services.reducedMotion() || current === 'none') return;
    this.#bounce = logo.animate([{ transform: current }, { transform: 'scale(1)' }], {
      duration: BOUNCE_MS,
      easing: PAGE_CURVE,
    });
  }
}

function Screen({ app }: { app: Installer }) {
  const { step } = app.state;
  const working = step === 'working';
  return (
    <>
      <Header app={app} working={working} />
      <div
        class="logo"
        role={working ? 'progressbar' : undefined}
        aria-label={working ? heading('working', app.removing) : undefined}
      >
        <LogoMark fill={app.fill} />
      </div>
      <main>
        <Stage step={step} app={app} />
      </main>
    </>
  );
}

function Header({ app, working }: { app: Installer; working: boolean }) {
  const bar = useRef<HTMLElement>(null);
  useLayoutEffect(() => dragRegion(bar.current!, app.services.invoke), [app]);
  return (
    <header ref={bar}>
      <svg viewBox="14 14 228 228" aria-hidden="true">
        <path d={LOGO_PATH} />
      </svg>
      <div class="window">
        <button type="button" aria-label="Riduci a icona" onClick={() => app.send('minimize')}>
          <svg viewBox="0 0 16 16" aria-hidden="true">
            <path d="M3 8h10" />
          </svg>
        </button>
        <button
          type="button"
          class="window__close"
          aria-label="Chiudi"
          disabled={working}
          onClick={() => app.send('close')}
        >
          <svg viewBox="0 0 16 16" aria-hidden="true">
            <path d="m3.5 3.5 9 9m0-9-9 9" />
          </svg>
        </button>
      </div>
    </header>
  );
}

function LogoMark({ fill }: { fill: FillLevel }) {
  const clip = useRef<SVGPathElement>(null);
  // The clip's geometry is written here only, never by rendering, so a frame
  // touches one attribute and nothing else.
  useLayoutEffect(() => {
    const path = clip.current!;
    const draw = (value: number) => path.setAttribute('d', fillPath(value));
    draw(fill.value);
    return fill.observe(draw);
  }, [fill]);
  return (
    <svg class="logo__mark" viewBox="10 10 236 236" aria-hidden="true">
      <clipPath id="level">
        <path ref={clip} />
      </clipPath>
      <path class="logo__empty" d={LOGO_PATH} />
      <path class="logo__full" d={LOGO_PATH} clip-path="url(#level)" />
    </svg>
  );
}

/**
 * One section per step. A new step first lets the old section leave, taking no
 * input while it does, and only then lets the new one enter.
 */
function Stage({ step, app }: { step: Step; app: Installer }) {
  const [shown, setShown] = useState(step);
  const section = useRef<HTMLElement>(null);
  const leaving = useRef<Animation | null>(null);
  const latest = useRef(step);
  const first = useRef(true);
  latest.current = step;

  useLayoutEffect(() => {
    if (step === shown || leaving.current) return;
    const old = section.current!;
    old.inert = true;
    const reduced = app.services.reducedMotion();
    const animation = old.animate(
      [
        { opacity: 1, transform: reduced ? 'translateY(-10px)' : 'none' },
        { opacity: 0, transform: 'translateY(-10px)' },
      ],
      { duration: SECTION_MS, easing: PAGE_CURVE, fill: 'forwards' },
    );
    leaving.current = animation;
    animation.finished.then(
      () => {
        leaving.current = null;
        if (latest.current !== shown) {
          setShown(latest.current);
        } else {
          // The step came back while this section was leaving: keep it.
          animation.cancel();
          old.inert = false;
        }
      },
      () => {},
    );
  });

  useLayoutEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const entering = section.current!;
    const reduced = app.services.reducedMotion();
    entering.animate(
      [{ opacity: 0, transform: reduced ? 'none' : 'translateY(14px)' }, { opacity: 1, transform: 'none' }],
      { duration: SECTION_MS, easing: PAGE_CURVE },
    );
    // The control that led here has left with the old section, Indietro too, so
    // the focus would fall to the body and a keyboard or screen reader user would
    // start again from the window buttons. The heading says where they are now.
    entering.querySelector('h1')?.focus();
  }, [shown]);

  return (
    <section key={shown} ref={section} data-step={shown}>
      <h1 tabIndex={-1}>{heading(shown, app.removing)}</h1>
      <SectionBody step={shown} app={app} />
    </section>
  );
}

function SectionBody({ step, app }: { step: Step; app: Installer }) {
  const { facts, state } = app;
  const close = () => app.send('close');
  const option = (text: string) => (
    <label>
      <input
        type="checkbox"
        checked={state.option}
        onChange={(event) => app.update({ option: event.currentTarget.checked })}
      />
      {text}
    </label>
  );

  switch (step) {
    case 'ready':
      if (facts.removing) {
        return (
          <>
            <p>I tuoi progetti e i tuoi file restano dove sono.</p>
            {option('Elimina anche impostazioni e progetti recenti')}
            <div class="actions">
              <button type="button" class="btn" onClick={() => app.run()}>
                Rimuovi
              </button>
              <button type="button" class="btn btn--quiet" onClick={close}>
                Annulla
              </button>
            </div>
          </>
        );
      }
      return (
        <>
          <p>{introText(facts.version, facts.megabytes)}</p>
          <div class="path">
            <span title={state.folder}>
              <bdi>{state.folder}</bdi>
            </span>
            <button type="button" onClick={() => app.pickDir()}>
              Cambia
            </button>
          </div>
          {option('Aggiungi l’icona sul desktop')}
          <button type="button" class="btn" onClick={() => app.run()}>
            {mainButtonLabel(facts.installed, facts.version)}
          </button>
          <small>
            Installando accetti i{' '}
            <button type="button" onClick={() => app.send('open_page', { page: 'termini' })}>
              Termini
            </button>{' '}
            e la{' '}
            <button type="button" onClick={() => app.send('open_page', { page: 'privacy' })}>
              Privacy
            </button>
            .
          </small>
        </>
      );
    case 'working':
      return <p>Ci vuole un attimo.</p>;
    case 'done':
      if (facts.removing) {
        return (
          <button type="button" class="btn" onClick={close}>
            Chiudi
          </button>
        );
      }
      return (
        <>
          <p>Lo trovi anche nel menu Start.</p>
          <div class="actions">
            <button type="button" class="btn" onClick={() => app.launch()}>
              Apri Vontrel
            </button>
            <button type="button" class="btn btn--quiet" onClick={close}>
              Chiudi
            </button>
          </div>
        </>
      );
    case 'failed':
      return (
        <>
          <p role="alert">{state.error}</p>
          <div class="actions">
            <button type="button" class="btn" onClick={() => app.run()}>
              Riprova
            </button>
            <button type="button" class="btn btn--quiet" onClick={() => app.update({ step: 'ready' })}>
              Indietro
            </button>
          </div>
        </>
      );
  }
}
