/*
 * Opens libsndfile over a ByteSource through virtual I/O callbacks that share one Cursor, holding
 * the source pointer and a read position that seek, read and tell move or report. The reader owns
 * the library's SF_INFO and handle, and its destructor closes the handle. The format-name helpers
 * query the library's format table without an open file.
 */
#include "engine/codec/sndfile_reader.hpp"

#include <span>

namespace segue::codec {
std::unique_ptr<SndfileReader> SndfileReader::open(const ByteSource& source, std::string& error, int& error_code) {
  std::unique_ptr<SndfileReader> reader(new SndfileReader());
  reader->cursor_.source = &source;

  // The library asks through these for every byte it reads; `user_data` is
  // the reader's cursor. Seeking past the end is allowed, as with a file.
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* user_data) -> sf_count_t {
    return static_cast<sf_count_t>(static_cast<Cursor*>(user_data)->source->size_bytes());
  };
  // Example with a 1000-byte source: seeking -10 from SEEK_END lands at 990; any target below 0
  // returns -1 and leaves the position unchanged.
  io.seek = [](sf_count_t offset, int whence, void* user_data) -> sf_count_t {
    auto* cursor = static_cast<Cursor*>(user_data);
    const sf_count_t size = static_cast<sf_count_t>(cursor->source->size_bytes());
    sf_count_t target = offset;
    if (whence == SEEK_CUR) target = cursor->position + offset;
    if (whence == SEEK_END) target = size + offset;
    if (target < 0) return -1;
    cursor->position = target;
    return target;
  };
  io.read = [](void* data, sf_count_t count, void* user_data) -> sf_count_t {
    auto* cursor = static_cast<Cursor*>(user_data);
    if (count <= 0) return 0;
    const auto got = cursor->source->read_at(static_cast<std::uint64_t>(cursor->position),
                                             std::span(static_cast<std::uint8_t*>(data), static_cast<std::size_t>(count)));
    // A non-positive result from read_at returns 0 and leaves the position where it was.
    if (got <= 0) return 0;
    cursor->position += got;
    return got;
  };
  // The reader is opened in SFM_READ mode, so any write is answered with 0.
  io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.tell = [](void* user_data) -> sf_count_t { return static_cast<Cursor*>(user_data)->position; };

  reader->handle_ = sf_open_virtual(&io, SFM_READ, &reader->info_, &reader->cursor_);
  if (reader->handle_ == nullptr) {
    // With no handle to ask, sf_error(nullptr) reports the failed open.
    error_code = sf_error(nullptr);
    error = sf_strerror(nullptr);
    return nullptr;
  }
  return reader;
}

SndfileReader::~SndfileReader() {
  // A failed open discards the reader with a null handle, which must not be closed.
  if (handle_ != nullptr) sf_close(handle_);
}

namespace {

std::string format_name(int format) {
  SF_FORMAT_INFO info{};
  info.format = format;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return {};
  return info.name;
}

}  // namespace

std::string major_format_name(int format) { return format_name(format & SF_FORMAT_TYPEMASK); }
std::string sub_format_name(int format) { return format_name(format & SF_FORMAT_SUBMASK); }

}  // namespace segue::codec
