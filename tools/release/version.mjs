// The form of a release's version, read from cmake/version_rule.json, the
// file the build's configure reads too: a version the release takes is one
// the build takes, so a typing slip is one line now rather than a failed
// configure minutes later.
import { readFileSync } from 'node:fs';

const rule = JSON.parse(readFileSync(new URL('../../cmake/version_rule.json', import.meta.url), 'utf8'));
const number = new RegExp(`^(${rule.number})$`);

// Why TEXT is not a version the build takes, as the release says it; null
// when it is one.
export function versionProblem(text) {
  const parts = text.split('.');
  const fits = parts.length <= rule.parts &&
    parts.every((part) => number.test(part) && part.length <= String(rule.most).length && Number(part) <= rule.most);
  return fits ? null : `"${text}" is not a version: ${rule.hint}`;
}
