// OpenedAudio: an encoded file opened for decoding, with every check that
// needs no decoding already passed; probe_audio reports what it holds.
//
// Opening reads the container's header (and, for Ogg, its last page; for
// MP3, its first frame) and fails, as decode_audio documents, with
// NotAudio, UnsupportedFormat, UnsupportedCodec, InvalidHeader or the
// container-level Truncated errors ("its data chunk declares ...", "the
// Ogg stream ends without its last page"). A file cut inside its coded data
// (FLAC, MP3) only shows when it is decoded.
//
// Threading: one thread at a time per opened file; files are independent.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/codec/byte_source.hpp"
#include "engine/codec/codec_error.hpp"

namespace segue::codec {

class SndfileReader;

// Container and codec as the codec library names them.
struct AudioFormatName {
  std::string container;  // "WAV (Microsoft)", "WAVEX (Microsoft)", "FLAC (Free Lossless Audio Codec)", ...
  std::string codec;      // "Signed 16 bit PCM", "32 bit float", "Vorbis", "Opus", "MPEG Layer III", ...
};

struct AudioInfo {
  std::size_t channels = 0;
  std::uint32_t sample_rate_hz = 0;
  // The frame count the file records, when it records one reliably; a
  // decode that ends earlier is Truncated.
  std::optional<std::uint64_t> frames_declared;
  // The library's count: the declared one, or its estimate (an MP3 without
  // a length tag); nullopt when it cannot tell without decoding.
  std::optional<std::uint64_t> frames_estimated;
  AudioFormatName format;
};

class OpenedAudio {
 public:
  static CodecResult<OpenedAudio> open(ByteSource source);

  OpenedAudio(OpenedAudio&&) noexcept;
  OpenedAudio& operator=(OpenedAudio&&) noexcept;
  ~OpenedAudio();

  const AudioInfo& info() const { return info_; }
  const std::string& name() const { return source_->name(); }
  SNDFILE* handle() const;

 private:
  OpenedAudio() = default;

  std::unique_ptr<ByteSource> source_;  // its address stays put for the reader
  std::unique_ptr<SndfileReader> reader_;
  AudioInfo info_;
};

// What `source` holds, without decoding its audio.
CodecResult<AudioInfo> probe_audio(ByteSource source);

}  // namespace segue::codec
