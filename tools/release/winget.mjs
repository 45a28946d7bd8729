#!/usr/bin/env node
// The package manager's manifest of a release: three YAML files (version,
// default locale, installer) in the layout of the community repository,
// manifests/k/KestraneStudios/Vontrel/X.Y.Z/, so the folder can be proposed
// there as it is.
//
//   node winget.mjs write DIR --version V --url URL --sha256 HEX --date YYYY-MM-DD
//                     [--publisher-url URL] [--privacy-url URL] [--license-url URL] [--package-url URL]
//       writes the three files into DIR (which must not exist yet) and checks them
//   node winget.mjs check DIR
//       checks the manifest files in DIR
//   node winget.mjs read FILE
//       prints one manifest file as JSON
//
// A manifest is checked against the JSON schemas in winget-schema/ and then
// against the rules the schemas cannot state (see `rules`). A failure is one
// line, "FILE: where what", on stderr, and exit code 1.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import Ajv from 'ajv';
import addFormats from 'ajv-formats';
import YAML from 'yaml';
import { hostProblem } from './addresses.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const manifestVersion = '1.10.0';
export const packageIdentifier = 'KestraneStudios.Vontrel';
const defaultLocale = 'it-IT';

// What the installed program writes into its uninstall entry: the package
// manager matches an installed copy to the package through these, so they
// must stay what src/setup writes (windows_release_e2e compares them with the
// installed entry).
const entry = { DisplayName: 'Vontrel', Publisher: 'Kestrane Studios', ProductCode: 'Vontrel' };

export class ManifestError extends Error {}
const refuse = (file, what) => {
  throw new ManifestError(`${path.basename(file)}: ${what}`);
};

// The file names the community repository expects for a package.
export function manifestFiles(id, locale) {
  return { version: `${id}.yaml`, defaultLocale: `${id}.locale.${locale}.yaml`, installer: `${id}.installer.yaml` };
}

function schemaFile(type) {
  return path.join(here, 'winget-schema', `manifest.${type}.${manifestVersion}.json`);
}

let ajv;
const validators = new Map();
function validatorFor(type) {
  if (!validators.has(type)) {
    if (!ajv) {
      ajv = new Ajv({ allErrors: false, strict: true, verbose: true });
      addFormats(ajv, ['date']);
      // The schemas mark 64-bit return codes with a format of their own;
      // their minimum and maximum already bound them.
      ajv.addFormat('long', { type: 'number', validate: Number.isInteger });
    }
    validators.set(type, ajv.compile(JSON.parse(fs.readFileSync(schemaFile(type), 'utf8'))));
  }
  return validators.get(type);
}

function describe(error) {
  const where = error.instancePath || '(the document)';
  const shown = typeof error.data === 'string' && error.data.length > 60 ? `${error.data.slice(0, 60)}…` : error.data;
  const value = ['string', 'number'].includes(typeof shown) ? ` ${JSON.stringify(shown)}` : '';
  const extra = error.keyword === 'enum' ? `: ${error.params.allowedValues.join(', ')}` : '';
  return `${where}${value} ${error.message}${extra}`;
}

function parse(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (e) {
    refuse(file, `cannot be read (${e.code})`);
  }
  const doc = YAML.parseDocument(text, { uniqueKeys: true, prettyErrors: false });
  if (doc.errors.length) refuse(file, `is not YAML: ${doc.errors[0].message.split('\n')[0]}`);
  const value = doc.toJS();
  if (value === null || typeof value !== 'object' || Array.isArray(value)) refuse(file, 'is not a mapping of fields');
  return value;
}

// What the schemas cannot say, each a reason the package manager's own
// checks or a user's install would fail.
function rules(docs) {
  const { version, defaultLocale: locale, installer } = docs;
  // The three files describe one package version: the package manager merges
  // them by identifier and version, and a file that disagrees is dropped.
  for (const key of ['PackageIdentifier', 'PackageVersion']) {
    for (const doc of [locale, installer]) {
      if (doc.value[key] !== version.value[key]) {
        refuse(doc.file, `/${key} "${doc.value[key]}" differs from "${version.value[key]}" in ${path.basename(version.file)}`);
      }
    }
  }
  if (locale.value.PackageLocale !== version.value.DefaultLocale) {
    refuse(locale.file, `/PackageLocale "${locale.value.PackageLocale}" is not the DefaultLocale "${version.value.DefaultLocale}" of ${path.basename(version.file)}`);
  }
  const names = manifestFiles(version.value.PackageIdentifier, version.value.DefaultLocale);
  for (const [type, doc] of Object.entries(docs)) {
    if (path.basename(doc.file) !== names[type]) refuse(doc.file, `the ${type} manifest of ${version.value.PackageIdentifier} is named ${names[type]}`);
  }
  const root = installer.value;
  root.Installers.forEach((one, i) => {
    const type = one.InstallerType ?? root.InstallerType;
    if (!type) refuse(installer.file, `/Installers/${i} has no InstallerType, here or at the top`);
    // A program of type exe has no switches the package manager knows: a
    // silent install must be given both, or it opens a window nobody expects.
    const switches = { ...root.InstallerSwitches, ...one.InstallerSwitches };
    if (type === 'exe') {
      for (const name of ['Silent', 'SilentWithProgress']) {
        if (!switches[name]) refuse(installer.file, `/Installers/${i} has no InstallerSwitches/${name}, which an installer of type exe needs`);
      }
    }
    for (const [name, token] of [['InstallLocation', '<INSTALLPATH>'], ['Log', '<LOGPATH>']]) {
      if (switches[name] && !switches[name].includes(token)) refuse(installer.file, `/Installers/${i} InstallerSwitches/${name} does not hold ${token}`);
    }
    // The hash alone vouches for the download; the schema lets http:// pass,
    // but a file fetched in clear text can be swapped before it is checked,
    // and the community repository takes only https.
    if (!/^https:\/\//i.test(one.InstallerUrl)) refuse(installer.file, `/Installers/${i}/InstallerUrl "${one.InstallerUrl}" is not an https:// address`);
  });
  // Every address published must be one a user can reach: the schemas take
  // any text after http(s)://, a placeholder site or a test server's too.
  for (const doc of Object.values(docs)) {
    for (const [where, text] of addresses(doc.value, '')) {
      let url = null;
      try {
        url = new URL(text);
      } catch {}
      const problem = url ? hostProblem(url) : 'is not a web address';
      if (problem) refuse(doc.file, `${where} "${text}" ${problem}`);
    }
  }
}

// The addresses in VALUE: every text under a field named ...Url, with where
// it is.
function* addresses(value, where) {
  if (Array.isArray(value)) {
    for (const [i, item] of value.entries()) yield* addresses(item, `${where}/${i}`);
  } else if (value !== null && typeof value === 'object') {
    for (const [key, item] of Object.entries(value)) {
      if (key.endsWith('Url') && typeof item === 'string') yield [`${where}/${key}`, item];
      else yield* addresses(item, `${where}/${key}`);
    }
  }
}

export function check(dir) {
  let entries;
  try {
    entries = fs.readdirSync(dir).filter((name) => name.endsWith('.yaml')).sort();
  } catch (e) {
    throw new ManifestError(`${dir}: cannot be read (${e.code})`);
  }
  const docs = {};
  for (const name of entries) {
    const file = path.join(dir, name);
    const value = parse(file);
    const type = value.ManifestType;
    if (!['version', 'defaultLocale', 'installer'].includes(type)) {
      refuse(file, `/ManifestType "${type}" is none of version, defaultLocale, installer`);
    }
    if (value.ManifestVersion !== manifestVersion) refuse(file, `/ManifestVersion "${value.ManifestVersion}" is not ${manifestVersion}, the schema here`);
    if (docs[type]) refuse(file, `a second ${type} manifest, beside ${path.basename(docs[type].file)}`);
    const validate = validatorFor(type);
    if (!validate(value)) refuse(file, describe(validate.errors[0]));
    docs[type] = { file, value };
  }
  for (const type of ['version', 'defaultLocale', 'installer']) {
    if (!docs[type]) throw new ManifestError(`${dir}: no ${type} manifest among ${entries.join(', ') || 'no .yaml files'}`);
  }
  rules(docs);
  return docs;
}

function documents({ version, url, sha256, date, publisherUrl, privacyUrl, licenseUrl, packageUrl }) {
  const common = { PackageIdentifier: packageIdentifier, PackageVersion: version };
  return {
    version: { ...common, DefaultLocale: defaultLocale, ManifestType: 'version', ManifestVersion: manifestVersion },
    defaultLocale: {
      ...common,
      PackageLocale: defaultLocale,
      Publisher: entry.Publisher,
      ...(publisherUrl && { PublisherUrl: publisherUrl }),
      ...(privacyUrl && { PrivacyUrl: privacyUrl }),
      PackageName: entry.DisplayName,
      ...(packageUrl && { PackageUrl: packageUrl }),
      License: 'Proprietaria',
      ...(licenseUrl && { LicenseUrl: licenseUrl }),
      Copyright: `Copyright © ${date.slice(0, 4)} ${entry.Publisher}`,
      ShortDescription: 'Editor di codice per Windows.',
      Description:
        'Vontrel è un editor di codice per Windows a 64 bit. Si installa per il singolo utente, senza permessi di amministratore, e si rimuove dall’elenco dei programmi installati.',
      Moniker: 'vontrel',
      Tags: ['editor', 'codice', 'programmazione', 'sviluppo'],
      ManifestType: 'defaultLocale',
      ManifestVersion: manifestVersion,
    },
    installer: {
      ...common,
      InstallerType: 'exe',
      Scope: 'user',
      InstallModes: ['interactive', 'silent', 'silentWithProgress'],
      // The program has one quiet mode; it shows no progress of its own.
      InstallerSwitches: {
        Silent: '--silent',
        SilentWithProgress: '--silent',
        InstallLocation: '--dir "<INSTALLPATH>"',
        Log: '--log "<LOGPATH>"',
      },
      // Installing over an earlier version updates it in place.
      UpgradeBehavior: 'install',
      ProductCode: entry.ProductCode,
      ReleaseDate: date,
      AppsAndFeaturesEntries: [
        { DisplayName: entry.DisplayName, Publisher: entry.Publisher, DisplayVersion: version, ProductCode: entry.ProductCode },
      ],
      Installers: [{ Architecture: 'x64', InstallerUrl: url, InstallerSha256: sha256.toUpperCase() }],
      ManifestType: 'installer',
      ManifestVersion: manifestVersion,
    },
  };
}

export function write(dir, facts) {
  const docs = documents(facts);
  const names = manifestFiles(packageIdentifier, defaultLocale);
  try {
    fs.mkdirSync(dir);
  } catch (e) {
    throw new ManifestError(`${dir}: cannot be made (${e.code})`);
  }
  for (const [type, doc] of Object.entries(docs)) {
    const schemaId = JSON.parse(fs.readFileSync(schemaFile(type), 'utf8')).$id;
    // The header lets an editor check the file against its schema.
    const text = `# yaml-language-server: $schema=${schemaId}\n\n${YAML.stringify(doc, { lineWidth: 0 })}`;
    fs.writeFileSync(path.join(dir, names[type]), text);
  }
  return check(dir);
}

// --publisher-url VALUE as { publisherUrl: VALUE }; null for anything else.
function options(args, known) {
  const out = {};
  for (let i = 0; i < args.length; i += 2) {
    const key = args[i]?.startsWith('--') ? args[i].slice(2) : null;
    if (!known.includes(key) || i + 1 >= args.length) return null;
    out[key.replace(/-(.)/g, (_, c) => c.toUpperCase())] = args[i + 1];
  }
  return out;
}

function main(argv) {
  const usage =
    'usage: winget.mjs write DIR --version V --url URL --sha256 HEX --date YYYY-MM-DD [--publisher-url URL] [--privacy-url URL] [--license-url URL] [--package-url URL] | check DIR | read FILE';
  const [command, target, ...rest] = argv;
  try {
    if (command === 'write' && target) {
      const facts = options(rest, ['version', 'url', 'sha256', 'date', 'publisher-url', 'privacy-url', 'license-url', 'package-url']);
      if (!facts || !['version', 'url', 'sha256', 'date'].every((k) => k in facts)) throw new TypeError(usage);
      write(target, facts);
    } else if (command === 'check' && target && rest.length === 0) {
      check(target);
    } else if (command === 'read' && target && rest.length === 0) {
      console.log(JSON.stringify(parse(target)));
    } else {
      throw new TypeError(usage);
    }
  } catch (e) {
    if (e instanceof TypeError && e.message === usage) {
      console.error(usage);
      return 2;
    }
    if (!(e instanceof ManifestError)) throw e;
    console.error(e.message);
    return 1;
  }
  return 0;
}

if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = main(process.argv.slice(2));
}
