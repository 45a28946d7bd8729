// What scripts/release refuses before anything is built: each input is one
// line on stderr, exit code 1, nothing on stdout, no build folder touched and
// no output folder made. The release that goes through is
// tests/e2e/windows_release.sh (minutes, under Wine).
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { makeSigningCertificates, startTimeStampServer } from './fixtures/signing.mjs';
import { defaultSite } from './sites.mjs';

const root = fileURLToPath(new URL('../..', import.meta.url));
const release = join(root, 'scripts/release');
const scratch = mkdtempSync(join(tmpdir(), 'release-test-'));
const password = 'Kestrane: rilascio di prova, 2 giorni!';
const version = '2.7.1';
const publisher = 'https://www.kestrane.it';
const site = 'https://vontrel.it';
const downloads = 'https://downloads.vontrel.it/rilasci';
const placeholder = defaultSite(join(root, 'CMakeLists.txt'));
let tsa;

// The headers tools/check_product.mjs reads of a Windows program: MZ, the PE
// signature, the machine, the flags and the optional header's magic.
function windowsProgram({ magic = 0x20b, machine = 0x8664 } = {}) {
  const image = Buffer.alloc(1024);
  image.write('MZ', 0, 'latin1');
  image.writeUInt32LE(0x80, 0x3c);
  image.write('PE\0\0', 0x80, 'latin1');
  image.writeUInt16LE(machine, 0x84);
  image.writeUInt16LE(0x0022, 0x80 + 22);
  image.writeUInt16LE(magic, 0x80 + 24);
  return image;
}

// Every path and file under the folders a refusal must leave as they are.
function snapshot(...dirs) {
  const seen = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
      const at = join(dir, entry.name);
      if (entry.isDirectory()) {
        seen.push(`${relative(scratch, at)}/`);
        walk(at);
      } else {
        seen.push(`${relative(scratch, at)} ${createHash('sha256').update(readFileSync(at)).digest('hex')}`);
      }
    }
  };
  dirs.forEach((dir) => walk(join(scratch, dir)));
  return seen;
}

function runRelease(args, env = {}) {
  const clean = Object.fromEntries(Object.entries(process.env).filter(([key]) => !key.startsWith('VONTREL_SIGN_')));
  return spawnSync(release, args, { cwd: scratch, env: { ...clean, ...env }, encoding: 'utf8' });
}

before(async () => {
  makeSigningCertificates(scratch, password);
  tsa = await startTimeStampServer(scratch);
  writeFileSync(join(scratch, 'vontrel.exe'), windowsProgram());
  writeFileSync(join(scratch, 'pe32.exe'), windowsProgram({ magic: 0x10b }));
  writeFileSync(join(scratch, 'notes.txt'), `Vontrel ${version}\n`);
  // What a zip of the program starts with: a local file header.
  writeFileSync(join(scratch, 'vontrel.zip'), Buffer.concat([Buffer.from('PK\x03\x04', 'latin1'), windowsProgram()]));
  copyFileSync(process.execPath, join(scratch, 'vontrel-linux'));
  // An earlier release's build folder, holding files a maker may have put
  // there, and an output folder whose checksum list is of something else.
  mkdirSync(join(scratch, 'refused-build/out'), { recursive: true });
  mkdirSync(join(scratch, 'odd-out'));
  writeFileSync(join(scratch, 'refused-build/.vontrel-release-build'), '');
  writeFileSync(join(scratch, 'refused-build/out/vontrel-setup-2.6.0.exe'), 'an earlier setup\n');
  copyFileSync(join(scratch, 'signer-root.pfx'), join(scratch, 'refused-build/signer-root.pfx'));
  copyFileSync(join(scratch, 'root.pem'), join(scratch, 'refused-build/root.pem'));
  copyFileSync(join(scratch, 'root.pem'), join(scratch, 'refused-build/tsa-root.pem'));
  writeFileSync(join(scratch, 'refused-build/vontrel.exe'), windowsProgram());
  writeFileSync(join(scratch, 'odd-out/SHA256SUMS'), 'vontrel-setup-2.6.0.exe is the one to take\n');
});
after(() => {
  tsa?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

// The signing setups of the cases, by name.
const signed = { VONTREL_SIGN_PFX: 'signer-root.pfx', VONTREL_SIGN_PASSWORD: password, VONTREL_SIGN_CA: 'root.pem' };
const signings = {
  none: () => ({}),
  'wrong password': () => ({ ...signed, VONTREL_SIGN_PASSWORD: 'Sbagliata-4821' }),
  'no password': () => ({ VONTREL_SIGN_PFX: 'signer-root.pfx', VONTREL_SIGN_CA: 'root.pem' }),
  'system roots': () => ({ VONTREL_SIGN_PFX: 'signer-root.pfx', VONTREL_SIGN_PASSWORD: password }),
  stray: () => ({ ...signed, VONTREL_SIGN_PFX: 'signer-stray.pfx' }),
  'no pfx': () => ({ ...signed, VONTREL_SIGN_PFX: 'missing.pfx' }),
  'pfx in build': () => ({ ...signed, VONTREL_SIGN_PFX: 'refused-build/signer-root.pfx' }),
  'roots in build': () => ({ ...signed, VONTREL_SIGN_CA: 'refused-build/root.pem' }),
  'time-stamp roots in build': () => ({ ...signed, VONTREL_SIGN_TIMESTAMP_URL: `${tsa.url}/trusted`,
    VONTREL_SIGN_TSA_CA: 'refused-build/tsa-root.pem' }),
  'no time-stamp roots': () => ({ ...signed, VONTREL_SIGN_TIMESTAMP_URL: `${tsa.url}/trusted`, VONTREL_SIGN_TSA_CA: 'missing.pem' }),
  'stray time stamp': () => ({ ...signed, VONTREL_SIGN_TIMESTAMP_URL: `${tsa.url}/stray`, VONTREL_SIGN_TSA_CA: 'tsa-trusted.pem' }),
  'time stamp, system roots': () => ({ ...signed, VONTREL_SIGN_TIMESTAMP_URL: `${tsa.url}/trusted` }),
  'no time-stamp server': () => ({ ...signed, VONTREL_SIGN_TIMESTAMP_URL: 'http://127.0.0.1:1/', VONTREL_SIGN_TSA_CA: 'tsa-trusted.pem' }),
};

// Each case: what, the product, the version, the signing setup, the output
// folder (refused-out when empty), more arguments (after the maker's site,
// which they may replace; null for none), and words the one line must hold.
const refusals = () => [
  ['a text file', 'notes.txt', version, 'none', '', [], 'is not a Windows program'],
  ['a zip of the program', 'vontrel.zip', version, 'none', '', [], 'is not a Windows program'],
  ['a 32-bit Windows program', 'pe32.exe', version, 'none', '', [], 'is a 32-bit Windows program'],
  ['a Linux program', 'vontrel-linux', version, 'none', '', [], 'is not a Windows program'],
  ['no such product', 'missing.exe', version, 'none', '', [], 'product missing.exe cannot be read'],
  ['five numbers', 'vontrel.exe', '1.2.3.4.5', 'none', '', [], '"1.2.3.4.5" is not a version'],
  ['a letter', 'vontrel.exe', '1.x', 'none', '', [], '"1.x" is not a version'],
  ['a number over 65535', 'vontrel.exe', '70000.0', 'none', '', [], '"70000.0" is not a version'],
  ['a leading zero', 'vontrel.exe', '2.07', 'none', '', [], '"2.07" is not a version'],
  ['an empty version', 'vontrel.exe', '', 'none', '', [], '"" is not a version'],
  ['a wrong password', 'vontrel.exe', version, 'wrong password', '', [], 'does not open'],
  ['no password', 'vontrel.exe', version, 'no password', '', [], 'VONTREL_SIGN_PASSWORD is not set'],
  ['no certificate file', 'vontrel.exe', version, 'no pfx', '', [], 'no readable PKCS#12 file at missing.pfx (VONTREL_SIGN_PFX)'],
  ['a root the system does not trust', 'vontrel.exe', version, 'system roots', '', [], 'does not chain to a root in /etc/ssl'],
  ['a certificate under another root', 'vontrel.exe', version, 'stray', '', [], 'does not chain to a root in'],
  ['a product inside the build folder', 'refused-build/vontrel.exe', version, 'none', '', [],
    `the product ${scratch}/refused-build/vontrel.exe is inside the build folder ${scratch}/refused-build, which is emptied first`],
  ['an output folder inside the build folder', 'vontrel.exe', version, 'none', 'refused-build/out', [], 'is inside the build folder'],
  ['a certificate file inside the build folder', 'vontrel.exe', version, 'pfx in build', '', [], '(VONTREL_SIGN_PFX) is inside the build folder'],
  ['a file of roots inside the build folder', 'vontrel.exe', version, 'roots in build', '', [], '(VONTREL_SIGN_CA) is inside the build folder'],
  ["a file of the time-stamp server's roots inside the build folder", 'vontrel.exe', version, 'time-stamp roots in build', '', [],
    '(VONTREL_SIGN_TSA_CA) is inside the build folder'],
  ["no file of the time-stamp server's roots", 'vontrel.exe', version, 'no time-stamp roots', '', [],
    'no readable file of roots at missing.pem (VONTREL_SIGN_TSA_CA)'],
  ['an output folder whose SHA256SUMS is not a checksum list', 'vontrel.exe', version, 'none', 'odd-out', [],
    'SHA256SUMS line 1 is not a checksum line'],
  ['an output folder under a file', 'vontrel.exe', version, 'none', 'notes.txt/out', [], 'cannot be made: '],
  ['an http:// address for the download', 'vontrel.exe', version, 'none', '', ['--url-base', 'http://downloads.vontrel.it'],
    'is not an https:// address'],
  ['an address the manifest cannot hold', 'vontrel.exe', version, 'none', '', ['--url-base', `${downloads}/${'0'.repeat(2100)}`],
    'must NOT have more than 2048 characters'],
  ['the download on a placeholder name', 'vontrel.exe', version, 'none', '', ['--url-base', 'https://downloads.vontrel.example/rilasci'],
    '--url-base "https://downloads.vontrel.example/rilasci" is on downloads.vontrel.example, a reserved name under .example'],
  ['the download behind a user name on a placeholder', 'vontrel.exe', version, 'none', '',
    ['--url-base', 'https://downloads.vontrel.it@vontrel.example/r'], 'is on vontrel.example, a reserved name'],
  ['the download on this computer', 'vontrel.exe', version, 'none', '', ['--url-base', 'https://127.0.0.1:8443/rilasci'],
    'is on 127.0.0.1, the computer\'s own address'],
  ['the maker\'s site on an example name', 'vontrel.exe', version, 'none', '', ['--publisher-url', 'https://kestrane.example.com'],
    '--publisher-url "https://kestrane.example.com" is on kestrane.example.com, a reserved name under example.com'],
  ['the maker\'s site with a query', 'vontrel.exe', version, 'none', '', ['--publisher-url', 'https://www.kestrane.it/?a=1'],
    '--publisher-url "https://www.kestrane.it/?a=1" is not an https:// address'],
  ['the licence on a test name', 'vontrel.exe', version, 'none', '', ['--license-url', 'https://vontrel.test/termini/'],
    '--license-url "https://vontrel.test/termini/" is on vontrel.test'],
  ['no site: the build\'s placeholder', 'vontrel.exe', version, 'none', '', null,
    `Termini and Privacy would open the build's placeholder site ${placeholder}, which is on `],
  ['privacy and licence of two sites', 'vontrel.exe', version, 'none', '',
    ['--privacy-url', `${site}/privacy/`, '--license-url', 'https://kestrane.it/termini/'], 'are pages of two sites'],
  ['a licence page the installer does not open', 'vontrel.exe', version, 'none', '', ['--license-url', `${site}/licenza/`],
    `"${site}/licenza/" is not the termini page of a site`],
  ['a time stamp under a root not trusted', 'vontrel.exe', version, 'stray time stamp', '', [],
    `the time stamp from ${tsa.url}/stray does not verify against ${scratch}/tsa-trusted.pem: unable to get local issuer certificate`],
  ['a test time stamp checked against the system roots', 'vontrel.exe', version, 'time stamp, system roots', '', [],
    'does not verify against /etc/ssl'],
  ['a time-stamp server that does not answer', 'vontrel.exe', version, 'no time-stamp server', '', [],
    'the time-stamp server http://127.0.0.1:1/ gave no time stamp for a trial signature (is it reachable?)'],
];

describe('refused before anything is built', () => {
  const kept = () => snapshot('refused-build', 'odd-out');
  // The table names the server's address, known once it runs.
  it('every case', async (t) => {
    const before = kept();
    for (const [what, product, caseVersion, signing, out, more, words] of refusals()) {
      await t.test(what, () => {
        const args = ['--product', product, '--version', caseVersion, '--out', out || 'refused-out', '--build-dir', 'refused-build',
          ...(more === null ? [] : ['--publisher-url', publisher, ...more])];
        const run = runRelease(args, signings[signing]());
        assert.equal(run.status, 1, run.stderr);
        assert.equal(run.stdout, '');
        assert.match(run.stderr, /^release: [^\n]*\n$/);
        assert.ok(run.stderr.includes(words), `${run.stderr} lacks: ${words}`);
        assert.deepEqual(kept(), before, 'nothing built, nothing removed');
        assert.equal(existsSync(join(scratch, 'refused-out')), false, 'no output');
        assert.ok(!run.stderr.includes(password), 'the password is not printed');
      });
    }
  });

  it('a build folder that is not a release\'s is left alone', () => {
    mkdirSync(join(scratch, 'elsewhere'));
    writeFileSync(join(scratch, 'elsewhere/notes.txt'), 'keep\n');
    const run = runRelease(['--product', 'vontrel.exe', '--version', version, '--out', 'refused-out', '--build-dir', 'elsewhere',
      '--publisher-url', publisher]);
    assert.equal(run.status, 1);
    assert.equal(run.stderr, `release: ${join(scratch, 'elsewhere')} holds files of something else, not an earlier release build: give another --build-dir\n`);
    assert.deepEqual(readdirSync(join(scratch, 'elsewhere')), ['notes.txt']);
    assert.equal(readFileSync(join(scratch, 'elsewhere/notes.txt'), 'utf8'), 'keep\n');
    assert.equal(existsSync(join(scratch, 'refused-out')), false);
  });
});

describe('a command line that is not one', () => {
  const usage = 'usage: scripts/release --product FILE --version X.Y.Z [--out DIR] [--build-dir DIR] [--url-base URL] [--publisher-url URL] [--privacy-url URL] [--license-url URL]\n';
  for (const [what, args] of [
    ['nothing', []],
    ['no version', ['--product', 'vontrel.exe']],
    ['no product', ['--version', version]],
    ['an empty product', ['--product', '', '--version', version]],
    ['a switch without its value', ['--product', 'vontrel.exe', '--version']],
    ['a switch it does not know', ['--product', 'vontrel.exe', '--version', version, '--sign']],
    ['a word that is no switch', ['--product', 'vontrel.exe', '--version', version, 'now']],
  ]) {
    it(`${what}: the usage, exit code 2`, () => {
      const run = runRelease(args);
      assert.deepEqual([run.status, run.stdout, run.stderr], [2, '', usage]);
    });
  }
});
