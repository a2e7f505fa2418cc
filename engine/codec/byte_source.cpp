/*
 * Opens a file or adopts a byte vector, then serves reads at any offset from either. open_file
 * uses fstat to check that the descriptor is a regular file before keeping it, and records its
 * size then. from_bytes owns its vector and leaves fd_ at -1. read_at clamps each request to the
 * recorded size, then copies from memory or loops pread, which moves no file position. Moves hand
 * over the descriptor and leave the source at -1 and size 0, so only one object closes it.
 */
#include "engine/codec/byte_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace segue::codec {

CodecResult<ByteSource> ByteSource::open_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved before any other call can overwrite it.
    const int error = errno;
    if (error == EISDIR) return codec_failure(CodecErrorKind::Unreadable, path, "is a directory");
    return codec_failure(CodecErrorKind::Unreadable, path, std::string("cannot open: ") + std::strerror(error));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return codec_failure(CodecErrorKind::Unreadable, path, std::string("cannot read: ") + std::strerror(error));
  }
  // Linux opens a directory read-only without complaint; reading it fails.
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return codec_failure(CodecErrorKind::Unreadable, path, "is a directory");
  }
  // A device or pipe has no fixed size, and read_at relies on size_bytes_ to bound every read.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return codec_failure(CodecErrorKind::Unreadable, path, "is not a regular file");
  }
  ByteSource source;
  source.name_ = path;
  source.fd_ = fd;
  source.size_bytes_ = static_cast<std::uint64_t>(info.st_size);
  return source;
}

ByteSource ByteSource::from_bytes(std::vector<std::uint8_t> bytes) {
  ByteSource source;
  source.name_ = "buffer";
  source.size_bytes_ = bytes.size();
  source.bytes_ = std::move(bytes);
  return source;
}

ByteSource::ByteSource(ByteSource&& other) noexcept
    : name_(std::move(other.name_)),
      fd_(std::exchange(other.fd_, -1)),
      bytes_(std::move(other.bytes_)),
      size_bytes_(std::exchange(other.size_bytes_, 0)) {}

ByteSource& ByteSource::operator=(ByteSource&& other) noexcept {
  if (this != &other) {
    // The descriptor held before the move is closed first, or it would leak.
    if (fd_ >= 0) ::close(fd_);
    name_ = std::move(other.name_);
    fd_ = std::exchange(other.fd_, -1);
    bytes_ = std::move(other.bytes_);
    size_bytes_ = std::exchange(other.size_bytes_, 0);
  }
  return *this;
}

ByteSource::~ByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t ByteSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (offset >= size_bytes_ || out.empty()) return 0;
  // Example: size 100, offset 90 and a 64-byte span copy 10 bytes.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_bytes_ - offset));
  if (fd_ < 0) {
    std::memcpy(out.data(), bytes_.data() + offset, wanted);
    return static_cast<std::int64_t>(wanted);
  }
  std::size_t done = 0;
  while (done < wanted) {
    // pread may return fewer bytes than asked, so the loop keeps reading, and EINTR retries the
    // same range.
    const ssize_t got = ::pread(fd_, out.data() + done, wanted - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;  // the file shrank since it was opened
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

}  // namespace segue::codec
