#!/usr/bin/env node
'use strict';

// The package's install step. It does nothing when the addon already loads
// (the prebuilt binary for linux-x64, or an earlier build); otherwise it
// builds the addon from the shipped sources into build/, with the tests and
// benchmarks left out. It never installs system packages: when a build tool
// or library is missing it names the packages to install and fails.
//
// In a checkout of the repository it does nothing at all: there
// scripts/setup.sh installs the Debian packages and builds after `npm ci`.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..');

// What the source build needs, with the package that provides it on each
// family of distributions. A library the build adds goes in here as a row
// (its pkg-config module name is checked against the CMake files by the
// tests).
const requirements = [
  { name: 'cmake (3.25 or newer)', command: 'cmake', debian: 'cmake', fedora: 'cmake', arch: 'cmake' },
  { name: 'a C++23 compiler (g++ 12 or newer)', command: process.env.CXX || 'c++', debian: 'g++', fedora: 'gcc-c++', arch: 'gcc' },
  { name: 'pkg-config', command: 'pkg-config', debian: 'pkg-config', fedora: 'pkgconf-pkg-config', arch: 'pkgconf' },
  { name: 'FFTW3 (single precision)', module: 'fftw3f', debian: 'libfftw3-dev', fedora: 'fftw-devel', arch: 'fftw' },
  { name: 'libebur128', module: 'libebur128', debian: 'libebur128-dev', fedora: 'libebur128-devel', arch: 'libebur128' },
  { name: 'libsoxr', module: 'soxr', debian: 'libsoxr-dev', fedora: 'soxr-devel', arch: 'libsoxr' },
  { name: 'Rubber Band', module: 'rubberband', debian: 'librubberband-dev', fedora: 'rubberband-devel', arch: 'rubberband' },
  // libqm-dsp ships no pkg-config file: its header is looked for instead.
  { name: 'the QM DSP library', header: 'qm-dsp/dsp/onsets/DetectionFunction.h', debian: 'libqm-dsp-dev', fedora: 'qm-dsp-devel', arch: 'qm-dsp' },
  { name: 'libsndfile', module: 'sndfile', debian: 'libsndfile1-dev', fedora: 'libsndfile-devel', arch: 'libsndfile' },
];

const installers = {
  debian: (names) => `sudo apt-get install ${names.join(' ')}`,
  fedora: (names) => `sudo dnf install ${names.join(' ')}`,
  arch: (names) => `sudo pacman -S --needed ${names.join(' ')}`,
};

function log(line) {
  process.stderr.write(`segue: ${line}\n`);
}

function succeeds(command, args) {
  const run = spawnSync(command, args, { stdio: 'ignore' });
  return !run.error && run.status === 0;
}

/** The distribution family from /etc/os-release, or undefined. */
function distributionFamily(osRelease) {
  const fields = Object.fromEntries(
    osRelease
      .split('\n')
      .map((line) => /^([A-Z_]+)=("?)(.*)\2$/.exec(line.trim()))
      .filter(Boolean)
      .map((match) => [match[1], match[3]]),
  );
  const ids = `${fields.ID ?? ''} ${fields.ID_LIKE ?? ''}`.split(/\s+/);
  if (ids.some((id) => ['debian', 'ubuntu'].includes(id))) return 'debian';
  if (ids.some((id) => ['fedora', 'rhel', 'centos'].includes(id))) return 'fedora';
  if (ids.some((id) => ['arch', 'archlinux'].includes(id))) return 'arch';
  return undefined;
}

function readOsRelease() {
  try {
    return fs.readFileSync('/etc/os-release', 'utf8');
  } catch {
    return '';
  }
}

/** The requirements this machine lacks; libraries count as missing while pkg-config is. */
const includeDirs = ['/usr/include', '/usr/local/include'];

const systemCheck = {
  command: (name) => succeeds(name, ['--version']),
  module: (name) => succeeds('pkg-config', ['--exists', name]),
  header: (name) => includeDirs.some((dir) => fs.existsSync(path.join(dir, name))),
};

/** The requirements this machine lacks; pkg-config modules count as missing while pkg-config is. */
function missingRequirements(check = systemCheck) {
  const havePkgConfig = check.command('pkg-config');
  return requirements.filter((row) => {
    if (row.command) return !check.command(row.command);
    if (row.header) return !check.header(row.header);
    return !havePkgConfig || !check.module(row.module);
  });
}

/** The message for missing requirements, with install commands for the family found (or for all). */
function missingMessage(missing, family) {
  const families = family ? [family] : Object.keys(installers);
  return [
    'The prebuilt Segue addon does not load here, and building it from source needs:',
    ...missing.map((row) => `  - ${row.name}`),
    'Install them, then run `npm rebuild segue --foreground-scripts`:',
    ...families.map((name) => `  ${family ? '' : `${name}: `}${installers[name](missing.map((row) => row[name]))}`),
  ].join('\n');
}

// Runs a build step with its output going straight into the log file, which
// can be followed while the build runs.
function run(command, args, logFile) {
  fs.appendFileSync(logFile, `$ ${command} ${args.join(' ')}\n`);
  const log = fs.openSync(logFile, 'a');
  try {
    const result = spawnSync(command, args, { cwd: root, stdio: ['ignore', log, log] });
    return !result.error && result.status === 0;
  } finally {
    fs.closeSync(log);
  }
}

function loads() {
  const probe = spawnSync(process.execPath, ['-e', `require(${JSON.stringify(root)})`], { encoding: 'utf8' });
  return { ok: probe.status === 0, stderr: probe.stderr };
}

function buildFromSource() {
  const missing = missingRequirements();
  if (missing.length > 0) {
    log(missingMessage(missing, distributionFamily(readOsRelease())));
    return 1;
  }
  const build = path.join(root, 'build');
  fs.mkdirSync(build, { recursive: true });
  const logFile = path.join(build, 'install.log');
  fs.writeFileSync(logFile, '');
  const headers = require('node-api-headers').include_dir;
  log(`no prebuilt binary loads here; building the addon from source (a few minutes; log: ${logFile})`);
  const built =
    run('cmake', ['-S', root, '-B', build, '-DCMAKE_BUILD_TYPE=Release', '-DSEGUE_BUILD_TESTS=OFF',
      '-DSEGUE_BUILD_BENCH=OFF', `-DSEGUE_NODE_API_HEADERS=${headers}`], logFile) &&
    run('cmake', ['--build', build, '--target', 'segue_addon', '--parallel', String(os.availableParallelism?.() ?? os.cpus().length)], logFile);
  if (!built) {
    const tail = fs.readFileSync(logFile, 'utf8').trimEnd().split('\n').slice(-25).join('\n');
    log(`the source build failed; the last lines of ${logFile}:\n${tail}`);
    return 1;
  }
  const after = loads();
  if (!after.ok) {
    log(`the addon was built but does not load:\n${after.stderr}`);
    return 1;
  }
  log('built the addon from source');
  return 0;
}

function main() {
  if (fs.existsSync(path.join(root, 'test', 'CMakeLists.txt'))) return 0;
  if (loads().ok) return 0;
  return buildFromSource();
}

if (require.main === module) process.exitCode = main();

module.exports = { requirements, missingRequirements, missingMessage, distributionFamily };
