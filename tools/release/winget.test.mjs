// The package manager's manifest of a release refuses any address that no
// maker's site can have (names reserved for examples and tests, the
// computer's own), wherever in the manifest it stands, and scripts/release
// refuses the same addresses in its arguments through addresses.mjs.
//
//   node --test tools/release/winget.test.mjs

import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import YAML from 'yaml';
import { addressProblem } from './addresses.mjs';
import { check, manifestFiles, packageIdentifier, write } from './winget.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const scratch = mkdtempSync(join(tmpdir(), 'winget-test-'));
after(() => execFileSync('rm', ['-rf', scratch]));
let made = 0;
const freshDir = () => join(scratch, `m${made++}`);

const facts = {
  version: '2.7.1',
  url: 'https://downloads.vontrel.it/rilasci/vontrel-setup-2.7.1.exe',
  sha256: 'ab'.repeat(32),
  date: '2025-03-14',
  publisherUrl: 'https://www.kestrane.it',
  privacyUrl: 'https://vontrel.it/privacy/',
  licenseUrl: 'https://vontrel.it/termini/',
  packageUrl: 'https://vontrel.it',
};
const names = manifestFiles(packageIdentifier, 'it-IT');

// Each address, as the download's address in a manifest and as a release's
// argument: null where both take it, else words of the one line refusing it.
const addresses = [
  ['https://downloads.vontrel.it/rilasci/vontrel-setup-2.7.1.exe', null],
  ['https://vontrel.it:8443/x.exe', null],
  // Names that merely look like reserved ones.
  ['https://examples.com/x.exe', null],
  ['https://example.com.it/x.exe', null],
  ['https://www.myexample.org/x.exe', null],
  ['https://test.it/x.exe', null],
  ['https://localhost.it/x.exe', null],
  ['https://128.0.0.1/x.exe', null],
  // The build's placeholder site, in any spelling a URL parser takes.
  ['https://vontrel.example/x.exe', 'is on vontrel.example, a reserved name under .example'],
  ['https://Downloads.Vontrel.EXAMPLE./x.exe', 'is on downloads.vontrel.example, a reserved name under .example'],
  ['https://vontrel%2Eexample/x.exe', 'is on vontrel.example, a reserved name under .example'],
  ['https://downloads.vontrel.it@vontrel.example/x.exe', 'is on vontrel.example, a reserved name under .example'],
  ['https://example/x.exe', 'is on example, a reserved name that'],
  ['https://example.com/x.exe', 'is on example.com, a reserved name that'],
  ['https://www.example.net/x.exe', 'is on www.example.net, a reserved name under example.net'],
  ['https://a.b.example.org/x.exe', 'is on a.b.example.org, a reserved name under example.org'],
  ['https://vontrel.test/x.exe', 'is on vontrel.test, a reserved name under .test'],
  ['https://vontrel.invalid/x.exe', 'is on vontrel.invalid, a reserved name under .invalid'],
  ['https://localhost:8443/x.exe', 'is on localhost, a reserved name that'],
  ['https://downloads.localhost/x.exe', 'is on downloads.localhost, a reserved name under .localhost'],
  ['https://127.0.0.1/x.exe', "is on 127.0.0.1, the computer's own address"],
  ['https://127.1/x.exe', "is on 127.0.0.1, the computer's own address"],
  ['https://[::1]/x.exe', "is on [::1], the computer's own address"],
  ['http://downloads.vontrel.it/x.exe', 'is not an https:// address'],
];

describe('an address in the manifest', () => {
  for (const [address, words] of addresses) {
    it(`${address}: ${words ?? 'taken'}`, () => {
      const dir = freshDir();
      if (words === null) {
        write(dir, { ...facts, url: address });
        const installer = YAML.parse(readFileSync(join(dir, names.installer), 'utf8'));
        assert.equal(installer.Installers[0].InstallerUrl, address);
        assert.equal(addressProblem(address), null);
      } else {
        assert.throws(() => write(dir, { ...facts, url: address }), {
          message: `${names.installer}: /Installers/0/InstallerUrl "${address}" ${addressProblem(address)}`,
        });
        assert.ok(addressProblem(address).startsWith(words), addressProblem(address));
      }
    });
  }
});

// Every field that holds an address, those the release writes and those it
// does not, set to the placeholder site in a manifest that passed.
const fields = [
  ['defaultLocale', ['PublisherUrl']],
  ['defaultLocale', ['PrivacyUrl']],
  ['defaultLocale', ['PackageUrl']],
  ['defaultLocale', ['LicenseUrl']],
  ['defaultLocale', ['ReleaseNotesUrl']],
  ['defaultLocale', ['Documentations', 0, 'DocumentUrl'], { Documentations: [{ DocumentLabel: 'Guida' }] }],
  ['defaultLocale', ['Agreements', 0, 'AgreementUrl'], { Agreements: [{ AgreementLabel: 'Termini' }] }],
  ['installer', ['ExpectedReturnCodes', 0, 'ReturnResponseUrl'],
    { ExpectedReturnCodes: [{ InstallerReturnCode: 5, ReturnResponse: 'custom' }] }],
];

describe('the placeholder site in any address field', () => {
  const good = freshDir();
  write(good, facts);
  for (const [type, path, base] of fields) {
    const where = `/${path.join('/')}`;
    it(`${type} ${where}`, () => {
      const dir = freshDir();
      cpSync(good, dir, { recursive: true });
      const file = join(dir, names[type]);
      const doc = { ...YAML.parse(readFileSync(file, 'utf8')), ...base };
      let at = doc;
      for (const key of path.slice(0, -1)) at = at[key];
      at[path.at(-1)] = 'https://vontrel.example/pagina/';
      writeFileSync(file, YAML.stringify(doc));
      assert.throws(() => check(dir), {
        message: `${names[type]}: ${where} "https://vontrel.example/pagina/" is on vontrel.example, a reserved name under .example that no site on the internet can have`,
      });
    });
  }
});

// Broken copies of a manifest that passed, each an edit of one file: what,
// the file, the edit, and words the one line must hold after the file's name.
const broken = [
  ['a version the schema refuses', 'version', (t) => t.replace(/^PackageVersion: .*$/m, `PackageVersion: ${facts.version}/1`),
    `/PackageVersion "${facts.version}/1" must match pattern`],
  ['versions that disagree', 'installer', (t) => t.replace(/^PackageVersion: .*$/m, `PackageVersion: ${facts.version}.1`),
    `/PackageVersion "${facts.version}.1" differs`],
  ['no silent switch', 'installer', (t) => t.replace(/^ {2}Silent: .*\n/m, ''), 'has no InstallerSwitches/Silent'],
  ['an install location without its token', 'installer', (t) => t.replace('<INSTALLPATH>', 'C:\\Vontrel'), 'does not hold <INSTALLPATH>'],
  ['a hash that is not one', 'installer', (t) => t.replace(/^( *InstallerSha256:).*$/m, `$1 ${facts.version}`), '/Installers/0/InstallerSha256'],
  ['no licence', 'defaultLocale', (t) => t.replace(/^License: .*\n/m, ''), "must have required property 'License'"],
];

describe('a broken copy of a manifest that passed', () => {
  const good = freshDir();
  write(good, facts);
  for (const [what, type, edit, words] of broken) {
    it(what, () => {
      const dir = freshDir();
      cpSync(good, dir, { recursive: true });
      const file = join(dir, names[type]);
      const text = readFileSync(file, 'utf8');
      assert.notEqual(edit(text), text, 'the edit applies');
      writeFileSync(file, edit(text));
      assert.throws(() => check(dir), (e) => {
        assert.ok(e.message.startsWith(`${names[type]}: `) && e.message.includes(words) && !e.message.includes('\n'), e.message);
        return true;
      });
    });
  }
});

describe('the command line', () => {
  it("writes the maker's addresses where the package manager shows them", () => {
    const dir = freshDir();
    const run = spawnSync(process.execPath, [join(here, 'winget.mjs'), 'write', dir, '--version', facts.version,
      '--url', facts.url, '--sha256', facts.sha256, '--date', facts.date, '--publisher-url', facts.publisherUrl,
      '--privacy-url', facts.privacyUrl, '--license-url', facts.licenseUrl, '--package-url', facts.packageUrl],
    { encoding: 'utf8' });
    assert.equal(run.stderr, '');
    assert.equal(run.status, 0);
    const locale = YAML.parse(readFileSync(join(dir, names.defaultLocale), 'utf8'));
    assert.deepEqual(
      [locale.PublisherUrl, locale.PrivacyUrl, locale.LicenseUrl, locale.PackageUrl],
      [facts.publisherUrl, facts.privacyUrl, facts.licenseUrl, facts.packageUrl]);
  });

  it('checks a folder and says why in one line, naming the file', () => {
    const dir = freshDir();
    write(dir, facts);
    const file = join(dir, names.defaultLocale);
    writeFileSync(file, readFileSync(file, 'utf8').replace(facts.publisherUrl, 'https://kestrane.test'));
    const run = spawnSync(process.execPath, [join(here, 'winget.mjs'), 'check', dir], { encoding: 'utf8' });
    assert.equal(run.status, 1);
    assert.equal(run.stderr,
      `${names.defaultLocale}: /PublisherUrl "https://kestrane.test" is on kestrane.test, a reserved name under .test that no site on the internet can have\n`);
  });

  it('addresses.mjs answers scripts/release in one line', () => {
    for (const [address, status, stderr] of [
      ['https://www.kestrane.it', 0, ''],
      ['https://vontrel.example', 1, 'is on vontrel.example, a reserved name under .example that no site on the internet can have\n'],
    ]) {
      const run = spawnSync(process.execPath, [join(here, 'addresses.mjs'), address], { encoding: 'utf8' });
      assert.deepEqual([run.status, run.stderr], [status, stderr], address);
    }
  });
});
