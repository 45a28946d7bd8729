// The RFC 3161 time stamp of a signed file, checked on its own: `osslsigncode
// verify` reports a time stamp it cannot verify but still succeeds. The
// token is taken out of the signature and `openssl ts -verify` checks it
// against the roots of the time-stamp server and against what it stamps.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { ContentInfo, SignedData } from '@peculiar/asn1-cms';
import { AsnConvert } from '@peculiar/asn1-schema';

// Where Authenticode keeps the token: an unsigned attribute of the signer.
const timeStampToken = '1.3.6.1.4.1.311.3.3.1';

// In the DER of a signature (PKCS#7 SignedData), the time-stamp token and
// what it stamps, the signer's signature value, as { token, stamped }
// Buffers; null when the signer carries no token.
export function timeStampParts(der) {
  const content = AsnConvert.parse(der, ContentInfo);
  const signedData = AsnConvert.parse(content.content, SignedData);
  for (const signer of signedData.signerInfos) {
    const attribute = signer.unsignedAttrs?.find((a) => a.attrType === timeStampToken);
    if (attribute?.attrValues.length) {
      return { token: Buffer.from(attribute.attrValues[0]), stamped: Buffer.from(signer.signature.buffer) };
    }
  }
  return null;
}

// openssl's own reason for a refusal, in a few words.
function opensslReason(answer) {
  const verify = /Verify error:\s*(.*)/.exec(answer);
  if (verify) return verify[1];
  const reason = answer.split('\n').find((line) => line.includes(':error:'))?.split(':')[5];
  if (reason) return reason;
  return `openssl ts -verify says: ${answer.trimEnd().split('\n').at(-1)}`;
}

// Checks the time stamp of the signed FILE against the roots in TSA_CA,
// working in DIR; returns its time, or throws an Error saying why.
export function checkTimeStamp(file, dir, tsaCa) {
  fs.mkdirSync(dir, { recursive: true });
  const signature = path.join(dir, 'signature.der');
  const log = fs.openSync(path.join(dir, 'extract.log'), 'w');
  const extract = spawnSync('osslsigncode', ['extract-signature', '-in', file, '-out', signature], { stdio: ['ignore', log, log] });
  fs.closeSync(log);
  if (extract.status !== 0) throw new Error('its signature cannot be read back');
  let parts;
  try {
    parts = timeStampParts(fs.readFileSync(signature));
  } catch {
    parts = null;
  }
  if (!parts) throw new Error('its signature carries no RFC 3161 time stamp');
  const stamped = path.join(dir, 'stamped.bin');
  const token = path.join(dir, 'token.der');
  fs.writeFileSync(stamped, parts.stamped);
  fs.writeFileSync(token, parts.token);
  const verify = spawnSync('openssl', ['ts', '-verify', '-data', stamped, '-in', token, '-token_in', '-CAfile', tsaCa],
    { encoding: 'utf8' });
  if (verify.status !== 0) throw new Error(opensslReason(`${verify.stdout}${verify.stderr}`));
  const text = execFileSync('openssl', ['ts', '-reply', '-in', token, '-token_in', '-token_out', '-text'],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  return /^Time stamp: (.*)$/m.exec(text)?.[1] ?? '';
}
