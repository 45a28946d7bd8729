// The time stamp of a signed file, read out of its signature and checked
// against the server's roots: signed here by scripts/sign against the test
// server, as the release signs.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { makeSigningCertificates, startTimeStampServer } from './fixtures/signing.mjs';
import { checkTimeStamp, timeStampParts } from './timestamp.mjs';

const sign = fileURLToPath(new URL('../../scripts/sign', import.meta.url));
const scratch = mkdtempSync(join(tmpdir(), 'timestamp-test-'));
const password = 'prova';
let tsa;
let made = 0;
const file = (name) => join(scratch, name);

// A small script signed by scripts/sign, stamped by the server at STAMPS
// (none for no time stamp).
function signedScript(stamps) {
  const name = `script${made++}`;
  writeFileSync(file(`${name}.ps1`), 'Write-Output "Vontrel"\r\n');
  const env = { ...process.env, VONTREL_SIGN_PFX: file('signer-root.pfx'), VONTREL_SIGN_PASSWORD: password };
  delete env.VONTREL_SIGN_TIMESTAMP_URL;
  if (stamps) env.VONTREL_SIGN_TIMESTAMP_URL = `${tsa.url}/${stamps}`;
  execFileSync(sign, [file(`${name}.ps1`), file(`${name}-signed.ps1`)], { env, stdio: 'ignore' });
  return file(`${name}-signed.ps1`);
}

function signatureOf(signedFile) {
  const out = file(`signature${made++}.der`);
  execFileSync('osslsigncode', ['extract-signature', '-in', signedFile, '-out', out], { stdio: 'ignore' });
  return readFileSync(out);
}

before(async () => {
  makeSigningCertificates(scratch, password);
  tsa = await startTimeStampServer(scratch);
});
after(() => {
  tsa?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

describe('the token in a signature', () => {
  it('is the one that stamps the signer\'s signature value', () => {
    const parts = timeStampParts(signatureOf(signedScript('trusted')));
    writeFileSync(file('token.der'), parts.token);
    writeFileSync(file('stamped.bin'), parts.stamped);
    // openssl reads the token as a whole, and it stamps exactly these bytes.
    const verify = spawnSync('openssl', ['ts', '-verify', '-data', file('stamped.bin'), '-in', file('token.der'), '-token_in',
      '-CAfile', file('tsa-trusted.pem')], { encoding: 'utf8' });
    assert.equal(verify.status, 0, verify.stderr);
    assert.match(verify.stdout, /Verification: OK/);
  });

  it('is none in a signature without a time stamp', () => {
    assert.equal(timeStampParts(signatureOf(signedScript(null))), null);
  });

  it('is not read out of something that is no signature', () => {
    assert.throws(() => timeStampParts(Buffer.from('not DER at all')));
  });
});

describe('checking the time stamp of a signed file', () => {
  it('gives its time when it chains to the roots given', () => {
    const at = checkTimeStamp(signedScript('trusted'), file(`w${made++}`), file('tsa-trusted.pem'));
    assert.match(at, /^[A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4} GMT$/);
  });

  const refusals = [
    ['a stamp under another root', () => signedScript('stray'), 'tsa-trusted.pem', 'unable to get local issuer certificate'],
    ['a stamp checked against other roots', () => signedScript('trusted'), 'tsa-stray.pem', 'unable to get local issuer certificate'],
    ['a signature without a stamp', () => signedScript(null), 'tsa-trusted.pem', 'its signature carries no RFC 3161 time stamp'],
    ['a file that is not signed', () => {
      writeFileSync(file('plain.ps1'), 'Write-Output "Vontrel"\r\n');
      return file('plain.ps1');
    }, 'tsa-trusted.pem', 'its signature cannot be read back'],
  ];
  for (const [what, signedFile, roots, why] of refusals) {
    it(`refuses ${what}`, () => {
      assert.throws(() => checkTimeStamp(signedFile(), file(`w${made++}`), file(roots)), { message: why });
    });
  }
});
