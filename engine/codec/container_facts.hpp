// Facts about an encoded file that the codec library does not report but
// the decoder needs to tell a sound file from a damaged one. Each reader
// looks at a few bytes of the source and never decodes audio.
//
// Why these exist: the library quietly shortens a WAV whose data chunk
// claims more than the file holds, decodes a cut Ogg stream up to the cut,
// and can only trust an MP3's length when the first frame carries a length
// tag. It also reports AAC/M4A and an unknown WAV codec with the same
// "not recognised" / "malformed" texts as any other file, which would leave
// the user without the one hint that helps.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/codec/byte_source.hpp"

namespace segue::codec {

// The format chunk and data chunk of a RIFF/WAVE file, as declared.
struct RiffFacts {
  std::uint16_t codec_tag = 0;  // the format tag; the sub-format's for WAVE_FORMAT_EXTENSIBLE
  std::uint16_t channels = 0;
  std::uint32_t sample_rate_hz = 0;
  std::optional<std::uint64_t> data_bytes_declared;  // absent without a data chunk
  std::uint64_t data_offset_bytes = 0;               // where the data chunk's payload starts
};

// Nullopt unless the source starts "RIFF....WAVE"; then the first "fmt "
// and "data" chunks found by walking the chunk list (missing ones leave
// their fields at zero / nullopt).
std::optional<RiffFacts> read_riff_facts(const ByteSource& source);

// Whether the WAV codec tag is one the library decodes.
bool library_decodes_wav_codec(std::uint16_t tag);

// A short name for common WAV codec tags ("MPEG Layer III", "G.726 ADPCM",
// ...), empty when unknown.
const char* wav_codec_name(std::uint16_t tag);

// An Ogg file is complete when its last page ends exactly at the end of the
// file and carries the end-of-stream flag.
enum class OggEnding { NotOgg, Complete, Cut };
OggEnding read_ogg_ending(const ByteSource& source);

// Whether the first MPEG audio frame (after any ID3v2 tag) carries a
// Xing/Info or VBRI length tag, the only record of an MP3's exact length.
bool mpeg_has_length_tag(const ByteSource& source);

// AAC audio the library cannot read: an MP4/M4A family file ("ftyp" box
// first) or a raw ADTS stream.
enum class AacKind { None, Mp4, Adts };
AacKind detect_aac(const ByteSource& source);

}  // namespace segue::codec
