// An open libsndfile reader over a ByteSource (the library's virtual I/O),
// so files and buffers take one path through the library.
//
// The reader borrows the source: it must outlive the reader. One thread at a
// time per reader; readers of different sources may run concurrently (the
// library keeps no shared state for reading).
#pragma once

#include <sndfile.h>

#include <memory>
#include <string>

#include "engine/codec/byte_source.hpp"

namespace segue::codec {

class SndfileReader {
 public:
  // Opens `source` for reading. On failure returns null and fills `error`
  // with the library's text for it and `error_code` with sf_error's value
  // (SF_ERR_UNRECOGNISED_FORMAT, SF_ERR_SYSTEM, or a more specific one).
  static std::unique_ptr<SndfileReader> open(const ByteSource& source, std::string& error, int& error_code);

  ~SndfileReader();
  SndfileReader(const SndfileReader&) = delete;
  SndfileReader& operator=(const SndfileReader&) = delete;

  SNDFILE* handle() const { return handle_; }
  const SF_INFO& info() const { return info_; }

 private:
  struct Cursor {
    const ByteSource* source = nullptr;
    sf_count_t position = 0;
  };
  SndfileReader() = default;

  Cursor cursor_;
  SF_INFO info_{};
  SNDFILE* handle_ = nullptr;
};

// The library's own names for the major and sub format of `format`
// ("WAV (Microsoft)", "Signed 16 bit PCM", "OGG (OGG Container format)",
// "Opus", ...); empty when it has none.
std::string major_format_name(int format);
std::string sub_format_name(int format);

}  // namespace segue::codec
