// The release takes exactly the versions the build's configure takes: each
// case goes through version.mjs and through cmake/version_rule.cmake.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { versionProblem } from './version.mjs';

const ruleScript = fileURLToPath(new URL('../../cmake/version_rule.cmake', import.meta.url));
const hint = 'give 1 to 4 numbers from 0 to 65535, separated by dots, without leading zeros (for example 2.3.4)';

const cases = [
  ['2.3.4', true],
  ['0', true],
  ['65535.65535.65535.65535', true],
  ['10.0.0.1', true],
  ['1.2.3.4.5', false],
  ['1.x', false],
  ['70000.0', false],
  ['65536', false],
  ['2.07', false],
  ['00', false],
  ['1..2', false],
  ['.1', false],
  ['1.', false],
  ['', false],
  ['-1', false],
  ['1 .2', false],
  ['1.2\n', false],
  ['123456789012345678901234', false],
];

describe('the version rule', () => {
  for (const [version, taken] of cases) {
    it(`${JSON.stringify(version)}: ${taken ? 'taken' : 'refused'} by the release and by the configure`, () => {
      assert.equal(versionProblem(version), taken ? null : `"${version}" is not a version: ${hint}`);
      const configure = spawnSync('cmake', [`-DVONTREL_VERSION=${version}`, '-P', ruleScript], { encoding: 'utf8' });
      assert.equal(configure.status === 0, taken, configure.stderr);
      if (!taken) assert.match(configure.stderr, /VONTREL_VERSION ".*" is not a version: /s);
    });
  }
});
