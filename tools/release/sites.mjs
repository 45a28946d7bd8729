// The addresses a release is given, and the product's site they name. The
// installer's Termini and Privacy open SITE/termini/ and SITE/privacy/ of the
// product's site, so the two pages given must be those of one site; the
// build takes it as VONTREL_PRODUCT_WEBSITE and the manifest as PackageUrl.
import { readFileSync } from 'node:fs';
import { addressProblem } from './addresses.mjs';

// The package manager fetches only https:// addresses (the schema would let
// http:// through, but then only the hash would stand between a user and a
// swapped download). A host, and nothing after the path: a file name is
// appended to the download's base.
const httpsForm = /^https:\/\/[^/?#\s]+(\/[^?#\s]*)?$/i;

class Refusal extends Error {}
const refuse = (line) => {
  throw new Refusal(line);
};
export const isRefusal = (e) => e instanceof Refusal;

// The site the tree builds for when no release names one: a placeholder.
export function defaultSite(cmakeLists) {
  return /^set\(VONTREL_PRODUCT_WEBSITE "([^"]*)"/m.exec(readFileSync(cmakeLists, 'utf8'))?.[1] ?? '';
}

// SITE where URL is SITE/PAGE/.
function siteOf(option, url, page) {
  const trimmed = url.replace(/\/$/, '');
  const site = trimmed.endsWith(`/${page}`) ? trimmed.slice(0, -page.length - 1) : trimmed;
  if (site === trimmed || !httpsForm.test(site)) {
    refuse(`${option} "${url}" is not the ${page} page of a site, SITE/${page}/: the installer opens that page of the product's site`);
  }
  return site;
}

// The form of every address given (before any tool is looked for).
// urlBase is undefined when not given.
export function checkForms({ urlBase, publisherUrl = '', privacyUrl = '', licenseUrl = '' }) {
  let base = urlBase;
  if (base !== undefined) {
    base = base.replace(/\/$/, '');
    if (!httpsForm.test(base)) {
      refuse(`--url-base "${base}" is not an https:// address to put the file name after (for example https://downloads.kestrane.it/vontrel)`);
    }
  }
  for (const [option, value] of [['--publisher-url', publisherUrl], ['--privacy-url', privacyUrl], ['--license-url', licenseUrl]]) {
    if (value !== '' && !httpsForm.test(value)) refuse(`${option} "${value}" is not an https:// address (for example https://www.kestrane.it)`);
  }
  return base;
}

// Every address on a name a site can have, then the site they name; the
// placeholder from CMAKE_LISTS when they name none. Returns the addresses the
// release publishes.
export function siteAddresses({ urlBase, publisherUrl = '', privacyUrl = '', licenseUrl = '' }, cmakeLists) {
  for (const [option, value] of [['--url-base', urlBase ?? ''], ['--publisher-url', publisherUrl],
    ['--privacy-url', privacyUrl], ['--license-url', licenseUrl]]) {
    const why = value === '' ? null : addressProblem(value);
    if (why !== null) refuse(`${option} "${value}" ${why}`);
  }
  let site = privacyUrl === '' ? '' : siteOf('--privacy-url', privacyUrl, 'privacy');
  if (licenseUrl !== '') {
    const licenseSite = siteOf('--license-url', licenseUrl, 'termini');
    if (site !== '' && site !== licenseSite) {
      refuse(`--privacy-url and --license-url are pages of two sites (${site}, ${licenseSite}): the installer's Privacy and Termini open SITE/privacy/ and SITE/termini/ of one`);
    }
    site = licenseSite;
  }
  if (site === '') site = publisherUrl.replace(/\/$/, '');
  if (site === '') {
    site = defaultSite(cmakeLists);
    const why = addressProblem(site);
    if (why !== null) {
      refuse(`the installer's Termini and Privacy would open the build's placeholder site ${site}, which ${why}: give the maker's with --publisher-url, or --privacy-url and --license-url`);
    }
  }
  return { site, publisherUrl: publisherUrl || site, privacyUrl: `${site}/privacy/`, licenseUrl: `${site}/termini/` };
}
