#include "engine/codec/container_facts.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace segue::codec {
namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Exactly `N` bytes at `offset`, or nothing.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> read_exact(const ByteSource& source, std::uint64_t offset) {
  std::array<std::uint8_t, N> bytes{};
  if (source.read_at(offset, bytes) != static_cast<std::int64_t>(N)) return std::nullopt;
  return bytes;
}

constexpr std::uint16_t kExtensible = 0xFFFE;

}  // namespace

std::optional<RiffFacts> read_riff_facts(const ByteSource& source) {
  auto head = read_exact<12>(source, 0);
  if (!head || std::memcmp(head->data(), "RIFF", 4) != 0 || std::memcmp(head->data() + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  RiffFacts facts;
  bool have_format = false;
  std::uint64_t offset = 12;
  // A chunk list is short; the bound only stops a corrupt file from making
  // this walk the whole disk in eight-byte steps.
  for (int chunk = 0; chunk < 4096 && offset + 8 <= source.size_bytes(); ++chunk) {
    auto header = read_exact<8>(source, offset);
    if (!header) break;
    const std::uint32_t size = le32(header->data() + 4);
    const std::uint64_t payload = offset + 8;
    if (std::memcmp(header->data(), "fmt ", 4) == 0 && !have_format) {
      std::array<std::uint8_t, 40> format{};
      const auto got = source.read_at(payload, std::span(format).first(std::min<std::size_t>(size, format.size())));
      if (got >= 16) {
        have_format = true;
        facts.codec_tag = le16(format.data());
        facts.channels = le16(format.data() + 2);
        facts.sample_rate_hz = le32(format.data() + 4);
        // The sub-format GUID starts with the plain format tag.
        if (facts.codec_tag == kExtensible && got >= 26) facts.codec_tag = le16(format.data() + 24);
      }
    } else if (std::memcmp(header->data(), "data", 4) == 0) {
      facts.data_bytes_declared = size;
      facts.data_offset_bytes = payload;
      break;
    }
    offset = payload + size + (size & 1u);
  }
  return facts;
}

bool library_decodes_wav_codec(std::uint16_t tag) {
  switch (tag) {
    case 0x0001:  // PCM
    case 0x0002:  // Microsoft ADPCM
    case 0x0003:  // IEEE float
    case 0x0006:  // A-law
    case 0x0007:  // mu-law
    case 0x0011:  // IMA ADPCM
    case 0x0031:  // GSM 6.10
    case 0x0040:  // G.721 ADPCM
    case 0x0055:  // MPEG Layer III
      return true;
    default:
      return false;
  }
}

const char* wav_codec_name(std::uint16_t tag) {
  switch (tag) {
    case 0x0045: return "G.726 ADPCM";
    case 0x0050: return "MPEG Layer I/II";
    case 0x0092: return "Dolby AC-3";
    case 0x0160:
    case 0x0161:
    case 0x0162: return "Windows Media Audio";
    case 0x1610:
    case 0x00FF:
    case 0x706D: return "AAC";
    case 0x2000: return "AC-3";
    case 0x2001: return "DTS";
    case 0xF1AC: return "FLAC";
    default: return "";
  }
}

OggEnding read_ogg_ending(const ByteSource& source) {
  auto head = read_exact<4>(source, 0);
  if (!head || std::memcmp(head->data(), "OggS", 4) != 0) return OggEnding::NotOgg;
  // The largest page is 27 + 255 + 255 * 255 bytes; the last page starts
  // within that distance of the end of a complete file.
  constexpr std::uint64_t kMaxPage = 27 + 255 + 255 * 255;
  const std::uint64_t size = source.size_bytes();
  const std::uint64_t start = size > kMaxPage ? size - kMaxPage : 0;
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(size - start));
  if (source.read_at(start, tail) != static_cast<std::int64_t>(tail.size())) return OggEnding::Cut;
  // The last candidate whose page ends exactly at the end of the file is
  // the last page; "OggS" inside packet data cannot also end there except
  // by a coincidence of its made-up lengths.
  for (std::size_t at = tail.size() >= 27 ? tail.size() - 27 + 1 : 0; at-- > 0;) {
    if (std::memcmp(tail.data() + at, "OggS", 4) != 0 || tail[at + 4] != 0) continue;
    const std::size_t segments = tail[at + 26];
    if (at + 27 + segments > tail.size()) continue;
    std::uint64_t length = 27 + segments;
    for (std::size_t s = 0; s < segments; ++s) length += tail[at + 27 + s];
    if (at + length != tail.size()) continue;
    return (tail[at + 5] & 0x04) != 0 ? OggEnding::Complete : OggEnding::Cut;
  }
  return OggEnding::Cut;
}

bool mpeg_has_length_tag(const ByteSource& source) {
  std::uint64_t offset = 0;
  if (auto id3 = read_exact<10>(source, 0); id3 && std::memcmp(id3->data(), "ID3", 3) == 0) {
    const auto& h = *id3;
    const std::uint64_t size = (static_cast<std::uint64_t>(h[6] & 0x7F) << 21) | ((h[7] & 0x7F) << 14) |
                               ((h[8] & 0x7F) << 7) | (h[9] & 0x7F);
    offset = 10 + size + ((h[5] & 0x10) != 0 ? 10 : 0);
  }
  // The first frame follows the tag, sometimes after padding.
  std::array<std::uint8_t, 4096> window{};
  const auto got = source.read_at(offset, window);
  if (got < 4) return false;
  const std::size_t length = static_cast<std::size_t>(got);
  for (std::size_t at = 0; at + 4 <= length; ++at) {
    const std::uint8_t* frame = window.data() + at;
    if (frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0) continue;
    const int version = (frame[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = (frame[1] >> 1) & 3;    // 1: Layer III
    if (version == 1 || layer != 1 || (frame[2] >> 4) == 0xF || ((frame[2] >> 2) & 3) == 3) continue;
    const bool mono = (frame[3] >> 6) == 3;
    const std::size_t side = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const std::size_t crc = (frame[1] & 1) == 0 ? 2 : 0;
    for (std::size_t tag_at : {at + 4 + side, at + 4 + side + crc, at + 4 + 32}) {
      if (tag_at + 4 > length) continue;
      const std::uint8_t* tag = window.data() + tag_at;
      if (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0 || std::memcmp(tag, "VBRI", 4) == 0) {
        return true;
      }
    }
    return false;  // the first frame decides
  }
  return false;
}

AacKind detect_aac(const ByteSource& source) {
  auto head = read_exact<8>(source, 0);
  if (!head) return AacKind::None;
  if (std::memcmp(head->data() + 4, "ftyp", 4) == 0) return AacKind::Mp4;
  // ADTS: a 12-bit sync and layer 0, where MPEG audio has a non-zero layer.
  if ((*head)[0] == 0xFF && ((*head)[1] & 0xF6) == 0xF0) return AacKind::Adts;
  if (std::memcmp(head->data(), "ADIF", 4) == 0) return AacKind::Adts;
  return AacKind::None;
}

}  // namespace segue::codec
