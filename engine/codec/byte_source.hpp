// ByteSource: the encoded input of one decode, a file or bytes in memory,
// read at any offset.
//
// The decoder reads through this one interface both for the codec library
// (as its virtual I/O) and for its own header checks, so a path and a
// buffer behave identically. A file is opened once and read with pread; its
// size is taken when it is opened. Bytes are owned (moved in), so nothing
// the caller does afterwards can change or free them mid-decode.
//
// Threading: `read_at` keeps no cursor and may be called from any one
// thread at a time per source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/codec/codec_error.hpp"

namespace segue::codec {

class ByteSource {
 public:
  // Opens `path` for reading. Fails with Unreadable "{path}: cannot open:
  // {strerror}" (missing, no permission), "{path}: is a directory", or
  // "{path}: is not a regular file" (a device or a pipe: its length is
  // unknown and it cannot be read twice).
  static CodecResult<ByteSource> open_file(const std::string& path);

  // Adopts `bytes`; the source is named "buffer". Never fails.
  static ByteSource from_bytes(std::vector<std::uint8_t> bytes);

  ByteSource(ByteSource&& other) noexcept;
  ByteSource& operator=(ByteSource&& other) noexcept;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  ~ByteSource();

  // The name messages use: the path, or "buffer".
  const std::string& name() const { return name_; }
  std::uint64_t size_bytes() const { return size_bytes_; }

  // Copies up to `out.size()` bytes from `offset`; returns the bytes copied
  // (fewer at the end, 0 past it), or -1 when the system read fails.
  std::int64_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  ByteSource() = default;

  std::string name_;
  int fd_ = -1;                      // a file; -1 for bytes
  std::vector<std::uint8_t> bytes_;  // bytes in memory
  std::uint64_t size_bytes_ = 0;
};

}  // namespace segue::codec
