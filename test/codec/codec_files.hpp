// Files the codec tests make: a scratch folder per test, WAV headers built
// byte by byte (to state exactly what a header claims), and a writer round
// trip into any format.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/codec/decode.hpp"
#include "engine/codec/writer.hpp"

namespace segue::codec::testing {

// A folder of its own for each test, removed afterwards.
class ScratchDir {
 public:
  // The folder name joins the process id with the suite and test names, so each test in each
  // process gets its own folder. Anything left there from an earlier run is removed first, so the
  // test starts with an empty folder.
  ScratchDir() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("segue-codec-" + std::to_string(::getpid()) + "-" + test->test_suite_name() + "-" + test->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  // Removes the folder and everything in it when the test ends.
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  // Only joins the name onto the folder path; it creates no file.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Low byte first: 0x1234 is written as 0x34, then 0x12.
inline void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(v & 0xFF);
  out.push_back(v >> 8);
}
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xFF);
}
// Copies exactly four characters and no terminator, so every text passed in must be a four-letter
// chunk tag.
inline void put_text(std::vector<std::uint8_t>& out, const char* text) { out.insert(out.end(), text, text + 4); }

// The defaults describe tag 1 with two channels of 16 bits at 8000 Hz.
struct WavHeader {
  std::uint16_t tag = 1;          // 0xFFFE: extensible, with `sub_tag` in the GUID
  std::uint16_t sub_tag = 1;
  std::uint16_t channels = 2;
  std::uint32_t rate_hz = 8000;
  std::uint16_t bits = 16;
};

// A RIFF/WAVE file with `payload` as its data chunk, whose header declares
// `data_bytes_declared` (by default the payload's size).
inline std::vector<std::uint8_t> wav_bytes(const WavHeader& h, const std::vector<std::uint8_t>& payload,
                                           std::optional<std::uint32_t> data_bytes_declared = std::nullopt) {
  std::vector<std::uint8_t> fmt;
  // Bytes per frame. With two channels of 16 bits this is 4, so the byte rate written below is
  // 8000 x 4 = 32000.
  const std::uint16_t block = static_cast<std::uint16_t>(h.channels * h.bits / 8);
  put16(fmt, h.tag);
  put16(fmt, h.channels);
  put32(fmt, h.rate_hz);
  put32(fmt, h.rate_hz * block);
  put16(fmt, block);
  put16(fmt, h.bits);
  // The extension adds 24 bytes, which grows fmt from 16 to 40 bytes. The 22 written first counts
  // the bytes after it: 2 for the valid bits, 4 for the mask, 2 for the sub tag and 14 for the
  // rest of the GUID.
  if (h.tag == 0xFFFE) {
    put16(fmt, 22);
    put16(fmt, h.bits);                            // valid bits
    put32(fmt, h.channels == 2 ? 0x3u : 0x4u);     // channel mask
    put16(fmt, h.sub_tag);                         // the GUID's first two bytes
    const std::uint8_t rest[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), std::begin(rest), std::end(rest));
  }
  std::vector<std::uint8_t> out;
  put_text(out, "RIFF");
  // Counts everything after this size field: "WAVE" (4), the fmt header (8) and its body, and the
  // data header (8) and payload. A plain fmt of 16 bytes with a 400-byte payload gives 4 + 8 + 16
  // + 8 + 400 = 436.
  put32(out, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + payload.size()));
  put_text(out, "WAVE");
  put_text(out, "fmt ");
  put32(out, static_cast<std::uint32_t>(fmt.size()));
  out.insert(out.end(), fmt.begin(), fmt.end());
  put_text(out, "data");
  // This can differ from the bytes actually appended, so a test can make a header claim more or
  // less data than the file holds.
  put32(out, data_bytes_declared.value_or(static_cast<std::uint32_t>(payload.size())));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

inline std::vector<std::uint8_t> float_payload(const std::vector<float>& interleaved) {
  std::vector<std::uint8_t> out(interleaved.size() * 4);
  // Raw floats in the machine's byte order, four bytes each.
  std::memcpy(out.data(), interleaved.data(), out.size());
  return out;
}

inline void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // The stream is a temporary, so the file is flushed and closed when this statement ends.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads every byte as stored; binary mode leaves line ends unchanged.
  return {std::istreambuf_iterator<char>(in), {}};
}

// Two channels of distinct tones at `rate_hz`, quantised to `bits` (0: as
// float), interleaved.
inline std::vector<float> stereo_tones(std::size_t frames, std::uint32_t rate_hz, int bits) {
  std::vector<float> out(frames * 2);
  // scale is 2^(bits-1), which is 32768 for 16 bits. Each sample is then rounded to the nearest
  // multiple of 1/scale, which for 16 bits means steps of 1/32768.
  const double scale = bits > 0 ? std::ldexp(1.0, bits - 1) : 0.0;
  for (std::size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate_hz;
    // 440 Hz at amplitude 0.5 on the left and 660 Hz at 0.3 with a 0.5 rad phase shift on the
    // right, so the two channels differ and a swap shows.
    double left = 0.5 * std::sin(2 * M_PI * 440.0 * t);
    double right = 0.3 * std::sin(2 * M_PI * 660.0 * t + 0.5);
    if (bits > 0) {
      left = std::round(left * scale) / scale;
      right = std::round(right * scale) / scale;
    }
    out[2 * f] = static_cast<float>(left);
    out[2 * f + 1] = static_cast<float>(right);
  }
  return out;
}

// Writes `interleaved` (stereo) to `path` in pieces of `piece_frames`.
inline std::uint64_t write_file(const std::string& path, const std::vector<float>& interleaved, std::uint32_t rate_hz,
                                SampleFormat sample_format = SampleFormat::Pcm16, std::size_t piece_frames = 1000) {
  auto writer = AudioWriter::create(path, {rate_hz, 2, sample_format});
  // EXPECT records the failure without ending the test, and the function then returns 0 frames.
  EXPECT_TRUE(writer.has_value()) << (writer ? "" : writer.error().message);
  if (!writer) return 0;
  // Steps in floats, two per frame. For example, 2500 frames in pieces of 1000 are written as
  // 2000, 2000 and 1000 floats.
  for (std::size_t at = 0; at < interleaved.size(); at += piece_frames * 2) {
    const std::size_t n = std::min(piece_frames * 2, interleaved.size() - at);
    auto written = writer->write(std::span<const float>(interleaved).subspan(at, n));
    EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().message);
  }
  auto frames = writer->close();
  EXPECT_TRUE(frames.has_value()) << (frames ? "" : frames.error().message);
  // The frame count the writer reports on close, or 0 if closing failed.
  return frames.value_or(0);
}

inline CodecResult<DecodedAudio> decode_path(const std::string& path, const DecodeLimits& limits = {}) {
  auto source = ByteSource::open_file(path);
  // If the file cannot be opened, the open error is returned and nothing is decoded.
  if (!source) return std::unexpected(std::move(source.error()));
  return decode_audio(std::move(*source), limits);
}

}  // namespace segue::codec::testing
