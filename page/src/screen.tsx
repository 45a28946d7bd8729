// The installer's screen: the header bar, the logo with its fill, and the
// current step's section. Only the screen reads the installer; each part below
// it gets what it shows.

import { type ComponentChildren, render } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { Bridge } from './bridge';
import { dragRegion } from './bridge';
import { type FillLevel, LOGO_PATH, fillPath } from './fill';
import { Installer, type Services } from './installer';
import { useBounce, useSectionSwap } from './motion';
import { DoneInstall, DoneRemoval, Failed, LINE_ID, ReadyInstall, ReadyRemoval, Working } from './steps';
import { CLOSE, type Facts, MINIMIZE, type Step, heading, percentText } from './texts';

type Press = () => void;

/** Draws the installer into root, and again after every change of its state. */
export function mount(root: HTMLElement, facts: Facts, services: Services): void {
  let drawn: Step | undefined;
  const draw = () => {
    const { step } = app.state;
    // A new step takes the old section's controls away and, when it is working,
    // disables the window's close button. Whatever holds the focus lets go of
    // it before any of that is drawn, whether the press came from the mouse,
    // a key, a finger or a screen reader that moves no focus: otherwise the
    // browser drops it to the document, or leaves it on a control that takes
    // no input. It waits on main, which stays, until the new heading takes it.
    if (drawn !== undefined && step !== drawn) root.querySelector('main')?.focus({ preventScroll: true });
    drawn = step;
    render(<Screen app={app} />, root);
  };
  const app = new Installer(facts, services, draw);
  draw();
}

function Screen({ app }: { app: Installer }) {
  const { step, dir, option, error } = app.state;
  const { facts, removing } = app;
  const working = step === 'working';
  const reducedMotion = () => app.services.reducedMotion();
  const logo = useRef<HTMLDivElement>(null);
  useBounce(logo, step, !removing, reducedMotion);
  const percent = useSaidPercent(app.fill, removing ? 1 : 0, working);

  const body = (shown: Step) => {
    const close = () => app.close();
    const setOption = (checked: boolean) => app.setOption(checked);
    switch (shown) {
      case 'ready':
        if (removing) {
          return <ReadyRemoval purge={option} onPurge={setOption} onRemove={() => app.run()} onCancel={close} />;
        }
        return (
          <ReadyInstall
            version={facts.version}
            megabytes={facts.megabytes}
            installed={facts.installed}
            dir={dir}
            desktop={option}
            onDesktop={setOption}
            onChangeDir={() => app.pickDir()}
            onInstall={() => app.run()}
            onTerms={() => app.openPage('termini')}
            onPrivacy={() => app.openPage('privacy')}
          />
        );
      case 'working':
        return <Working />;
      case 'done':
        return removing ? <DoneRemoval onClose={close} /> : <DoneInstall onOpen={() => app.launch()} onClose={close} />;
      case 'failed':
        return <Failed error={error} onRetry={() => app.run()} onBack={() => app.back()} />;
    }
  };

  return (
    <>
      <Header
        busy={working}
        invoke={app.services.invoke}
        onMinimize={() => app.minimize()}
        onClose={() => app.close()}
      />
      {/* Focusable from script only: the focus waits here while a section leaves. */}
      <main tabIndex={-1}>
        <Stage
          step={step}
          heading={(shown) => heading(shown, removing)}
          lined={(shown) => shown === 'failed' || (shown === 'done' && !removing)}
          body={body}
          reducedMotion={reducedMotion}
        />
        <div
          class="logo"
          ref={logo}
          role={working ? 'progressbar' : undefined}
          aria-label={working ? heading('working', removing) : undefined}
          aria-valuemin={working ? 0 : undefined}
          aria-valuemax={working ? 100 : undefined}
          aria-valuenow={working ? percent : undefined}
          aria-valuetext={working ? percentText(percent) : undefined}
        >
          <LogoMark fill={app.fill} />
        </div>
      </main>
    </>
  );
}

/** The bar that moves the window, with the window's own buttons; closing waits while busy. */
function Header(props: { busy: boolean; invoke: Bridge['invoke']; onMinimize: Press; onClose: Press }) {
  const bar = useRef<HTMLElement>(null);
  const { invoke } = props;
  useLayoutEffect(() => dragRegion(bar.current!, invoke), [invoke]);
  return (
    <header ref={bar}>
      <svg viewBox="14 14 228 228" aria-hidden="true">
        <path d={LOGO_PATH} />
      </svg>
      <div class="window">
        <button type="button" aria-label={MINIMIZE} onClick={props.onMinimize}>
          <svg viewBox="0 0 16 16" aria-hidden="true">
            <path d="M3 8h10" />
          </svg>
        </button>
        <button
          type="button"
          class="window__close"
          aria-label={CLOSE}
          disabled={props.busy}
          onClick={props.onClose}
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

const SAY_POINTS = 5;
const SAY_MS = 500;

/**
 * The progress the fill shows, in whole percent, for the progress bar. It
 * changes by 5 points at least, or after half a second, so that a screen
 * reader is not flooded with values; every run starts from 0. The fill itself
 * still moves on every frame without drawing the screen again.
 */
function useSaidPercent(fill: FillLevel, start: number, working: boolean): number {
  const [percent, setPercent] = useState(0);
  useLayoutEffect(() => {
    if (!working) return;
    const percentOf = (level: number) => Math.round(Math.abs(level - start) * 100);
    let said = 0;
    let saidAt = performance.now();
    let later: ReturnType<typeof setTimeout> | undefined;
    const say = () => {
      clearTimeout(later);
      later = undefined;
      said = percentOf(fill.value);
      saidAt = performance.now();
      setPercent(said);
    };
    const unobserve = fill.observe((level) => {
      const now = percentOf(level);
      if (now === said) return;
      const wait = saidAt + SAY_MS - performance.now();
      if (Math.abs(now - said) >= SAY_POINTS || wait <= 0) say();
      else later ??= setTimeout(say, wait);
    });
    return () => {
      unobserve();
      clearTimeout(later);
      setPercent(0);
    };
  }, [working]);
  return percent;
}

/**
 * One section per step, its heading first, described by the line under it in
 * the steps that have one. While the old section leaves, it still shows its
 * own step.
 */
function Stage(props: {
  step: Step;
  heading(step: Step): string;
  lined(step: Step): boolean;
  body(step: Step): ComponentChildren;
  reducedMotion(): boolean;
}) {
  const [shown, section] = useSectionSwap(props.step, props.reducedMotion);
  return (
    <section key={shown} ref={section} data-step={shown}>
      <h1 tabIndex={-1} aria-describedby={props.lined(shown) ? LINE_ID : undefined}>
        {props.heading(shown)}
      </h1>
      {props.body(shown)}
    </section>
  );
}
