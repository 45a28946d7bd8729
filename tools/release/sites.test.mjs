// The product's site a release's addresses name, and what each defaults to;
// the refusals are in release.test.mjs, as the release prints them.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { checkForms, defaultSite, siteAddresses } from './sites.mjs';

const cmakeLists = fileURLToPath(new URL('../../CMakeLists.txt', import.meta.url));

describe('the site and the pages the installer opens', () => {
  const cases = [
    ['the maker\'s site alone', { publisherUrl: 'https://www.kestrane.it/' },
      ['https://www.kestrane.it', 'https://www.kestrane.it/', 'https://www.kestrane.it/privacy/', 'https://www.kestrane.it/termini/']],
    ['the privacy page alone', { privacyUrl: 'https://vontrel.it/privacy' },
      ['https://vontrel.it', 'https://vontrel.it', 'https://vontrel.it/privacy/', 'https://vontrel.it/termini/']],
    ['the licence page, on a path of the site', { licenseUrl: 'https://kestrane.it/vontrel/termini/' },
      ['https://kestrane.it/vontrel', 'https://kestrane.it/vontrel', 'https://kestrane.it/vontrel/privacy/', 'https://kestrane.it/vontrel/termini/']],
    ['both pages and the maker\'s site', { publisherUrl: 'https://www.kestrane.it', privacyUrl: 'https://vontrel.it/privacy/',
      licenseUrl: 'https://vontrel.it/termini' },
    ['https://vontrel.it', 'https://www.kestrane.it', 'https://vontrel.it/privacy/', 'https://vontrel.it/termini/']],
  ];
  for (const [what, given, [site, publisherUrl, privacyUrl, licenseUrl]] of cases) {
    it(what, () => {
      assert.deepEqual(siteAddresses(given, cmakeLists), { site, publisherUrl, privacyUrl, licenseUrl });
    });
  }
});

describe('the download\'s base', () => {
  it('loses one trailing slash, and is undefined when not given', () => {
    assert.equal(checkForms({ urlBase: 'https://downloads.vontrel.it/rilasci/' }), 'https://downloads.vontrel.it/rilasci');
    assert.equal(checkForms({ urlBase: 'HTTPS://downloads.vontrel.it' }), 'HTTPS://downloads.vontrel.it');
    assert.equal(checkForms({}), undefined);
  });
});

describe('the tree\'s own site', () => {
  it('is the build\'s default, read from CMakeLists.txt', () => {
    assert.match(defaultSite(cmakeLists), /^https:\/\/[^/]+$/);
  });
});
