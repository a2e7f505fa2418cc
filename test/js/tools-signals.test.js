'use strict';

// The command cut short: Ctrl-C and SIGTERM in the middle of a mix, a
// terminal whose cursor the progress bar hid, a reader that closes the pipe.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { tempDir, writeTrack, root } = require('./tools-helpers');

const cliPath = path.join(root, 'bin', 'segue.js');
const EXIT_CODES = { SIGINT: 130, SIGTERM: 143 };

function leftovers(dir) {
  return fs.readdirSync(dir).filter((name) => name.includes('partial'));
}

function waitFor(check, what, timeoutMs = 60000) {
  const started = Date.now();
  return new Promise((resolve, reject) => {
    const poll = () => {
      const found = check();
      if (found) return resolve(found);
      if (Date.now() - started > timeoutMs) return reject(new Error(`timed out waiting for ${what}`));
      return setTimeout(poll, 10);
    };
    poll();
  });
}

function finished(child) {
  return new Promise((resolve) => {
    let stdout = '';
    let stderr = '';
    if (child.stdout) child.stdout.on('data', (data) => (stdout += data));
    if (child.stderr) child.stderr.on('data', (data) => (stderr += data));
    child.on('close', (status, signal) => resolve({ status, signal, stdout, stderr }));
  });
}

async function makeSet(t) {
  const dir = tempDir(t);
  for (const [name, bpm, seed] of [['a', 124, 1], ['b', 126, 2], ['c', 128, 3]]) await writeTrack(dir, name, { bpm, bars: 16, seed });
  const playlist = path.join(dir, 'set.json');
  fs.writeFileSync(playlist, JSON.stringify(['a.wav', 'b.wav', 'c.wav']));
  return { dir, playlist, mix: path.join(dir, 'set.wav'), report: path.join(dir, 'set.html') };
}

test('Ctrl-C or SIGTERM during a mix removes the unfinished outputs and keeps the earlier ones', async (t) => {
  const { dir, playlist, mix, report } = await makeSet(t);
  fs.writeFileSync(mix, 'earlier mix');
  for (const [signal, code] of [['SIGINT', 130], ['SIGTERM', 143]]) {
    const child = spawn(process.execPath, [cliPath, 'mix', playlist, '-o', mix, '--report', report], { cwd: dir });
    const done = finished(child);
    await waitFor(() => leftovers(dir).length === 2, 'the temporary outputs');
    child.kill(signal);
    const run = await done;
    assert.equal(run.status, code, `${signal}: ${run.stderr}`);
    assert.deepEqual(leftovers(dir), [], `${signal} left temporary files`);
    assert.equal(fs.readFileSync(mix, 'utf8'), 'earlier mix');
    assert.equal(fs.existsSync(report), false);
  }
});

test('interrupted while the report encodes its audio, the mix leaves no scratch file in any folder', async (t) => {
  const { dir, mix, report } = await makeSet(t);
  const playlist = path.join(dir, 'pair.json');
  fs.writeFileSync(playlist, JSON.stringify(['a.wav', 'b.wav']));
  // The system's temporary folder as the run sees it, so that anything left there is seen.
  const tmp = tempDir(t);
  const isScratch = (name) => name.endsWith('.opus');
  for (const signal of ['SIGINT', 'SIGTERM']) {
    const child = spawn(process.execPath, [cliPath, 'mix', playlist, '-o', mix, '--report', report], { cwd: dir, env: { ...process.env, TMPDIR: tmp } });
    const done = finished(child);
    // Watched rather than polled: the encoding is over in a fraction of a second.
    const seen = new Promise((resolve) => {
      const watchers = [dir, tmp].map((folder) =>
        fs.watch(folder, (event, name) => {
          if (!name || !isScratch(name)) return;
          child.kill(signal);
          for (const watcher of watchers) watcher.close();
          resolve(name);
        }),
      );
      done.then(() => watchers.forEach((watcher) => watcher.close()));
    });
    const run = await done;
    assert.ok(await Promise.race([seen, Promise.resolve(null)]), `${signal}: the report's audio was never encoded (${run.stderr})`);
    assert.equal(run.signal, null, `${signal}: the command handled the signal`);
    assert.equal(run.status, EXIT_CODES[signal], `${signal}: ${run.stderr}`);
    for (const folder of [dir, tmp]) {
      const left = fs.readdirSync(folder).filter((name) => isScratch(name) || name.includes('partial'));
      assert.deepEqual(left, [], `${signal} left files in ${folder}`);
    }
    assert.equal(fs.existsSync(report), false);
  }
});

/** The process below `pid` that runs the segue command. */
function segueProcess(pid) {
  const children = (parent) => {
    try {
      return fs.readFileSync(`/proc/${parent}/task/${parent}/children`, 'utf8').split(' ').filter(Boolean).map(Number);
    } catch {
      return [];
    }
  };
  const queue = children(pid);
  while (queue.length > 0) {
    const candidate = queue.shift();
    try {
      if (fs.readFileSync(`/proc/${candidate}/cmdline`, 'utf8').includes('segue.js')) return candidate;
    } catch {
      // gone meanwhile
    }
    queue.push(...children(candidate));
  }
  return undefined;
}

test('interrupted on a terminal, the mix gives the cursor back that its progress bar hid', async (t) => {
  const { dir, playlist, mix } = await makeSet(t);
  const command = `exec '${process.execPath}' '${cliPath}' mix '${playlist}' -o '${mix}'`;
  // `script` runs the command on a pseudo-terminal and copies what it shows.
  const child = spawn('script', ['-qefc', command, '/dev/null'], { cwd: dir, stdio: ['pipe', 'pipe', 'pipe'] });
  let shown = '';
  child.stdout.on('data', (data) => (shown += data));
  const done = finished(child);
  const pid = await waitFor(() => shown.includes('\u001b[?25l') && segueProcess(child.pid), 'the progress bar');
  process.kill(pid, 'SIGINT');
  const run = await done;
  assert.equal(run.status, 130, run.stdout);
  const hidden = run.stdout.lastIndexOf('\u001b[?25l');
  assert.ok(hidden >= 0, 'the progress bar hid the cursor');
  assert.ok(run.stdout.indexOf('\u001b[?25h', hidden) > hidden, 'the cursor is shown again');
  assert.deepEqual(leftovers(dir), []);
});

test('a reader that closes the pipe ends the command quietly; the files asked for are still written', async (t) => {
  const dir = tempDir(t);
  const a = await writeTrack(dir, 'a', { bpm: 124, bars: 8 });
  const b = await writeTrack(dir, 'b', { bpm: 128, bars: 8 });
  const plan = path.join(dir, 'plan.json');
  for (const args of [['render', '--help'], ['render', a.wav, b.wav, '--plan', plan]]) {
    const child = spawn(process.execPath, [cliPath, ...args], { cwd: dir });
    child.stdout.destroy();
    const run = await finished(child);
    assert.equal(run.status, 0, `${args.join(' ')}: ${run.stderr}`);
    assert.equal(run.stderr, '');
  }
  assert.equal(JSON.parse(fs.readFileSync(plan, 'utf8')).transitions.length, 1);
});
