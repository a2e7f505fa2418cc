// StreamResampler: sample-rate conversion of an interleaved stream that
// arrives in pieces (libsoxr, high quality), for a writer whose codec cannot
// hold the caller's rate.
//
// Unlike the engine's whole-region `resample`, it keeps its filter state
// between pieces, so a stream cut into any pieces converts exactly as if it
// came in one. The filter delay is removed: output frame 0 is the instant of
// input frame 0. `finish` flushes the filter's tail; afterwards the
// converter takes no more input.
//
// Errors: "resampler: {libsoxr's text}". One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct soxr;

namespace segue::codec {

class StreamResampler {
 public:
  static std::expected<StreamResampler, std::string> create(std::uint32_t from_hz, std::uint32_t to_hz,
                                                           std::size_t channels);

  // Converts `input` (whole frames) and returns the frames ready so far,
  // interleaved. The returned span stays valid until the next call.
  std::expected<std::span<const float>, std::string> process(std::span<const float> input);
  // The frames still held in the filter.
  std::expected<std::span<const float>, std::string> finish();

 private:
  struct Release {
    void operator()(soxr* handle) const;
  };
  StreamResampler() = default;
  std::expected<std::span<const float>, std::string> run(const float* input, std::size_t frames);

  std::unique_ptr<soxr, Release> handle_;
  std::size_t channels_ = 0;
  double ratio_ = 1.0;
  std::vector<float> output_;
};

}  // namespace segue::codec
