import { describe, expect, it } from 'vitest';
import { failureText, heading, introText, mainButtonLabel, sizeText } from '../../src/texts';

describe('main button label', () => {
  it.each([
    [null, 'Installa'],
    ['0.1.0', 'Reinstalla'],
    ['0.0.9', 'Aggiorna'],
    ['0.2.0', 'Aggiorna'], // a newer install is still offered as an update
    ['', 'Aggiorna'], // an entry without a readable version
    ['0.1.0 ', 'Aggiorna'], // compared character for character
  ])('installed %j gives %s', (installed, label) => {
    expect(mainButtonLabel(installed, '0.1.0')).toBe(label);
  });
});

describe('size', () => {
  it.each([
    [2.5, '3'],
    [2.49, '2'],
    [0.4, '0'],
    [9.152512, '9'],
    [1234.5, '1235'], // no grouping
  ])('%d megabytes shows %s', (megabytes, text) => {
    expect(sizeText(megabytes)).toBe(text);
  });

  it('ends the install paragraph with the carried product', () => {
    expect(introText('0.1.0', 9.152512)).toBe('Il code editor di Kestrane Studios. Versione 0.1.0, 9 MB.');
  });
});

describe('headings', () => {
  it.each([
    ['ready', false, 'Vontrel'],
    ['working', false, 'Installazione in corso'],
    ['done', false, 'Vontrel è pronto'],
    ['failed', false, 'Installazione non riuscita'],
    ['ready', true, 'Rimuovi Vontrel'],
    ['working', true, 'Rimozione in corso'],
    ['done', true, 'Vontrel è stato rimosso'],
    ['failed', true, 'Rimozione non riuscita'],
  ] as const)('%s, removing %s: %s', (step, removing, text) => {
    expect(heading(step, removing)).toBe(text);
  });
});

describe('failure text', () => {
  it('shows a command error string unchanged', () => {
    const message = 'Vontrel non si è avviato: Impossibile trovare il file specificato. (os error 2)';
    expect(failureText(message)).toBe(message);
  });

  it('turns other error values into readable text', () => {
    expect(failureText(new Error('rotto'))).toBe('rotto');
    expect(failureText({ code: 5 })).toBe('{"code":5}');
    expect(failureText(undefined)).toBe('undefined');
  });
});
