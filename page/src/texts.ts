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

/** A command's error value as the user reads it. */
export function failureText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return JSON.stringify(error) ?? String(error);
}
