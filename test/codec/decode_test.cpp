// decode_audio on files the writer makes and on headers built byte by byte.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "engine/codec/container_facts.hpp"
#include "test/codec/codec_files.hpp"

namespace segue::codec {
namespace {

using testing::ScratchDir;

// The largest difference between the decoded stereo channels and the
// interleaved original, over `frames` frames from `offset` on.
float max_error(const DecodedAudio& decoded, const std::vector<float>& interleaved, std::size_t offset,
                std::size_t frames) {
  // Returns 0 only when every compared sample matches exactly. The inner loop assumes two
  // channels, so interleaved sample 2*f+c pairs with decoded channels[c][f]. Nothing checks
  // bounds: offset + frames must fit within both the decoded channels and the original.
  float worst = 0.0f;
  for (std::size_t f = offset; f < offset + frames; ++f) {
    for (std::size_t c = 0; c < 2; ++c) worst = std::max(worst, std::fabs(decoded.channels[c][f] - interleaved[2 * f + c]));
  }
  return worst;
}

// For each lossless format the tones are generated already quantised to the stored bit depth (0
// for float), so writing loses nothing. Decoding must then return them bit for bit, and the
// reported container and codec names must match the format written.
TEST(DecodeLossless, ReadsBackExactlyWhatTheWriterStored) {
  ScratchDir dir;
  struct Case {
    const char* name;
    SampleFormat sample_format;
    int bits;  // the quantisation the stored samples already have
    const char* container;
    const char* codec;
  };
  const Case cases[] = {
      {"a.wav", SampleFormat::Pcm16, 16, "WAV (Microsoft)", "Signed 16 bit PCM"},
      {"b.wav", SampleFormat::Pcm24, 24, "WAV (Microsoft)", "Signed 24 bit PCM"},
      {"c.wav", SampleFormat::Float32, 0, "WAV (Microsoft)", "32 bit float"},
      {"d.flac", SampleFormat::Pcm16, 16, "FLAC (Free Lossless Audio Codec)", "Signed 16 bit PCM"},
      {"e.FLAC", SampleFormat::Pcm24, 24, "FLAC (Free Lossless Audio Codec)", "Signed 24 bit PCM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 9001 frames at 22050 Hz, interleaved stereo, so original holds 18002 samples.
    const auto original = testing::stereo_tones(9001, 22050, c.bits);
    // write_file returns the number of frames it wrote, which must be all 9001.
    EXPECT_EQ(testing::write_file(dir.file(c.name), original, 22050, c.sample_format), 9001u);
    auto decoded = testing::decode_path(dir.file(c.name));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded->frames, 9001u);
    EXPECT_EQ(decoded->sample_rate_hz, 22050u);
    ASSERT_EQ(decoded->channels.size(), 2u);
    EXPECT_EQ(decoded->channels[1].size(), 9001u);
    // Exact equality, not a tolerance: the samples were quantised before writing, so any
    // difference is a decoding error.
    EXPECT_EQ(max_error(*decoded, original, 0, 9001), 0.0f);
    EXPECT_EQ(decoded->format.container, c.container);
    EXPECT_EQ(decoded->format.codec, c.codec);
  }
}

// The expected values are those of 16-bit samples. Out-of-range input must saturate at the integer
// limits rather than wrap to the opposite sign.
TEST(DecodeLossless, IntegerFormatsClipInsteadOfWrapping) {
  ScratchDir dir;
  // Interleaved stereo, two frames: (1.5, -1.5) and (1.0, -1.0). Left reaches the largest positive
  // code both times, 32767, which decodes as 32767/32768 even for an input of exactly 1.0. Right
  // reaches -32768 both times, which decodes as exactly -1.
  const std::vector<float> loud = {1.5f, -1.5f, 1.0f, -1.0f};
  testing::write_file(dir.file("loud.wav"), loud, 8000);
  auto decoded = testing::decode_path(dir.file("loud.wav"));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_FLOAT_EQ(decoded->channels[0][0], 32767.0f / 32768.0f);
  EXPECT_FLOAT_EQ(decoded->channels[1][0], -1.0f);
  EXPECT_FLOAT_EQ(decoded->channels[0][1], 32767.0f / 32768.0f);
  EXPECT_FLOAT_EQ(decoded->channels[1][1], -1.0f);
}

// What the float-extensible header (as ffmpeg writes for pcm_f32le) holds
// must come back as the same floats, never reinterpreted as integers.
TEST(DecodeWav, ExtensibleFloatReadsExactly) {
  ScratchDir dir;
  const std::vector<float> samples = {0.018f, -0.018f, 0.5f, -0.25f, 1.0e-6f, -1.0f, 0.999f, 0.0f};
  // Tag 0xFFFE with sub_tag 3 and 32 bits, the float variant of the extensible header, as the
  // expected container and codec names confirm.
  testing::WavHeader header{.tag = 0xFFFE, .sub_tag = 3, .channels = 2, .rate_hz = 44100, .bits = 32};
  testing::write_bytes(dir.file("ext.wav"), testing::wav_bytes(header, testing::float_payload(samples)));
  auto decoded = testing::decode_path(dir.file("ext.wav"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
  // Eight samples over two channels make four frames.
  EXPECT_EQ(decoded->frames, 4u);
  EXPECT_EQ(decoded->format.container, "WAVEX (Microsoft)");
  EXPECT_EQ(decoded->format.codec, "32 bit float");
  for (std::size_t f = 0; f < 4; ++f) {
    // Exact comparison: values such as 1.0e-6 and -1.0 must pass through with no conversion at
    // all.
    EXPECT_EQ(decoded->channels[0][f], samples[2 * f]);
    EXPECT_EQ(decoded->channels[1][f], samples[2 * f + 1]);
  }
}

// Under the extensible header with integer sub_tag 1, 16-bit samples scale by 32768: 16384 becomes
// 0.5 and -32768 becomes -1.0. The header is decoded from memory, with no file written.
TEST(DecodeWav, ExtensibleIntegerScalesByItsBitDepth) {
  ScratchDir dir;
  std::vector<std::uint8_t> payload;
  // The cast keeps each int16 value's two's-complement bit pattern for put16.
  for (std::int16_t v : {std::int16_t(16384), std::int16_t(-32768)}) testing::put16(payload, static_cast<std::uint16_t>(v));
  testing::WavHeader header{.tag = 0xFFFE, .sub_tag = 1, .channels = 1, .rate_hz = 8000, .bits = 16};
  auto decoded = decode_audio(ByteSource::from_bytes(testing::wav_bytes(header, payload)));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
  EXPECT_EQ(decoded->channels[0], (std::vector<float>{0.5f, -1.0f}));
}

// Lossy codecs change the samples, but the frame count and sample rate must come back exactly. The
// content may differ by at most the per-codec tolerance.
TEST(DecodeLossy, WriterRoundTripKeepsLengthAndContent) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::uint32_t rate_hz;
    std::uint32_t file_rate_hz;
    const char* codec;
    float tolerance;  // the largest sample error the codec may add
  };
  const Case cases[] = {
      {"a.ogg", 44100, 44100, "Vorbis", 0.05f},
      {"b.opus", 48000, 48000, "Opus", 0.05f},
      {"c.mp3", 44100, 44100, "MPEG Layer III", 0.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // frames equals the rate, so each case writes exactly one second.
    const std::size_t frames = c.rate_hz;  // one second
    const auto original = testing::stereo_tones(frames, c.rate_hz, 0);
    testing::write_file(dir.file(c.name), original, c.rate_hz, SampleFormat::Pcm16, 4000);
    auto decoded = testing::decode_path(dir.file(c.name));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded->sample_rate_hz, c.file_rate_hz);
    // An exact frame count means the decoder drops the codec's leading delay and trailing padding.
    EXPECT_EQ(decoded->frames, frames);
    EXPECT_EQ(decoded->format.codec, c.codec);
    // Aligned to the sample: the codec's delay is removed on reading.
    EXPECT_LT(max_error(*decoded, original, 2000, frames - 4000), c.tolerance);
  }
}

// Opus cannot store 44100 Hz, so the writer reports 48000 Hz and converts the rate on the way in.
// The 44100 frames written come back as 48000, one second either way.
TEST(DecodeLossy, OpusAtARateItCannotHoldIsWrittenAt48kHz) {
  ScratchDir dir;
  const auto original = testing::stereo_tones(44100, 44100, 0);
  auto writer = AudioWriter::create(dir.file("x.opus"), {44100, 2, SampleFormat::Pcm16});
  ASSERT_TRUE(writer.has_value());
  EXPECT_EQ(writer->file_rate_hz(), 48000u);
  // Pieces of 997 frames are written, 2 × 997 interleaved samples each. min clamps the last piece:
  // 44100 = 44 × 997 + 232, so the 45th write carries 232 frames.
  for (std::size_t at = 0; at < original.size(); at += 2 * 997) {
    ASSERT_TRUE(writer->write(std::span<const float>(original).subspan(at, std::min<std::size_t>(2 * 997, original.size() - at))));
  }
  auto frames = writer->close();
  ASSERT_TRUE(frames.has_value()) << frames.error().message;
  // close returns the frame count at the file's rate.
  EXPECT_EQ(*frames, 48000u);
  auto decoded = testing::decode_path(dir.file("x.opus"));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->frames, 48000u);
  // The 440 Hz tone still sits where it was: compare against the tone
  // computed at the new rate.
  const auto expected = testing::stereo_tones(48000, 48000, 0);
  // Compares 40000 frames from frame 4000 on, ending at 44000, clear of both ends of the 48000
  // decoded frames.
  EXPECT_LT(max_error(*decoded, expected, 4000, 40000), 0.05f);
}

// Each case writes its bytes under its name, and decoding must fail with the given kind and
// message. pcm is 400 zero bytes of sample data; WavHeader fields not named keep their defaults.
TEST(DecodeErrors, EachFaultIsNamedWithItsFile) {
  ScratchDir dir;
  const std::vector<std::uint8_t> pcm(400, 0);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    CodecErrorKind kind;
    std::string message;
  };
  // Twelve leading bytes, zero-padded to 64.
  std::vector<std::uint8_t> m4a = {0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' '};
  m4a.resize(64, 0);
  std::vector<std::uint8_t> adts = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC};
  adts.resize(64, 0);
  const std::string text = "hello, this is not audio at all\n";
  // In lying.wav the header declares a 4000-byte data chunk while only the 400 pcm bytes follow,
  // which is the Truncated case. empty.wav has no bytes at all.
  const Case cases[] = {
      {"empty.wav", {}, CodecErrorKind::NotAudio, "empty.wav: is empty"},
      {"text.wav", {text.begin(), text.end()}, CodecErrorKind::NotAudio,
       "text.wav: not an audio file (Format not recognised.)"},
      {"zero-channels.wav", testing::wav_bytes({.channels = 0}, pcm), CodecErrorKind::InvalidHeader,
       "zero-channels.wav: declares zero channels"},
      {"zero-rate.wav", testing::wav_bytes({.rate_hz = 0}, pcm), CodecErrorKind::InvalidHeader,
       "zero-rate.wav: declares a sample rate of 0 Hz"},
      {"g726.wav", testing::wav_bytes({.tag = 0x0045, .bits = 4}, pcm), CodecErrorKind::UnsupportedCodec,
       "g726.wav: WAV codec 0x0045 (G.726 ADPCM) is not supported"},
      {"lying.wav", testing::wav_bytes({}, pcm, 4000), CodecErrorKind::Truncated,
       "lying.wav: truncated: its data chunk declares 4000 bytes but the file holds 400"},
      {"song.m4a", m4a, CodecErrorKind::UnsupportedFormat,
       "song.m4a: AAC audio in an MP4/M4A container is not supported; convert it first, e.g. `ffmpeg -i in.m4a "
       "out.flac`"},
      {"song.aac", adts, CodecErrorKind::UnsupportedFormat,
       "song.aac: raw AAC (ADTS) audio is not supported; convert it first, e.g. `ffmpeg -i in.aac out.flac`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_bytes(dir.file(c.name), c.bytes);
    auto decoded = testing::decode_path(dir.file(c.name));
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().kind, c.kind);
    // dir.file(c.message) prefixes the message with the scratch directory. Each expected message
    // starts with the file name, so the result begins with the file's full path.
    EXPECT_EQ(decoded.error().message, dir.file(c.message));
  }
  // From memory the same faults name the buffer.
  auto from_memory = decode_audio(ByteSource::from_bytes(testing::wav_bytes({.channels = 0}, pcm)));
  // A source made from bytes has no path, so its faults are prefixed with "buffer" instead.
  ASSERT_FALSE(from_memory.has_value());
  EXPECT_EQ(from_memory.error().message, "buffer: declares zero channels");
}

TEST(DecodeErrors, UnreadablePathsSayWhy) {
  ScratchDir dir;
  // open_file fails before any decoding, with kind Unreadable and the system's error text.
  auto missing = ByteSource::open_file(dir.file("missing.flac"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, CodecErrorKind::Unreadable);
  EXPECT_EQ(missing.error().message, dir.file("missing.flac") + ": cannot open: No such file or directory");
  // dir.file("") names the scratch directory itself, so opening it reports a directory rather than
  // a file.
  auto folder = ByteSource::open_file(dir.file(""));
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message, dir.file("") + ": is a directory");
}

// A file cut short in each format: never a silently shorter decode.
TEST(DecodeErrors, TruncatedFilesOfEveryFormatSayTruncated) {
  ScratchDir dir;
  const auto original = testing::stereo_tones(44100, 44100, 16);
  for (const char* name : {"a.wav", "b.flac", "c.ogg", "d.opus", "e.mp3"}) {
    SCOPED_TRACE(name);
    // The Opus file is written at 48000 Hz, the rate the writer uses for Opus anyway.
    const std::uint32_t rate = std::string(name).ends_with(".opus") ? 48000 : 44100;
    testing::write_file(dir.file(name), original, rate);
    auto bytes = testing::read_bytes(dir.file(name));
    // A successful decode of the whole file shows that the later failure comes from the cut.
    ASSERT_TRUE(testing::decode_path(dir.file(name)).has_value());
    // Keeps the first 60 %: a 1000-byte file would keep 600 bytes.
    bytes.resize(bytes.size() * 6 / 10);
    auto decoded = decode_audio(ByteSource::from_bytes(bytes));
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().kind, CodecErrorKind::Truncated) << decoded.error().message;
    EXPECT_TRUE(decoded.error().message.starts_with("buffer: truncated: ")) << decoded.error().message;
  }
}

// 8000 stereo frames as 32-bit float need 8000 × 2 × 4 = 64000 bytes, which is 8000 * 8. A limit
// one byte smaller fails with TooLong; a limit exactly equal succeeds. The GiB figures print to
// one decimal, so both show 0.0.
TEST(DecodeErrors, TooLongNamesTheLengthBeforeAllocating) {
  ScratchDir dir;
  testing::write_file(dir.file("long.wav"), testing::stereo_tones(8000, 8000, 16), 8000);
  // The second argument sets the decode limit on the decoded sample size in bytes.
  auto decoded = testing::decode_path(dir.file("long.wav"), {.max_sample_bytes = 8000 * 8 - 1});
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().kind, CodecErrorKind::TooLong);
  EXPECT_EQ(decoded.error().message,
            dir.file("long.wav") +
                ": is too long to decode: 8000 frames of 2 channels (0:00:01 at 8000 Hz, 0.0 GiB as 32-bit float) "
                "exceed the 0.0 GiB limit");
  EXPECT_TRUE(testing::decode_path(dir.file("long.wav"), {.max_sample_bytes = 8000 * 8}).has_value());
}

// read_ogg_ending reports Complete only for a whole file. Removing either the last page or the
// file's final byte gives Cut, and non-Ogg bytes give NotOgg.
TEST(ContainerFacts, OggEndingNeedsACompleteLastPageWithEndOfStream) {
  ScratchDir dir;
  testing::write_file(dir.file("a.ogg"), testing::stereo_tones(22050, 22050, 0), 22050);
  const auto bytes = testing::read_bytes(dir.file("a.ogg"));
  EXPECT_EQ(read_ogg_ending(ByteSource::from_bytes(bytes)), OggEnding::Complete);
  // Cut exactly at the start of the last page: every page is whole, but
  // the end-of-stream flag is gone.
  std::size_t last = bytes.size() - 4;
  while (std::memcmp(bytes.data() + last, "OggS", 4) != 0) --last;
  // Keeps every byte before the last page's capture pattern.
  EXPECT_EQ(read_ogg_ending(ByteSource::from_bytes({bytes.begin(), bytes.begin() + last})), OggEnding::Cut);
  // Dropping the final byte leaves the last page incomplete.
  EXPECT_EQ(read_ogg_ending(ByteSource::from_bytes({bytes.begin(), bytes.end() - 1})), OggEnding::Cut);
  // A WAV header with an empty payload is not Ogg at all.
  EXPECT_EQ(read_ogg_ending(ByteSource::from_bytes(testing::wav_bytes({}, {}))), OggEnding::NotOgg);
}

}  // namespace
}  // namespace segue::codec
