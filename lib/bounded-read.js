'use strict';

// Text inputs (playlists, beat files, duck curves) read with a size limit,
// so that /dev/zero, an endless pipe or a huge file named by mistake ends in
// a clear message instead of the process filling its memory. A regular file
// is judged by its size before anything is read; anything else (a pipe, a
// device) is read until it ends or passes the limit.

const fs = require('node:fs');
const { UsageError } = require('./errors');

const MiB = 1024 * 1024;

/** The limits, generous for any real input: a beat file of a 10-hour set is about 1 MiB. */
const TEXT_LIMITS = {
  playlist: 4 * MiB,
  beatFile: 16 * MiB,
  duckCurve: 16 * MiB,
};

function describeLimit(bytes) {
  return `${bytes / MiB} MiB`;
}

function describeFailure(error) {
  if (error.code === 'ENOENT') return 'no such file';
  if (error.code === 'EISDIR') return 'it is a directory';
  if (error.code === 'EACCES' || error.code === 'EPERM') return 'permission denied';
  return error.message;
}

/**
 * Reads a whole text file of at most `limit` bytes as UTF-8. `what` names
 * it in messages ("beat file a.json").
 */
function readBoundedText(file, what, limit) {
  const tooLarge = () => new UsageError(`${what} is larger than the ${describeLimit(limit)} allowed; is it the right file?`);
  let fd;
  try {
    fd = fs.openSync(file, 'r');
  } catch (error) {
    throw new UsageError(`cannot read ${what}: ${describeFailure(error)}`);
  }
  try {
    const stat = fs.fstatSync(fd);
    if (stat.isDirectory()) throw new UsageError(`cannot read ${what}: it is a directory`);
    if (stat.isFile() && stat.size > limit) throw tooLarge();
    let buffer = Buffer.alloc(Math.min(limit + 1, stat.isFile() ? stat.size + 1 : 64 * 1024));
    let length = 0;
    for (;;) {
      if (length === buffer.length) {
        if (length > limit) throw tooLarge();
        const grown = Buffer.alloc(Math.min(limit + 1, buffer.length * 2));
        buffer.copy(grown, 0, 0, length);
        buffer = grown;
      }
      const read = fs.readSync(fd, buffer, length, buffer.length - length, null);
      if (read === 0) break;
      length += read;
    }
    if (length > limit) throw tooLarge();
    return buffer.toString('utf8', 0, length);
  } catch (error) {
    if (error instanceof UsageError) throw error;
    throw new UsageError(`cannot read ${what}: ${describeFailure(error)}`);
  } finally {
    fs.closeSync(fd);
  }
}

module.exports = { readBoundedText, TEXT_LIMITS };
