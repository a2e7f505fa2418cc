#include "engine/codec/writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "engine/codec/sample_conditioning.hpp"
#include "engine/codec/sndfile_reader.hpp"

namespace segue::codec {

CodecResult<AudioWriter> AudioWriter::create(const std::string& path, const WriterSettings& settings) {
  using Kind = CodecErrorKind;
  // Opus and Vorbis carry up to 255 channels; other limits are the codec's
  // and come back as the library's text.
  if (settings.channels == 0 || settings.channels > 255) {
    return codec_failure(Kind::InvalidArgument, path, "the writer needs 1 to 255 channels");
  }
  if (settings.sample_rate_hz == 0) return codec_failure(Kind::InvalidArgument, path, "the sample rate must be non-zero");
  auto format = output_format_for(path, settings.sample_format, settings.sample_rate_hz);
  if (!format) return std::unexpected(std::move(format.error()));

  AudioWriter writer;
  writer.path_ = path;
  writer.channels_ = settings.channels;
  writer.file_rate_hz_ = format->file_rate_hz != 0 ? format->file_rate_hz : settings.sample_rate_hz;
  if (writer.file_rate_hz_ != settings.sample_rate_hz) {
    auto resampler = StreamResampler::create(settings.sample_rate_hz, writer.file_rate_hz_, settings.channels);
    if (!resampler) return codec_failure(Kind::WriteFailed, path, resampler.error());
    writer.resampler_.emplace(std::move(*resampler));
  }

  SF_INFO info{};
  info.samplerate = static_cast<int>(writer.file_rate_hz_);
  info.channels = static_cast<int>(settings.channels);
  info.format = format->library_format;
  if (!sf_format_check(&info)) {
    return codec_failure(Kind::InvalidArgument, path,
                         "cannot write " + std::to_string(settings.channels) + " channels at " +
                             std::to_string(writer.file_rate_hz_) + " Hz in this format");
  }
  writer.file_ = sf_open(path.c_str(), SFM_WRITE, &info);
  if (writer.file_ == nullptr) {
    return codec_failure(Kind::WriteFailed, path, std::string("cannot create: ") + sf_strerror(nullptr));
  }
  // Without clipping the library wraps an over-full-scale sample around
  // to the opposite sign, and scales by 2^(bits-1) - 1 instead of the
  // 2^(bits-1) it reads with.
  sf_command(writer.file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // A float WAV's PEAK chunk carries the time it was written, so the same
  // samples written a second apart made different files; players ignore it.
  sf_command(writer.file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  // The library's lossy defaults aim low (about 90 kb/s MP3, 70 kb/s Vorbis
  // on a plain test track); a mix is worth the presets listeners call
  // transparent. Its compression level runs from 0 (best) to 1.
  if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_MPEG_LAYER_III) {
    int mode = SF_BITRATE_MODE_VARIABLE;
    double level = 0.2;  // VBR quality 2, as LAME's -V2
    sf_command(writer.file_, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    sf_command(writer.file_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  } else if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS) {
    double level = 0.4;  // quality 0.6, as oggenc's -q 6
    sf_command(writer.file_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  }
  writer.format_ = {major_format_name(info.format), sub_format_name(info.format)};
  const int sub_format = info.format & SF_FORMAT_SUBMASK;
  if (sub_format == SF_FORMAT_PCM_16) writer.grid_steps_ = 32768.0;
  if (sub_format == SF_FORMAT_PCM_24) writer.grid_steps_ = 8388608.0;
  return writer;
}

AudioWriter::AudioWriter(AudioWriter&& other) noexcept
    : path_(std::move(other.path_)),
      file_(std::exchange(other.file_, nullptr)),
      channels_(other.channels_),
      file_rate_hz_(other.file_rate_hz_),
      frames_written_(other.frames_written_),
      complete_(other.complete_),
      format_(std::move(other.format_)),
      resampler_(std::move(other.resampler_)),
      grid_steps_(other.grid_steps_),
      finite_(std::move(other.finite_)),
      block_(std::move(other.block_)) {}

AudioWriter& AudioWriter::operator=(AudioWriter&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) sf_close(file_);
    path_ = std::move(other.path_);
    file_ = std::exchange(other.file_, nullptr);
    channels_ = other.channels_;
    file_rate_hz_ = other.file_rate_hz_;
    frames_written_ = other.frames_written_;
    complete_ = other.complete_;
    format_ = std::move(other.format_);
    resampler_ = std::move(other.resampler_);
    grid_steps_ = other.grid_steps_;
    finite_ = std::move(other.finite_);
    block_ = std::move(other.block_);
  }
  return *this;
}

AudioWriter::~AudioWriter() {
  if (file_ != nullptr) sf_close(file_);
}

CodecResult<void> AudioWriter::write_file(std::span<const float> interleaved) {
  // The library hands each call's frames to the codec at once, and the
  // Vorbis encoder takes stack space in proportion to them: a minute of
  // stereo in one call overflows a worker thread's stack. Bounded calls
  // keep the stack small whatever the caller passes.
  for (std::size_t at = 0; at < interleaved.size(); at += kWriteBlockFrames * channels_) {
    const std::size_t samples = std::min(kWriteBlockFrames * channels_, interleaved.size() - at);
    const auto frames = static_cast<sf_count_t>(samples / channels_);
    const float* data = interleaved.data() + at;
    if (grid_steps_ != 0) {
      block_.resize(samples);
      round_to_grid(interleaved.subspan(at, samples), grid_steps_, block_);
      data = block_.data();
    }
    const sf_count_t written = sf_writef_float(file_, data, frames);
    frames_written_ += static_cast<std::uint64_t>(std::max<sf_count_t>(written, 0));
    if (written != frames) {
      return codec_failure(CodecErrorKind::WriteFailed, path_,
                           "writing failed after " + std::to_string(frames_written_) + " frames: " + sf_strerror(file_));
    }
  }
  return {};
}

CodecResult<void> AudioWriter::write(std::span<const float> interleaved) {
  if (file_ == nullptr) return codec_failure(CodecErrorKind::InvalidArgument, path_, "the writer is closed");
  if (interleaved.size() % channels_ != 0) {
    return codec_failure(CodecErrorKind::InvalidArgument, path_,
                         std::to_string(interleaved.size()) + " samples are not whole frames of " +
                             std::to_string(channels_) + " channels");
  }
  std::span<const float> samples = interleaved;
  if (!all_finite(samples)) {
    replace_non_finite(samples, finite_);
    samples = finite_;
  }
  if (!resampler_) return write_file(samples);
  auto converted = resampler_->process(samples);
  if (!converted) return codec_failure(CodecErrorKind::WriteFailed, path_, converted.error());
  return write_file(*converted);
}

CodecResult<std::uint64_t> AudioWriter::close() {
  if (file_ == nullptr) return codec_failure(CodecErrorKind::InvalidArgument, path_, "the writer is closed");
  if (resampler_) {
    auto tail = resampler_->finish();
    if (!tail) return codec_failure(CodecErrorKind::WriteFailed, path_, tail.error());
    if (auto written = write_file(*tail); !written) return std::unexpected(std::move(written.error()));
  }
  // Closing is where the codec flushes its last frames and the header gets
  // its length; a failure there is a failed write.
  const int closed = sf_close(std::exchange(file_, nullptr));
  if (closed != 0) {
    return codec_failure(CodecErrorKind::WriteFailed, path_, std::string("closing failed: ") + sf_error_number(closed));
  }
  complete_ = true;
  return frames_written_;
}

void AudioWriter::abort() {
  if (file_ != nullptr) sf_close(std::exchange(file_, nullptr));
  if (!complete_) ::unlink(path_.c_str());
  complete_ = true;  // removed once; a later file of the same name is not ours
}

}  // namespace segue::codec
