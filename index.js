'use strict';

// Loads the native addon: a local build first (a checkout's `npm run setup`,
// or the source build of the install step), then the prebuilt binary that
// the published package carries for this platform.
const fs = require('node:fs');
const path = require('node:path');

const platform = `${process.platform}-${process.arch}`;
const candidates = [
  path.join(__dirname, 'build', 'segue.node'),
  path.join(__dirname, 'prebuilds', platform, 'segue.node'),
];
// Only a checkout of the repository has the test suites; there the set-up
// script installs the build tools and builds the addon.
const checkout = fs.existsSync(path.join(__dirname, 'test', 'CMakeLists.txt'));

function describeFailure(file, error) {
  if (error.code === 'MODULE_NOT_FOUND' && !fs.existsSync(file)) return `${file}: not present`;
  // The loader's own message starts with the file name already.
  const reason = String(error.message).split('\n')[0];
  return reason.startsWith(`${file}: `) ? reason : `${file}: ${reason}`;
}

function loadFailure(failures) {
  const solutions = checkout
    ? ['Build it in this checkout with `npm run setup` (installs the Debian build dependencies and compiles the addon).']
    : [
        'Let the install step build it from source: `npm rebuild segue --foreground-scripts` ' +
          '(install scripts must be allowed). It names any build tool or library still missing.',
        'A prebuilt binary ships for linux-x64 with glibc (the README names the oldest glibc it runs on); ' +
          'other systems build from source.',
        'If the package was copied from another machine or platform, reinstall it here.',
      ];
  return new Error(
    [
      `Could not load the Segue addon for ${platform} on Node.js ${process.version}.`,
      'Tried:',
      ...failures.map((line) => `- ${line}`),
      'Possible solutions:',
      ...solutions.map((line) => `- ${line}`),
    ].join('\n'),
  );
}

function loadAddon() {
  const failures = [];
  for (const file of candidates) {
    try {
      return require(file);
    } catch (error) {
      failures.push(describeFailure(file, error));
    }
  }
  throw loadFailure(failures);
}

const addon = loadAddon();

// Everything the addon exports, also a name this file does not list yet.
Object.assign(exports, addon);
// One line per export, in this form, so that Node's CommonJS export lexer
// sees the name when ES modules import this file by path. (The package's
// `import` entry, index.mjs, lists the names itself.)
exports.renderTransition = addon.renderTransition;
exports.limits = addon.limits;
exports.decodeAudio = addon.decodeAudio;
exports.probeAudio = addon.probeAudio;
exports.createAudioWriter = addon.createAudioWriter;
exports.resampleAudio = addon.resampleAudio;
exports.analyzeTrack = addon.analyzeTrack;
