// AudioWriter: writes an audio file piece by piece through libsndfile, so a
// long mix is encoded as it is produced and never held whole.
//
// The format follows the path's extension (engine/codec/output_format.hpp).
// Every format reads NaN as silence and ±infinity as ±full scale
// (engine/codec/sample_conditioning.hpp), so no sample can abort an
// encoder. Integer formats clip: samples beyond full scale are written as
// full scale instead of wrapping, and a sample s is stored as
// round(s x 2^(bits-1)), nearest with halves away from zero, the exact
// inverse of how decode_audio reads it, so 16- and 24-bit material
// survives a round trip bit for bit. A rate the codec cannot hold
// (Opus outside 8/12/16/24/48 kHz, MP3 outside its nine rates) is converted
// to 48 kHz on the way, with the filter state carried across pieces;
// `file_rate_hz` says what the file holds. MP3 is written as VBR quality 2
// (LAME's -V2), Vorbis at quality 6, Opus at the library's default (about
// 120 kb/s for stereo).
//
// Lifecycle: create -> write* -> close (the file is complete) or abort (the
// file is removed). A writer destroyed while open is closed, keeping what
// was written. After close or abort, write and close fail with
// InvalidArgument "{path}: the writer is closed"; abort never fails and
// removes the file unless a close completed it, so a caller may abort
// after any failure, a failed close included. A failed write leaves the
// writer open: the caller decides between abort and close.
//
// Errors (CodecError, messages start "{path}: "): those of
// output_format_for; InvalidArgument "the writer needs 1 to 255 channels",
// "the sample rate must be non-zero"; WriteFailed "cannot create: {library
// text}", "writing failed after {} frames: {library text}", "resampler:
// {}". Threading: one thread at a time per writer; writers are independent.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/codec/codec_error.hpp"
#include "engine/codec/decode.hpp"
#include "engine/codec/output_format.hpp"
#include "engine/codec/stream_resampler.hpp"

namespace segue::codec {

struct WriterSettings {
  std::uint32_t sample_rate_hz = 0;  // of the samples given to `write`
  std::size_t channels = 0;
  SampleFormat sample_format = SampleFormat::Pcm16;
};

class AudioWriter {
 public:
  // The most frames handed to the library in one call; `write` takes any
  // number and splits them.
  static constexpr std::size_t kWriteBlockFrames = 8192;

  static CodecResult<AudioWriter> create(const std::string& path, const WriterSettings& settings);

  AudioWriter(AudioWriter&& other) noexcept;
  AudioWriter& operator=(AudioWriter&& other) noexcept;
  ~AudioWriter();

  // Appends whole interleaved frames (a multiple of the channel count;
  // extra samples of a partial frame are an InvalidArgument error).
  CodecResult<void> write(std::span<const float> interleaved);
  // Flushes the codec and closes the file. Returns the frames the file
  // holds, at `file_rate_hz`.
  CodecResult<std::uint64_t> close();
  // Closes and removes the file unless `close` succeeded. Never fails; a
  // file already gone is fine.
  void abort();

  const std::string& path() const { return path_; }
  std::uint32_t file_rate_hz() const { return file_rate_hz_; }
  const AudioFormatName& format() const { return format_; }
  bool is_open() const { return file_ != nullptr; }

 private:
  AudioWriter() = default;
  CodecResult<void> write_file(std::span<const float> interleaved);

  std::string path_;
  SNDFILE* file_ = nullptr;
  std::size_t channels_ = 0;
  std::uint32_t file_rate_hz_ = 0;
  std::uint64_t frames_written_ = 0;
  bool complete_ = false;  // close succeeded, or abort already removed the file
  AudioFormatName format_;
  std::optional<StreamResampler> resampler_;
  // 2^(bits-1) for an integer format, 0 for float and lossy ones.
  double grid_steps_ = 0;
  std::vector<float> finite_;  // the caller's samples with non-finite ones replaced
  std::vector<float> block_;   // one library call's samples, on the integer grid
};

}  // namespace segue::codec
