// What each step shows under its heading, one component per step and mode. Each
// is given only what it shows and a callback for each of its buttons.

import {
  BACK,
  CANCEL,
  CHANGE_FOLDER,
  CLOSE,
  DESKTOP_ICON,
  FORGET_SETTINGS,
  KEEPS_FILES,
  OPEN,
  PRIVACY,
  REMOVE,
  RETRY,
  TERMS,
  WAIT,
  WHERE_TO_FIND,
  consentText,
  introText,
  mainButtonLabel,
} from './texts';

type Press = () => void;

/** The line under the heading in the steps that have one; the heading is described by it. */
export const LINE_ID = 'step-line';
const DIR_ID = 'dir';

function Checkbox({ label, checked, onChange }: { label: string; checked: boolean; onChange(checked: boolean): void }) {
  return (
    <label>
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.currentTarget.checked)} />
      {label}
    </label>
  );
}

/** The step's main button and, beside it, the quiet way out. */
function Actions({ main, onMain, quiet, onQuiet }: { main: string; onMain: Press; quiet: string; onQuiet: Press }) {
  return (
    <div class="actions">
      <button type="button" class="btn" onClick={onMain}>
        {main}
      </button>
      <button type="button" class="btn btn--quiet" onClick={onQuiet}>
        {quiet}
      </button>
    </div>
  );
}

export function ReadyInstall(props: {
  version: string;
  megabytes: number;
  installed: string | null;
  dir: string;
  desktop: boolean;
  onDesktop(checked: boolean): void;
  onChangeDir: Press;
  onInstall: Press;
  onTerms: Press;
  onPrivacy: Press;
}) {
  return (
    <>
      <p>{introText(props.version, props.megabytes)}</p>
      <div class="path">
        <span id={DIR_ID} title={props.dir}>
          <bdi>{props.dir}</bdi>
        </span>
        {/* Back from the dialog, the reader says the button and the folder it chose. */}
        <button type="button" aria-describedby={DIR_ID} onClick={props.onChangeDir}>
          {CHANGE_FOLDER}
        </button>
      </div>
      <Checkbox label={DESKTOP_ICON} checked={props.desktop} onChange={props.onDesktop} />
      <button type="button" class="btn" onClick={props.onInstall}>
        {mainButtonLabel(props.installed, props.version)}
      </button>
      <small>
        {consentText(
          <button type="button" onClick={props.onTerms}>
            {TERMS}
          </button>,
          <button type="button" onClick={props.onPrivacy}>
            {PRIVACY}
          </button>,
        )}
      </small>
    </>
  );
}

export function ReadyRemoval(props: { purge: boolean; onPurge(checked: boolean): void; onRemove: Press; onCancel: Press }) {
  return (
    <>
      <p>{KEEPS_FILES}</p>
      <Checkbox label={FORGET_SETTINGS} checked={props.purge} onChange={props.onPurge} />
      <Actions main={REMOVE} onMain={props.onRemove} quiet={CANCEL} onQuiet={props.onCancel} />
    </>
  );
}

export function Working() {
  return <p>{WAIT}</p>;
}

export function DoneInstall(props: { onOpen: Press; onClose: Press }) {
  return (
    <>
      <p id={LINE_ID}>{WHERE_TO_FIND}</p>
      <Actions main={OPEN} onMain={props.onOpen} quiet={CLOSE} onQuiet={props.onClose} />
    </>
  );
}

export function DoneRemoval(props: { onClose: Press }) {
  return (
    <button type="button" class="btn" onClick={props.onClose}>
      {CLOSE}
    </button>
  );
}

export function Failed(props: { error: string; onRetry: Press; onBack: Press }) {
  return (
    <>
      <p id={LINE_ID} role="alert">
        {props.error}
      </p>
      <Actions main={RETRY} onMain={props.onRetry} quiet={BACK} onQuiet={props.onBack} />
    </>
  );
}
