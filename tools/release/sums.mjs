// SHA256SUMS of an output folder: a line per setup, for `sha256sum -c`. A
// release replaces its own setup's line and keeps every other as it is, in
// its order, so one folder holds every release.
//
//   node sums.mjs rewrite SUMS NAME [LINE]
//       what rewriteSums runs under the folder's lock
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// What `sha256sum` writes (text or binary mode) and what its --tag form is.
const checksumLine = /^([0-9a-fA-F]{64} [ *][^\n]+|SHA256 \([^\n]+\) = [0-9a-fA-F]{64})$/;

const linesOf = (text) => (text === '' ? [] : text.replace(/\n$/, '').split('\n'));

// Why the list at SUMS cannot be rewritten without guessing, or null (also
// when there is none yet). Other releases' lines are kept as they are, so a
// list of something else is refused rather than mangled.
export function sumsProblem(sums) {
  if (!fs.existsSync(sums)) return null;
  let text;
  try {
    if (!fs.statSync(sums).isFile()) throw new Error('not a file');
    text = fs.readFileSync(sums, 'utf8');
  } catch {
    return `${sums} is not a readable file`;
  }
  const lines = linesOf(text);
  const bad = lines.findIndex((line) => !checksumLine.test(line));
  if (bad < 0) return null;
  return `${sums} line ${bad + 1} is not a checksum line ("${lines[bad]}"): mend it or give another --out`;
}

// The list TEXT without NAME's line, with LINE after the others when given.
export function replaceLine(text, name, line) {
  const kept = linesOf(text).filter((l) => !((l.slice(66) === name && l[64] === ' ') || l.startsWith(`SHA256 (${name}) = `)));
  if (line) kept.push(line);
  return kept.map((l) => `${l}\n`).join('');
}

// Writes the new list beside the old one and renames it over, so a reader
// never meets half a list; a list left empty is removed.
function rewriteNow(sums, name, line) {
  // Bytes as they are: other releases' lines go back unchanged.
  const text = fs.existsSync(sums) ? fs.readFileSync(sums, 'latin1') : '';
  const next = replaceLine(text, name, line);
  if (next === '') {
    fs.rmSync(sums, { force: true });
    return;
  }
  const partial = path.join(path.dirname(sums), `.SHA256SUMS.${randomBytes(4).toString('hex')}`);
  try {
    fs.writeFileSync(partial, next, { encoding: 'latin1', flag: 'wx', mode: 0o666 });
    fs.renameSync(partial, sums);
  } catch (e) {
    fs.rmSync(partial, { force: true });
    throw e;
  }
}

const lockWait = 600;
const lockBusy = 75;

// Rewrites SUMS in the folder OUT without NAME's line, adding LINE when
// given. Under flock(1) on OUT, as every release since the first took it, so
// two releases into the same folder keep each other's lines. Returns null,
// or why it could not.
export function rewriteSums(out, name, line) {
  const sums = path.join(out, 'SHA256SUMS');
  const run = spawnSync('flock', ['-w', String(lockWait), '-E', String(lockBusy), out,
    process.execPath, fileURLToPath(import.meta.url), 'rewrite', sums, name, ...(line ? [line] : [])],
  { encoding: 'utf8', stdio: ['ignore', 'inherit', 'pipe'] });
  if (run.status === lockBusy) return `another release has held ${out} for ${lockWait / 60} minutes`;
  if (run.status !== 0) return `${sums} could not be rewritten: ${run.error?.message ?? run.stderr.trim().split('\n').at(-1)}`;
  return null;
}

if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [command, sums, name, line] = process.argv.slice(2);
  if (command !== 'rewrite' || !sums || !name) {
    console.error('usage: sums.mjs rewrite SUMS NAME [LINE]');
    process.exitCode = 2;
  } else {
    rewriteNow(sums, name, line);
  }
}
