#!/usr/bin/env node
// Cuts a release: builds the Windows setup around the editor's program in a
// build folder of its own, runs the whole install-and-remove cycle against it
// under Wine, signs it when a certificate is given, and writes what a maker
// publishes. scripts/release runs this.
//
//   scripts/release --product FILE --version X.Y.Z [--out DIR] [--build-dir DIR] [--url-base URL]
//                   [--publisher-url URL] [--privacy-url URL] [--license-url URL]
//
//   --product    the editor's 64-bit Windows program (PE32+, x64), embedded as is
//   --version    the version it installs: 1 to 4 numbers from 0 to 65535, no
//                leading zeros (cmake/version_rule.json, which the build's
//                configure reads too). It names the output and goes into the
//                program's version resource and the uninstall entry.
//   --out        where the results go (default: build/releases/ in the source
//                tree). It may hold other releases: only this version's files
//                are replaced.
//                  vontrel-setup-X.Y.Z.exe      the setup, signed when a certificate is given
//                  SHA256SUMS                   a line per setup, for `sha256sum -c SHA256SUMS`
//                  size-report-X.Y.Z.txt        tests/bench/size_report.py of this build
//                  manifests/k/KestraneStudios/Vontrel/X.Y.Z/
//                                               the package manager's manifest (with --url-base)
//                SHA256SUMS lists setups alone: they are what users download;
//                the reports and manifests are the maker's (sums.mjs).
//   --build-dir  the build folder (default: build/release-X.Y.Z). It is emptied
//                and configured anew every time, so nothing of an earlier build
//                reaches a release. A folder that holds anything other than an
//                earlier release's build is refused, never emptied; so is an
//                output folder or a signing file inside it (paths.mjs).
//   --url-base   the https:// address the setup will be downloaded from, without
//                its file name: the manifest's InstallerUrl is URL/vontrel-setup-X.Y.Z.exe.
//                Without it no manifest is written, and the release says so.
//   --publisher-url  the maker's site, https://: the manifest's PublisherUrl.
//   --privacy-url    the privacy page, SITE/privacy/, and
//   --license-url    the licence terms, SITE/termini/, of the product's site
//                (sites.mjs: how SITE follows from them, and the defaults).
//
// Every address the release publishes must be https:// on a name a site can
// have (addresses.mjs); the manifest (winget.mjs) is tried once with a
// stand-in hash before anything is built.
//
// Signing reads the environment as scripts/sign does (VONTREL_SIGN_PFX,
// VONTREL_SIGN_PASSWORD, VONTREL_SIGN_TIMESTAMP_URL), plus:
//   VONTREL_SIGN_CA      a PEM file with the root the signing certificate must
//                        chain to; without it, the system's list of roots
//                        (/etc/ssl/certs/ca-certificates.crt)
//   VONTREL_SIGN_TSA_CA  with VONTREL_SIGN_TIMESTAMP_URL: a PEM file with the
//                        root the time-stamp server's certificate must chain
//                        to; without it, the system's list of roots
// Without VONTREL_SIGN_PFX the release is unsigned, and says so in one line.
// The certificate's chain is checked before the build (signing.mjs); after
// signing, `osslsigncode verify` checks the signed file against the same
// roots, and the signature is taken off a copy again, which must give back
// the built program byte for byte. A small file is signed and stamped before
// the build, so a time-stamp server that does not answer or is not trusted
// stops the release in seconds (timestamp.mjs); the released file is checked
// again after signing.
//
// Anything refused before the build is one line on stderr and exit code 1,
// with no build folder and no output; a malformed command line is the usage
// and exit code 2.
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { buildFolderProblem, buildMarker, insideBuildProblem, outFolderProblem, resolved } from './paths.mjs';
import { checkCertificate, signingFiles, timeStampRoots } from './signing.mjs';
import { checkForms, isRefusal, siteAddresses } from './sites.mjs';
import { rewriteSums, sumsProblem } from './sums.mjs';
import { versionProblem } from './version.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const usage = 'usage: scripts/release --product FILE --version X.Y.Z [--out DIR] [--build-dir DIR] [--url-base URL] [--publisher-url URL] [--privacy-url URL] [--license-url URL]';

function fail(line) {
  process.stderr.write(`release: ${line}\n`);
  process.exit(1);
}

const now = () => Math.floor(Date.now() / 1000);

function onPath(tool) {
  return (process.env.PATH ?? '').split(':').some((dir) => {
    try {
      fs.accessSync(path.join(dir || '.', tool), fs.constants.X_OK);
      return fs.statSync(path.join(dir || '.', tool)).isFile();
    } catch {
      return false;
    }
  });
}

function options(argv) {
  const names = ['product', 'version', 'out', 'build-dir', 'url-base', 'publisher-url', 'privacy-url', 'license-url'];
  let values;
  try {
    ({ values } = parseArgs({ args: argv, options: Object.fromEntries(names.map((n) => [n, { type: 'string' }])), strict: true }));
  } catch {
    values = null;
  }
  if (!values?.product || values.version === undefined) {
    process.stderr.write(`${usage}\n`);
    process.exit(2);
  }
  return values;
}

// The tools the manifest and the time stamp need, installed by npm ci.
function needPackages(...packages) {
  if (!packages.every((p) => fs.existsSync(path.join(here, 'node_modules', p)))) {
    fail('the release tools are not installed in tools/release (scripts/bootstrap runs npm ci there)');
  }
}

// The last N lines of TEXT, as tail(1) prints them.
function tail(text, n) {
  const lines = text.split('\n');
  if (text.endsWith('\n')) lines.pop();
  return text === '' ? '' : `${lines.slice(-n).join('\n')}${text.endsWith('\n') ? '\n' : ''}`;
}

// Runs one step with its output in LOG; on failure shows the log's end.
// AFTER runs once the command has ended, whatever its outcome.
function runStep(what, log, command, args, { env = process.env, after } = {}) {
  const began = now();
  const fd = fs.openSync(log, 'w');
  const run = spawnSync(command, args, { cwd: root, env, stdio: ['inherit', fd, fd] });
  fs.closeSync(fd);
  after?.();
  if (run.status !== 0) {
    process.stderr.write(tail(fs.readFileSync(log, 'utf8'), 40));
    fail(`${what} failed (log above; all of it in ${log})`);
  }
  console.log(`${what}: done in ${now() - began} s`);
}

// Moves FROM to TO, across file systems too.
function move(from, to) {
  try {
    fs.renameSync(from, to);
  } catch (e) {
    if (e.code !== 'EXDEV') throw e;
    fs.cpSync(from, to, { recursive: true, preserveTimestamps: true });
    fs.rmSync(from, { recursive: true, force: true });
  }
}

// Reads FILE a piece at a time: a setup holds the whole product, hundreds of
// MB for a real one.
function* pieces(file) {
  const fd = fs.openSync(file, 'r');
  try {
    const buffer = Buffer.alloc(1 << 20);
    for (let got; (got = fs.readSync(fd, buffer, 0, buffer.length, null)) > 0;) yield buffer.subarray(0, got);
  } finally {
    fs.closeSync(fd);
  }
}

function sha256Of(file) {
  const hash = createHash('sha256');
  for (const piece of pieces(file)) hash.update(piece);
  return hash.digest('hex');
}

function sameFiles(a, b) {
  if (fs.statSync(a).size !== fs.statSync(b).size) return false;
  const other = pieces(b);
  for (const piece of pieces(a)) {
    const next = other.next();
    if (next.done || !piece.equals(next.value)) {
      other.return();
      return false;
    }
  }
  return true;
}

async function main(argv) {
  const given = options(argv);
  const version = given.version;
  const versionWhy = versionProblem(version);
  if (versionWhy) fail(versionWhy);

  let urlBase;
  let addresses;
  try {
    urlBase = checkForms({ ...given, urlBase: given['url-base'], publisherUrl: given['publisher-url'],
      privacyUrl: given['privacy-url'], licenseUrl: given['license-url'] });
    for (const tool of ['node', 'cmake', 'ninja', 'wine', 'python3']) {
      if (!onPath(tool)) fail(`${tool} is not installed (scripts/bootstrap installs it)`);
    }
    addresses = siteAddresses({ urlBase, publisherUrl: given['publisher-url'], privacyUrl: given['privacy-url'],
      licenseUrl: given['license-url'] }, path.join(root, 'CMakeLists.txt'));
  } catch (e) {
    if (!isRefusal(e)) throw e;
    fail(e.message);
  }
  const { site, publisherUrl, privacyUrl, licenseUrl } = addresses;
  const haveUrl = urlBase !== undefined;

  const productCheck = spawnSync(process.execPath, [path.join(root, 'tools/check_product.mjs'), given.product], { encoding: 'utf8' });
  if (productCheck.status !== 0) fail(`${productCheck.stdout}${productCheck.stderr}`.split('\n')[0]);
  const product = fs.realpathSync(given.product);

  const build = resolved(given['build-dir'] || path.join(root, `build/release-${version}`));
  const out = resolved(given.out || path.join(root, 'build/releases'));
  const inside = (what) => {
    const why = insideBuildProblem(build, what);
    if (why) fail(why);
  };
  inside({ product });
  inside({ out });
  for (const why of [buildFolderProblem(build), outFolderProblem(out)]) if (why) fail(why);
  const name = `vontrel-setup-${version}.exe`;
  const report = `size-report-${version}.txt`;
  const manifestDir = `manifests/k/KestraneStudios/Vontrel/${version}`;
  const sumsWhy = sumsProblem(path.join(out, 'SHA256SUMS'));
  if (sumsWhy) fail(sumsWhy);

  const checks = fs.mkdtempSync(path.join(os.tmpdir(), 'vontrel-release.'));
  process.on('exit', () => fs.rmSync(checks, { recursive: true, force: true }));
  // Stopped from the terminal, the release still takes its scratch folder away.
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => process.exit(128 + os.constants.signals[signal]));

  // The manifest is tried now, with a stand-in hash, so an address it cannot
  // take stops the release before the build rather than after.
  let writeManifest;
  if (haveUrl) {
    needPackages('yaml', 'ajv');
    const winget = await import('./winget.mjs');
    writeManifest = (dir, sha256, problem) => {
      try {
        winget.write(dir, { version, url: `${urlBase}/${name}`, sha256, date: new Date().toISOString().slice(0, 10),
          publisherUrl, privacyUrl, licenseUrl, packageUrl: site });
      } catch (e) {
        if (!(e instanceof winget.ManifestError)) throw e;
        fail(`${problem}: ${e.message.split('\n')[0]}`);
      }
    };
    writeManifest(path.join(checks, 'manifest'), '0'.repeat(64), 'the manifest would not be valid');
  }

  let signing = null;
  let checkTimeStamp;
  if (process.env.VONTREL_SIGN_PFX) {
    for (const tool of ['osslsigncode', 'openssl']) {
      if (!onPath(tool)) fail(`${tool} is not installed (scripts/bootstrap installs it), and VONTREL_SIGN_PFX asks for signing`);
    }
    const refused = (check) => {
      try {
        return check(process.env);
      } catch (e) {
        return fail(e.message);
      }
    };
    signing = refused(signingFiles);
    // The build runs from the source tree: scripts/sign gets the full path.
    signing.pfx = fs.realpathSync(signing.pfx);
    signing.ca = fs.realpathSync(signing.ca);
    inside({ file: signing.pfx, variable: 'VONTREL_SIGN_PFX' });
    inside({ file: signing.ca, variable: 'VONTREL_SIGN_CA' });
    process.env.VONTREL_SIGN_PFX = signing.pfx;
    const tsaCa = refused(timeStampRoots);
    if (tsaCa) {
      signing.tsaCa = fs.realpathSync(tsaCa);
      inside({ file: signing.tsaCa, variable: 'VONTREL_SIGN_TSA_CA' });
    }
    try {
      checkCertificate(signing.pfx, signing.ca, checks);
    } catch (e) {
      fail(e.message);
    }
    if (signing.tsaCa) {
      needPackages('@peculiar/asn1-cms', '@peculiar/asn1-schema');
      ({ checkTimeStamp } = await import('./timestamp.mjs'));
    }
  }

  // A small script signed and stamped now shows the server answers with a
  // time stamp that verifies, before minutes go into the build.
  const tsaUrl = process.env.VONTREL_SIGN_TIMESTAMP_URL;
  if (signing?.tsaCa) {
    fs.writeFileSync(path.join(checks, 'probe.ps1'), 'Write-Output "Vontrel"\r\n');
    const log = fs.openSync(path.join(checks, 'probe.log'), 'w');
    const probe = spawnSync(path.join(root, 'scripts/sign'), [path.join(checks, 'probe.ps1'), path.join(checks, 'probe-signed.ps1')],
      { stdio: ['inherit', log, log] });
    fs.closeSync(log);
    if (probe.status !== 0) fail(`the time-stamp server ${tsaUrl} gave no time stamp for a trial signature (is it reachable?)`);
    try {
      checkTimeStamp(path.join(checks, 'probe-signed.ps1'), path.join(checks, 'probe'), signing.tsaCa);
    } catch (e) {
      fail(`the time stamp from ${tsaUrl} does not verify against ${signing.tsaCa}: ${e.message}`);
    }
  }

  // From here on the release is built. What an earlier run left under this
  // release's names goes first, so that after a failure nothing in --out can
  // be taken for this run's result: the SHA256SUMS line goes before the
  // files, as it is what vouches for a setup, and then the setup, its report
  // and its manifest. Other versions' files and lines stay; they cannot be
  // mistaken for this one, since each name carries its version. At the end
  // the files go in first and the line last, so a line for this setup means
  // its set is whole.
  const sums = (line) => {
    const why = rewriteSums(out, name, line);
    if (why) fail(why);
  };
  fs.mkdirSync(out, { recursive: true });
  sums();
  for (const file of [name, report, manifestDir]) fs.rmSync(path.join(out, file), { recursive: true, force: true });
  fs.rmSync(build, { recursive: true, force: true });
  const logs = path.join(build, 'release-logs');
  fs.mkdirSync(logs, { recursive: true });
  fs.writeFileSync(path.join(build, buildMarker), '');
  const started = now();
  // Which commit, and whether the tree has edits; without touching git's index.
  let commit;
  try {
    commit = execFileSync('git', ['-C', root, 'describe', '--always', '--dirty'],
      { encoding: 'utf8', env: { ...process.env, GIT_OPTIONAL_LOCKS: '0' }, stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch {
    commit = 'not a git tree';
  }
  console.log(`release ${version} of ${product} (${fs.statSync(product).size} bytes), tree ${commit}`);
  console.log(`  build folder: ${build}`);
  console.log(`  the installer's Termini and Privacy: ${licenseUrl}, ${privacyUrl}`);

  // A release ships the product at the best compression (quality 11, window
  // 22: about a tenth smaller than a development build's on real programs;
  // see tools/embed_product.mjs for what it costs); for a 300 MB product that
  // is the longest step, and the build log shows its progress.
  runStep('configure', path.join(logs, 'configure.log'), 'cmake', ['--preset', 'windows', '-B', build,
    `-DVONTREL_PRODUCT_FILE=${product}`, `-DVONTREL_VERSION=${version}`, '-DVONTREL_COMPRESSION=best',
    `-DVONTREL_PRODUCT_WEBSITE=${site}`]);
  if (!fs.readFileSync(path.join(build, 'generated/version.h'), 'utf8').split('\n').includes(`#define VONTREL_VERSION "${version}"`)) {
    fail(`the build did not take the version ${version} (see ${build}/generated/version.h)`);
  }
  if (!fs.readFileSync(path.join(build, 'CMakeCache.txt'), 'utf8').split('\n').includes(`VONTREL_PRODUCT_WEBSITE:STRING=${site}`)) {
    fail(`the build did not take the site ${site} (see VONTREL_PRODUCT_WEBSITE in ${build}/CMakeCache.txt)`);
  }
  // The program, and what the cycle drives it with: the uninstall entry's
  // command line is started as Windows starts it.
  runStep('build', path.join(logs, 'build.log'), 'cmake', ['--build', build, '--target', 'vontrel-setup', 'run_command_line']);
  // The cycle's Wine prefix lives in the build folder, away from any other
  // build's; its server is stopped afterwards, whatever the outcome.
  const wine = { ...process.env, WINEPREFIX: path.join(build, 'wineprefix') };
  runStep('install and removal cycle under Wine', path.join(logs, 'cycle.log'), 'ctest',
    ['--test-dir', build, '-R', '^windows_cycle_e2e$', '--no-tests=error', '--output-on-failure'],
    { env: wine, after: () => spawnSync('wineserver', ['-k'], { env: wine, stdio: 'ignore' }) });

  const files = path.join(build, 'release-files');
  fs.mkdirSync(files, { recursive: true });
  const built = path.join(build, 'vontrel-setup.exe');
  const setup = path.join(files, name);
  if (signing) {
    runStep('signing', path.join(logs, 'sign.log'), path.join(root, 'scripts/sign'), [built, setup]);
    for (const [, by] of fs.readFileSync(path.join(logs, 'sign.log'), 'utf8').matchAll(/^ {2}by: *(.*)$/gm)) console.log(`  by: ${by}`);
    runStep('signature check', path.join(logs, 'verify.log'), 'osslsigncode', ['verify', '-in', setup, '-CAfile', signing.ca]);
    const unsigned = path.join(build, 'unsigned-again.exe');
    const unsignLog = path.join(logs, 'unsign.log');
    const fd = fs.openSync(unsignLog, 'w');
    const unsign = spawnSync('osslsigncode', ['remove-signature', '-in', setup, '-out', unsigned], { stdio: ['ignore', fd, fd] });
    fs.closeSync(fd);
    if (unsign.status !== 0) fail(`the signature cannot be taken off ${setup} again (see ${unsignLog})`);
    if (!sameFiles(unsigned, built)) fail(`without its signature, ${setup} is not the built ${built}`);
    fs.rmSync(unsigned);
    console.log(`  chains to a root of ${signing.ca}; without its signature it is the built program`);
    if (signing.tsaCa) {
      let stamped;
      try {
        stamped = checkTimeStamp(setup, path.join(build, 'time-stamp'), signing.tsaCa);
      } catch (e) {
        fail(`the time stamp on ${name} does not verify against ${signing.tsaCa}: ${e.message}`);
      }
      console.log(`  time-stamped ${stamped} by ${tsaUrl}; the stamp chains to a root of ${signing.tsaCa}`);
    }
  } else {
    fs.copyFileSync(built, setup);
    console.log(`unsigned: VONTREL_SIGN_PFX is not set, so ${name} carries no signature`);
  }
  const reportFd = fs.openSync(path.join(files, report), 'w');
  const sizes = spawnSync('python3', [path.join(root, 'tests/bench/size_report.py'), build],
    { cwd: root, stdio: ['inherit', reportFd, 'inherit'] });
  fs.closeSync(reportFd);
  if (sizes.status !== 0) fail('the size report failed');
  const sha256 = sha256Of(setup);
  if (haveUrl) writeManifest(path.join(files, 'manifest'), sha256, 'the manifest is not valid');
  else console.log('no manifest: --url-base is not given, so the package manager\'s manifest is not written');

  // Into --out, the line last (see above).
  move(setup, path.join(out, name));
  move(path.join(files, report), path.join(out, report));
  if (haveUrl) {
    fs.mkdirSync(path.dirname(path.join(out, manifestDir)), { recursive: true });
    move(path.join(files, 'manifest'), path.join(out, manifestDir));
  }
  sums(`${sha256}  ${name}`);
  console.log(`released in ${now() - started} s, into ${out}:`);
  console.log(`  ${name}  ${fs.statSync(path.join(out, name)).size} bytes  sha256 ${sha256}`);
  console.log(`  SHA256SUMS (its line for ${name})`);
  console.log(`  ${report}`);
  if (haveUrl) console.log(`  ${manifestDir}/ (InstallerUrl ${urlBase}/${name})`);
}

await main(process.argv.slice(2));
