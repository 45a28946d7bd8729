// The signing setup a release is given, checked before anything is built: a
// wrong password or a certificate under the wrong root stops the release in
// a second, not after the build. The password reaches openssl through the
// environment only (scripts/sign does the same), never a command line.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const systemRoots = '/etc/ssl/certs/ca-certificates.crt';

const readableFile = (file) => {
  try {
    fs.accessSync(file, fs.constants.R_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
};

// The signing files named by ENV, or null without VONTREL_SIGN_PFX: { pfx,
// ca } as given; throws an Error with the one line of refusal.
export function signingFiles(env) {
  if (!env.VONTREL_SIGN_PFX) return null;
  const pfx = env.VONTREL_SIGN_PFX;
  const ca = env.VONTREL_SIGN_CA || systemRoots;
  if (env.VONTREL_SIGN_PASSWORD === undefined) {
    throw new Error(`VONTREL_SIGN_PASSWORD is not set: it holds the password of ${pfx} (VONTREL_SIGN_PFX)`);
  }
  if (!readableFile(pfx)) throw new Error(`no readable PKCS#12 file at ${pfx} (VONTREL_SIGN_PFX)`);
  if (!readableFile(ca)) throw new Error(`no readable file of roots at ${ca}${env.VONTREL_SIGN_CA ? ' (VONTREL_SIGN_CA)' : ''}`);
  return { pfx, ca };
}

// The roots the time-stamp server's certificate must chain to, when ENV
// names a server, or null; throws an Error with the one line of refusal.
export function timeStampRoots(env) {
  if (!env.VONTREL_SIGN_TIMESTAMP_URL) return null;
  const tsaCa = env.VONTREL_SIGN_TSA_CA || systemRoots;
  if (!readableFile(tsaCa)) {
    throw new Error(`no readable file of roots at ${tsaCa}${env.VONTREL_SIGN_TSA_CA ? ' (VONTREL_SIGN_TSA_CA)' : ''}`);
  }
  return tsaCa;
}

// Certificates out of the PKCS#12 file, never its key, into OUT. Files made
// by older tools use ciphers that OpenSSL 3 keeps in its legacy provider.
function certificates(pfx, which, out) {
  for (const legacy of [[], ['-legacy']]) {
    const run = spawnSync('openssl', ['pkcs12', ...legacy, '-in', pfx, '-passin', 'env:VONTREL_SIGN_PASSWORD', '-nokeys', which,
      '-out', out], { stdio: 'ignore' });
    if (run.status === 0) return true;
  }
  return false;
}

// The password opens PFX and its certificate chains, through the
// intermediates the file carries, to a root of CA; working in DIR. Throws an
// Error with the one line of refusal.
export function checkCertificate(pfx, ca, dir) {
  const signer = path.join(dir, 'signer.pem');
  const chain = path.join(dir, 'chain.pem');
  if (!certificates(pfx, '-clcerts', signer) || !(fs.statSync(signer, { throwIfNoEntry: false })?.size > 0)) {
    throw new Error(`VONTREL_SIGN_PASSWORD does not open ${pfx}, or it is not a PKCS#12 file with a certificate (VONTREL_SIGN_PFX)`);
  }
  certificates(pfx, '-cacerts', chain);
  const intermediates = fs.statSync(chain, { throwIfNoEntry: false })?.size ? ['-untrusted', chain] : [];
  const verify = spawnSync('openssl', ['verify', '-CAfile', ca, ...intermediates, signer], { encoding: 'utf8' });
  if (verify.status !== 0) {
    const answer = `${verify.stdout}${verify.stderr}`;
    const why = /error \d* at .*/.exec(answer)?.[0] ?? answer.split('\n')[0];
    throw new Error(`the certificate in ${pfx} does not chain to a root in ${ca}: ${why}`);
  }
}
