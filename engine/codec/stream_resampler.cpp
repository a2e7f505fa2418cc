/*
 * Wraps a libsoxr converter for interleaved 32-bit float at high quality on one thread. create
 * checks its arguments and builds the converter. process feeds each piece, and finish passes the
 * end-of-stream signal; both go through run. run writes into the reused output_ buffer and returns
 * a view of it, so each call invalidates the previous result.
 */
#include "engine/codec/stream_resampler.hpp"

#include <soxr.h>

#include <cmath>

namespace segue::codec {

void StreamResampler::Release::operator()(soxr* handle) const { soxr_delete(handle); }

std::expected<StreamResampler, std::string> StreamResampler::create(std::uint32_t from_hz, std::uint32_t to_hz,
                                                                    std::size_t channels) {
  if (from_hz == 0 || to_hz == 0 || channels == 0) return std::unexpected("resampler: rates and channels must be non-zero");
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t handle = soxr_create(from_hz, to_hz, static_cast<unsigned>(channels), &error, &io, &quality, &runtime);
  if (error != nullptr || handle == nullptr) {
    // If a handle came back together with an error, it is deleted here.
    if (handle != nullptr) soxr_delete(handle);
    return std::unexpected(std::string("resampler: ") + (error != nullptr ? error : "cannot be created"));
  }
  StreamResampler resampler;
  resampler.handle_.reset(handle);
  resampler.channels_ = channels;
  // ratio_ only sizes the output guess in run.
  resampler.ratio_ = static_cast<double>(to_hz) / static_cast<double>(from_hz);
  return resampler;
}

std::expected<std::span<const float>, std::string> StreamResampler::run(const float* input, std::size_t frames) {
  // A first guess at the room this piece needs; it grows when the filter
  // releases more than that.
  std::size_t room = static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio_)) + 1024;
  output_.resize(room * channels_);
  std::size_t produced = 0;
  std::size_t consumed = 0;
  // A null input tells libsoxr the stream has ended; it then releases its
  // tail over as many calls as it takes, until it writes nothing.
  for (;;) {
    // When the buffer is full, it grows by 1024 frames and the loop calls the converter again.
    if (produced == room) {
      room += 1024;
      output_.resize(room * channels_);
    }
    std::size_t used = 0;
    std::size_t written = 0;
    const float* at = input != nullptr ? input + consumed * channels_ : nullptr;
    if (soxr_error_t error = soxr_process(handle_.get(), at, frames - consumed, input != nullptr ? &used : nullptr,
                                          output_.data() + produced * channels_, room - produced, &written)) {
      return std::unexpected(std::string("resampler: ") + error);
    }
    consumed += used;
    produced += written;
    // For finish, frames is 0, so the loop ends at the first call that writes nothing.
    if (consumed == frames && written == 0) break;
    // No progress while room is still free would otherwise loop forever.
    if (used == 0 && written == 0 && produced < room) return std::unexpected("resampler: the converter stopped taking input");
  }
  return std::span<const float>(output_).first(produced * channels_);
}

std::expected<std::span<const float>, std::string> StreamResampler::process(std::span<const float> input) {
  if (input.empty()) return std::span<const float>();
  // A stereo piece of 8192 floats is 4096 frames.
  return run(input.data(), input.size() / channels_);
}

std::expected<std::span<const float>, std::string> StreamResampler::finish() { return run(nullptr, 0); }

}  // namespace segue::codec
