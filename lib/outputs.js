'use strict';

// The files a command writes, handled as one set: each is checked before any
// work starts (its folder exists and takes a new file, it is not a folder,
// it is none of the files the command reads), written to a temporary file
// beside it (with the output's extension, which picks an audio file's
// format), and renamed into place only once every output is complete. A
// failure or an interruption at any point leaves earlier versions as they
// were and no half-written file behind.

const fs = require('node:fs');
const path = require('node:path');
const { UsageError } = require('./errors');

/** The identity of a path: its real location and, where it exists, its inode. */
function identify(file) {
  const resolved = path.resolve(file);
  let real;
  try {
    real = fs.realpathSync(resolved);
  } catch {
    // Not there (yet): the real folder with the name in it.
    try {
      real = path.join(fs.realpathSync(path.dirname(resolved)), path.basename(resolved));
    } catch {
      real = resolved;
    }
  }
  let inode;
  try {
    const stat = fs.statSync(real);
    inode = `${stat.dev}:${stat.ino}`;
  } catch {
    inode = undefined;
  }
  return { real, inode };
}

function same(a, b) {
  return a.real === b.real || (a.inode !== undefined && a.inode === b.inode);
}

function reason(error) {
  if (error.code === 'EACCES' || error.code === 'EPERM') return 'permission denied';
  if (error.code === 'EROFS') return 'the file system is read-only';
  if (error.code === 'ENOSPC') return 'no space left on the device';
  if (error.code === 'EDQUOT') return 'disk quota exceeded';
  return error.message;
}

class Outputs {
  /**
   * cleanup: optional { track(file), untrack(file) }, told of every
   * temporary file so that an interrupted process can remove them.
   */
  constructor(cleanup) {
    this.cleanup = cleanup;
    this.items = [];
    this.serial = 0;
  }

  /** Adds an output; `flag` names it in messages. Ignores an absent file. */
  add(flag, file) {
    if (!file) return;
    const resolved = path.resolve(file);
    const folder = path.dirname(resolved);
    let folderStat;
    try {
      folderStat = fs.statSync(folder);
    } catch {
      throw new UsageError(`cannot write ${file} (${flag}): folder ${folder} does not exist`);
    }
    if (!folderStat.isDirectory()) throw new UsageError(`cannot write ${file} (${flag}): ${folder} is not a folder`);
    let target = resolved;
    try {
      const stat = fs.statSync(resolved);
      if (stat.isDirectory()) throw new UsageError(`cannot write ${file} (${flag}): it is a folder; name a file in it`);
      if (!stat.isFile()) throw new UsageError(`cannot write ${file} (${flag}): it is not a regular file`);
      // Through a symbolic link, the file it points at is replaced, not the link.
      target = fs.realpathSync(resolved);
    } catch (error) {
      if (error instanceof UsageError) throw error;
    }
    const id = identify(file);
    const clash = this.items.find((item) => same(item.id, id));
    if (clash) throw new UsageError(`${clash.flag} and ${flag} name the same file`);
    this.items.push({ flag, file, target, id, temporary: undefined, scratch: [] });
  }

  /**
   * Refuses any output that is one of the command's inputs. inputs: paths,
   * or { file, what } where `what` says which input it is.
   */
  checkApart(inputs) {
    const known = inputs
      .map((input) => (typeof input === 'string' ? { file: input } : input))
      .filter((input) => input && input.file)
      .map((input) => ({ ...input, id: identify(input.file) }));
    for (const item of this.items) {
      const clash = known.find((input) => same(input.id, item.id));
      if (clash) {
        const what = clash.what ? ` (${clash.what})` : '';
        throw new UsageError(`${item.flag} ${item.file} is also an input${what}; write to another file`);
      }
    }
  }

  /**
   * Creates every output's temporary file now, before any work, so that a
   * folder that takes no new file (permissions, a read-only or full disk)
   * stops the command before it renders.
   */
  prepare() {
    for (const item of this.items) {
      if (item.temporary) continue;
      this.serial += 1;
      const dir = path.dirname(item.target);
      const temporary = path.join(dir, `.${path.basename(item.target)}.partial-${process.pid}-${this.serial}${path.extname(item.file)}`);
      try {
        fs.closeSync(fs.openSync(temporary, 'wx', 0o644));
      } catch (error) {
        this.abort();
        throw new UsageError(`cannot write ${item.file} (${item.flag}): ${reason(error)}`);
      }
      item.temporary = temporary;
      if (this.cleanup) this.cleanup.track(temporary);
    }
  }

  #item(file) {
    const item = this.items.find((candidate) => candidate.file === file);
    if (!item || !item.temporary) throw new Error(`output ${file} was not prepared`);
    return item;
  }

  /** Where an output's content is to be written until commit(). */
  temporaryPath(file) {
    return this.#item(file).temporary;
  }

  /**
   * A file beside an output's temporary one for work on the way to it (the
   * report's audio), ending in `extension`; removed with the temporary
   * files, by commit() at the latest.
   */
  scratchPath(file, extension) {
    const item = this.#item(file);
    const scratch = `${item.temporary}.scratch-${item.scratch.length + 1}${extension}`;
    item.scratch.push(scratch);
    if (this.cleanup) this.cleanup.track(scratch);
    return scratch;
  }

  #removeScratch(item) {
    for (const scratch of item.scratch) {
      fs.rmSync(scratch, { force: true });
      if (this.cleanup) this.cleanup.untrack(scratch);
    }
    item.scratch = [];
  }

  /** Writes an output's whole content (string or bytes) to its temporary file. */
  write(file, content) {
    const item = this.#item(file);
    try {
      fs.writeFileSync(item.temporary, content);
    } catch (error) {
      this.abort();
      throw new UsageError(`cannot write ${item.file}: ${reason(error)}`);
    }
  }

  /** Renames every temporary file into place. */
  commit() {
    for (const item of this.items) {
      this.#removeScratch(item);
      if (!item.temporary) continue;
      try {
        fs.renameSync(item.temporary, item.target);
      } catch (error) {
        this.abort();
        throw new UsageError(`cannot write ${item.file}: ${reason(error)}`);
      }
      if (this.cleanup) this.cleanup.untrack(item.temporary);
      item.temporary = undefined;
    }
  }

  /** Removes every temporary file not yet renamed; safe to call more than once. */
  abort() {
    for (const item of this.items) {
      this.#removeScratch(item);
      if (!item.temporary) continue;
      fs.rmSync(item.temporary, { force: true });
      if (this.cleanup) this.cleanup.untrack(item.temporary);
      item.temporary = undefined;
    }
  }
}

module.exports = { Outputs };
