#!/usr/bin/env node
'use strict';

const { main } = require('../lib/cli');
const { guardProcess } = require('../lib/signals');

const cleanup = guardProcess(process);
main(process.argv.slice(2), { stdout: process.stdout, stderr: process.stderr, cleanup }).then((code) => {
  process.exitCode = code;
});
