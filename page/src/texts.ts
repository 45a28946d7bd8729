// Everything the page says, in one place, so the wording is checked in one place.

export type Step = 'ready' | 'working' | 'done' | 'failed';

/** What `info` tells the page about this installer and the machine. */
export interface Facts {
  removing: boolean;
  dir: string;
  version: string;
  installed: string | null;
  megabytes: number;
}

export function mainButtonLabel(installed: string | null, version: string): string {
  if (installed === null) return 'Installa';
  // Compared as text on purpose: a newer install is still offered as an update.
  return installed === version ? 'Reinstalla' : 'Aggiorna';
}

/** Whole megabytes, a half rounding up. */
export function sizeText(megabytes: number): string {
  return String(Math.round(megabytes));
}

export function heading(step: Step, removing: boolean): string {
  return (removing ? REMOVAL_HEADINGS : INSTALL_HEADINGS)[step];
}

const INSTALL_HEADINGS: Record<Step, string> = {
  ready: 'Vontrel',
  working: 'Installazione in corso',
  done: 'Vontrel è pronto',
  failed: 'Installazione non riuscita',
};

const REMOVAL_HEADINGS: Record<Step, string> = {
  ready: 'Rimuovi Vontrel',
  working: 'Rimozione in corso',
  done: 'Vontrel è stato rimosso',
  failed: 'Rimozione non riuscita',
};

export function introText(version: string, megabytes: number): string {
  return `Il code editor di Kestrane Studios. Versione ${version}, ${sizeText(megabytes)} MB.`;
}

// The header's window buttons, by the names a screen reader reads out. Chiudi
// there and on the last step is the same command.
export const MINIMIZE = 'Riduci a icona';
export const CLOSE = 'Chiudi';

// Ready, installing.
export const CHANGE_FOLDER = 'Cambia';
export const DESKTOP_ICON = 'Aggiungi l’icona sul desktop';
export const TERMS = 'Termini';
export const PRIVACY = 'Privacy';

/** The small print under the main button, around its links to the terms and the privacy page. */
export function consentText<Link>(terms: Link, privacy: Link): (string | Link)[] {
  return ['Installando accetti i ', terms, ' e la ', privacy, '.'];
}

// Ready, removing.
export const KEEPS_FILES = 'I tuoi progetti e i tuoi file restano dove sono.';
export const FORGET_SETTINGS = 'Elimina anche impostazioni e progetti recenti';
export const REMOVE = 'Rimuovi';
export const CANCEL = 'Annulla';

// Working, either way.
export const WAIT = 'Ci vuole un attimo.';

/** The progress bar's value as a screen reader says it: whole percent. */
export function percentText(percent: number): string {
  return `${percent} per cento`;
}

// Done, installing.
export const WHERE_TO_FIND = 'Lo trovi anche nel menu Start.';
export const OPEN = 'Apri Vontrel';

// Failed.
export const RETRY = 'Riprova';
export const BACK = 'Indietro';

/** A call made when the shell gave the page no way to reach the native side. */
export const NO_TRANSPORT = 'Nessun collegamento con il programma di installazione.';

/** A command's error value as the user reads it. */
export function failureText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return JSON.stringify(error) ?? String(error);
}
