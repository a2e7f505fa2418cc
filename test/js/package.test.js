'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');

function node(args, options = {}) {
  return spawnSync(process.execPath, args, { encoding: 'utf8', ...options });
}

test('the package exports its functions and limits and nothing else', () => {
  const segue = require(root);
  const functions = ['renderTransition', 'decodeAudio', 'probeAudio', 'createAudioWriter', 'resampleAudio', 'analyzeTrack'];
  assert.deepEqual(Object.keys(segue), ['renderTransition', 'limits', 'decodeAudio', 'probeAudio', 'createAudioWriter', 'resampleAudio', 'analyzeTrack']);
  for (const name of functions) {
    assert.equal(typeof segue[name], 'function');
    assert.equal(segue[name].name, name);
  }
});

test('ES modules import the named exports, the default export and the generator', () => {
  // Through the package's own name (its exports map) and, for the CommonJS
  // entry itself, by path, where Node's export lexer has to find the names.
  const script = `
    import segue, { renderTransition, limits, decodeAudio, probeAudio, createAudioWriter, resampleAudio } from 'segue';
    import { renderTransition as byPath, decodeAudio as decodeByPath, probeAudio as probeByPath } from './index.js';
    import { generateTrack } from 'segue/lib/generator';
    import { createRequire } from 'node:module';
    const required = createRequire(import.meta.url)('segue');
    const track = generateTrack({ seconds: 4, sampleRate: 8000 });
    const codec = [decodeAudio, probeAudio, createAudioWriter, resampleAudio];
    console.log(JSON.stringify([renderTransition === required.renderTransition, limits === required.limits, segue === required,
      byPath === required.renderTransition, track.channels.length,
      codec.every((f) => f === required[f.name]), decodeByPath === required.decodeAudio && probeByPath === required.probeAudio]));`;
  const run = node(['--input-type=module', '-e', script], { cwd: root });
  assert.equal(run.status, 0, run.stderr);
  assert.deepEqual(JSON.parse(run.stdout), [true, true, true, true, 2, true, true]);
});

test('only the documented entries are reachable by package path', () => {
  const run = node(['-e', `
    for (const name of ['segue/lib/generator', 'segue/lib/generator.js', 'segue/lib/stitch', 'segue/lib/stitch.js', 'segue/package.json', 'segue/lib/mix', 'segue/build/segue.node']) {
      try { require(name); console.log(name, 'ok'); } catch (error) { console.log(name, error.code); }
    }`], { cwd: root });
  assert.equal(run.status, 0, run.stderr);
  assert.deepEqual(run.stdout.trim().split('\n'), [
    'segue/lib/generator ok',
    'segue/lib/generator.js ok',
    'segue/lib/stitch ok',
    'segue/lib/stitch.js ok',
    'segue/package.json ok',
    'segue/lib/mix ERR_PACKAGE_PATH_NOT_EXPORTED',
    'segue/build/segue.node ERR_PACKAGE_PATH_NOT_EXPORTED',
  ]);
});

// index.js alone in a folder, with whatever else a case lays beside it.
function loadIsolated(layout) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'segue-loader-'));
  try {
    fs.copyFileSync(path.join(root, 'index.js'), path.join(dir, 'index.js'));
    for (const [file, content] of Object.entries(layout)) {
      fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
      fs.writeFileSync(path.join(dir, file), content);
    }
    return { dir, run: node(['-e', `require(${JSON.stringify(dir)})`]) };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test('an addon that does not load throws one message naming each try and what to do', () => {
  const platform = `${process.platform}-${process.arch}`;
  const cases = [
    {
      name: 'installed package, nothing built',
      layout: {},
      expect: [/^- .*build\/segue\.node: not present$/m, new RegExp(`^- .*prebuilds/${platform}/segue\\.node: not present$`, 'm'), /npm rebuild segue --foreground-scripts/],
      reject: /npm run setup/,
    },
    {
      name: 'installed package, prebuilt binary unusable',
      layout: { [`prebuilds/${platform}/segue.node`]: 'not an ELF file\n'.repeat(100) },
      expect: [new RegExp(`^- .*prebuilds/${platform}/segue\\.node: invalid ELF header$`, 'm'), /npm rebuild segue/],
      reject: /npm run setup/,
    },
    {
      name: 'checkout, not built yet',
      layout: { 'test/CMakeLists.txt': '' },
      expect: [/build\/segue\.node: not present/, /`npm run setup`/],
      reject: /npm rebuild/,
    },
  ];
  for (const { name, layout, expect, reject } of cases) {
    const { run } = loadIsolated(layout);
    assert.notEqual(run.status, 0, name);
    assert.match(run.stderr, new RegExp(`Could not load the Segue addon for ${platform} on Node.js ${process.version}\\.`), name);
    for (const pattern of expect) assert.match(run.stderr, pattern, name);
    assert.doesNotMatch(run.stderr, reject, name);
  }
});

test('the tarball holds the runtime files and the sources of the source build, and nothing dev-only', () => {
  const pack = spawnSync('npm', ['pack', '--dry-run', '--json', '--ignore-scripts'], { cwd: root, encoding: 'utf8' });
  assert.equal(pack.status, 0, pack.stderr);
  const files = JSON.parse(pack.stdout)[0].files.map((entry) => entry.path);
  for (const file of ['index.js', 'index.mjs', 'index.d.ts', 'index.d.mts', 'lib/generator.d.ts', 'lib/stitch.d.ts', 'bin/segue.js',
    'scripts/install.js', 'CMakeLists.txt', 'src/CMakeLists.txt', 'engine/CMakeLists.txt', 'LICENSE']) {
    assert.ok(files.includes(file), `${file} is missing from the tarball`);
  }
  const devOnly = files.filter((file) => /^(test|bench|build|node_modules|\.ci)\/|^scripts\/(?!install\.js$)/.test(file));
  assert.deepEqual(devOnly, []);
});

test('the addon exports only its registration entry and does not link against node', () => {
  const addon = path.join(root, 'build', 'segue.node');
  const symbols = spawnSync('nm', ['-D', '--defined-only', addon], { encoding: 'utf8' });
  assert.equal(symbols.status, 0, symbols.stderr);
  const names = symbols.stdout.trim().split('\n').map((line) => line.trim().split(/\s+/).pop());
  assert.deepEqual(names, ['napi_register_module_v1']);

  const libraries = spawnSync('ldd', [addon], { encoding: 'utf8' });
  assert.equal(libraries.status, 0, libraries.stderr);
  assert.doesNotMatch(libraries.stdout, /node/);
  const undefinedNapi = spawnSync('nm', ['-D', '--undefined-only', addon], { encoding: 'utf8' });
  assert.doesNotMatch(undefinedNapi.stdout, /napi_/);
});

test('package.json states the Node-API version the addon is compiled against', () => {
  const pkg = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  const cmake = fs.readFileSync(path.join(root, 'src', 'CMakeLists.txt'), 'utf8');
  const pinned = Number(/NAPI_VERSION=(\d+)/.exec(cmake)[1]);
  assert.deepEqual(pkg.binary.napi_versions, [pinned]);
});
