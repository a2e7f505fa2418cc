'use strict';

// The install step (scripts/install.js): what it does in a checkout, how it
// names what a source build lacks, and that it knows every library the
// build looks for.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const { requirements, missingRequirements, missingMessage, distributionFamily } = require(path.join(root, 'scripts', 'install.js'));

test('in a checkout the install step leaves the build to the set-up script', () => {
  // `npm ci` in a fresh clone runs it before anything is built; it must
  // neither fail nor configure build/ (that would switch the tests off).
  const run = spawnSync(process.execPath, [path.join(root, 'scripts', 'install.js')], { encoding: 'utf8', cwd: root });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stdout + run.stderr, '');
  assert.doesNotMatch(fs.readFileSync(path.join(root, 'build', 'CMakeCache.txt'), 'utf8'), /SEGUE_BUILD_TESTS:BOOL=OFF/);
});

test('the distribution family comes from os-release, ID or ID_LIKE', () => {
  const cases = [
    ['ID=debian\nVERSION_ID="12"', 'debian'],
    ['ID=ubuntu\nID_LIKE=debian', 'debian'],
    ['ID=linuxmint\nID_LIKE="ubuntu debian"', 'debian'],
    ['ID=fedora\nVERSION_ID=40', 'fedora'],
    ['ID="rocky"\nID_LIKE="rhel centos fedora"', 'fedora'],
    ['ID=arch', 'arch'],
    ['ID=endeavouros\nID_LIKE=arch', 'arch'],
    ['ID=alpine', undefined],
    ['', undefined],
  ];
  for (const [text, family] of cases) assert.equal(distributionFamily(text), family, text);
});

test('what a source build lacks is named with the packages of the distribution found, or of each', () => {
  const present = new Set(['cmake', 'c++', 'pkg-config', 'fftw3f', 'soxr', 'sndfile', 'qm-dsp/dsp/onsets/DetectionFunction.h']);
  const check = { command: (name) => present.has(name), module: (name) => present.has(name), header: (name) => present.has(name) };
  const missing = missingRequirements(check);
  assert.deepEqual(missing.map((row) => row.debian), ['libebur128-dev', 'librubberband-dev']);

  const debian = missingMessage(missing, 'debian');
  assert.match(debian, /^ {2}- libebur128$/m);
  assert.match(debian, /^ {2}- Rubber Band$/m);
  assert.match(debian, /^ {2}sudo apt-get install libebur128-dev librubberband-dev$/m);
  assert.doesNotMatch(debian, /dnf|pacman/);

  const unknown = missingMessage(missing, undefined);
  assert.match(unknown, /^ {2}debian: sudo apt-get install libebur128-dev librubberband-dev$/m);
  assert.match(unknown, /^ {2}fedora: sudo dnf install libebur128-devel rubberband-devel$/m);
  assert.match(unknown, /^ {2}arch: sudo pacman -S --needed libebur128 rubberband$/m);

  // Without pkg-config no library can be found, so all of them are named.
  const bare = missingRequirements({ command: (name) => name === 'cmake', module: () => true, header: () => true });
  assert.deepEqual(bare.map((row) => row.debian), requirements.filter((row) => row.command !== 'cmake' && !row.header).map((row) => row.debian));
});

test('the install step knows every library the CMake files look for', () => {
  const cmakeFiles = ['CMakeLists.txt', 'engine/CMakeLists.txt', 'src/CMakeLists.txt'];
  const modules = cmakeFiles.flatMap((file) =>
    [...fs.readFileSync(path.join(root, file), 'utf8').matchAll(/pkg_check_modules\(\s*\w+\s+(?:REQUIRED\s+)?(?:IMPORTED_TARGET\s+)?([\w.+-]+)/g)].map((m) => m[1]));
  assert.ok(modules.length > 0);
  const known = requirements.map((row) => row.module).filter(Boolean);
  assert.deepEqual(modules.filter((name) => !known.includes(name)), []);
  // Libraries without a pkg-config file are found by a header.
  const headers = cmakeFiles.flatMap((file) =>
    [...fs.readFileSync(path.join(root, file), 'utf8').matchAll(/find_path\(\s*\w+\s+NAMES\s+(\S+)\s+PATH_SUFFIXES\s+(\S+)/g)].map((m) => `${m[2]}/${m[1]}`));
  const knownHeaders = requirements.map((row) => row.header).filter(Boolean);
  assert.deepEqual(headers.filter((name) => !knownHeaders.includes(name)), []);
  for (const row of requirements) for (const family of ['debian', 'fedora', 'arch']) assert.ok(row[family], `${row.name} has no ${family} package`);
});
