'use strict';

// How the `segue` process ends when it is cut short: Ctrl-C or a SIGTERM
// removes every temporary output and gives the terminal its cursor back
// (the progress bar hides it) before exiting with the shell's code for the
// signal; a reader that goes away (`segue ... | head`) only silences the
// output, it is not an error.

const fs = require('node:fs');

const EXIT_CODES = { SIGINT: 130, SIGTERM: 143 };
const SHOW_CURSOR = '\u001b[?25h';

/**
 * Installs the handlers on `proc` (the process) and returns the cleanup
 * list that outputs register their temporary files with: { track(file),
 * untrack(file) }.
 */
function guardProcess(proc = process) {
  const files = new Set();
  const removeAll = () => {
    for (const file of files) {
      try {
        fs.rmSync(file, { force: true });
      } catch {
        // Nothing more can be done on the way out.
      }
    }
    files.clear();
  };
  const onSignal = (signal) => {
    removeAll();
    if (proc.stderr.isTTY) proc.stderr.write(`${SHOW_CURSOR}\n`);
    proc.exit(EXIT_CODES[signal]);
  };
  for (const signal of Object.keys(EXIT_CODES)) proc.on(signal, onSignal);

  // A closed pipe is reported as an 'error' on the stream; unhandled, it
  // would end the process with a stack trace. The work itself goes on: the
  // files asked for are still written, and the exit code is the command's.
  for (const stream of [proc.stdout, proc.stderr]) {
    stream.on('error', (error) => {
      if (error.code !== 'EPIPE' && stream === proc.stdout && !proc.stderr.destroyed) {
        proc.stderr.write(`segue: cannot write to the standard output: ${error.message}\n`);
      }
    });
  }
  return {
    track: (file) => files.add(file),
    untrack: (file) => files.delete(file),
  };
}

module.exports = { guardProcess };
