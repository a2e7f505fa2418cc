/*
 * Opens a ByteSource through SndfileReader and rejects what cannot be decoded before any audio is
 * read. open takes ownership of the source and asks the library to open it. If the library
 * refuses, open hands the bytes to open_failure for a more specific error. After a successful open
 * it checks channels, rate and container truncation, then fills AudioInfo. probe_audio runs open
 * and keeps only the info.
 */
#include "engine/codec/open_audio.hpp"

#include <cstdio>
#include <utility>

#include "engine/codec/container_facts.hpp"
#include "engine/codec/sndfile_reader.hpp"

namespace segue::codec {
namespace {

using Kind = CodecErrorKind;

// Formats a WAV codec tag as four upper-case hex digits, e.g. 0x45 becomes "0x0045"; the 8-byte
// buffer holds those 6 characters and the terminator.
std::string hex_tag(std::uint16_t tag) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(tag));
  return text;
}

// Why the library refused to open `source`, in the user's terms.
CodecError open_failure(const ByteSource& source, const std::string& library_text, int library_code) {
  const std::string& name = source.name();
  // AAC is named before anything else, so such a file gets a convert-it message instead of
  // NotAudio.
  switch (detect_aac(source)) {
    case AacKind::Mp4:
      return codec_failure(Kind::UnsupportedFormat, name,
                           "AAC audio in an MP4/M4A container is not supported; convert it first, e.g. "
                           "`ffmpeg -i in.m4a out.flac`")
          .error();
    case AacKind::Adts:
      return codec_failure(Kind::UnsupportedFormat, name,
                           "raw AAC (ADTS) audio is not supported; convert it first, e.g. "
                           "`ffmpeg -i in.aac out.flac`")
          .error();
    case AacKind::None:
      break;
  }
  // A parsed RIFF header gives causes the library's code does not: zero channels, zero rate, or a
  // codec tag the library cannot decode. The tag's name is appended in parentheses when
  // wav_codec_name knows it.
  if (auto riff = read_riff_facts(source)) {
    if (riff->channels == 0) return codec_failure(Kind::InvalidHeader, name, "declares zero channels").error();
    if (riff->sample_rate_hz == 0) {
      return codec_failure(Kind::InvalidHeader, name, "declares a sample rate of 0 Hz").error();
    }
    if (!library_decodes_wav_codec(riff->codec_tag)) {
      std::string what = "WAV codec " + hex_tag(riff->codec_tag);
      if (const char* known = wav_codec_name(riff->codec_tag); *known != '\0') what += std::string(" (") + known + ")";
      return codec_failure(Kind::UnsupportedCodec, name, what + " is not supported").error();
    }
  }
  // Otherwise the library's code picks the kind: an unrecognised format is NotAudio, a system
  // error is Unreadable with the library's text alone, and anything else is InvalidHeader.
  if (library_code == SF_ERR_UNRECOGNISED_FORMAT) {
    return codec_failure(Kind::NotAudio, name, "not an audio file (" + library_text + ")").error();
  }
  if (library_code == SF_ERR_SYSTEM) return codec_failure(Kind::Unreadable, name, library_text).error();
  return codec_failure(Kind::InvalidHeader, name, "cannot be read: " + library_text).error();
}

// The frames the file declares, when its container records them reliably:
// nullopt when the library could not tell (a cut Ogg stream, a stream
// without a length) or estimated it (an MP3 without a length tag).
std::optional<std::uint64_t> declared_frames(const ByteSource& source, const SF_INFO& info) {
  // A negative count or SF_COUNT_MAX is taken as no known length; an MP3 count is declared only
  // when the file carries a length tag.
  if (info.frames < 0 || info.frames == SF_COUNT_MAX) return std::nullopt;
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG && !mpeg_has_length_tag(source)) return std::nullopt;
  return static_cast<std::uint64_t>(info.frames);
}

// Checks the container's own record of its length before any audio is
// decoded, where the library would quietly read less.
std::optional<CodecError> container_truncation(const ByteSource& source) {
  const std::string& name = source.name();
  // Example: a data chunk declaring 1000 bytes at offset 44 of a 600-byte file leaves 556
  // available, so it is Truncated; a data offset past the end counts as 0 available.
  if (auto riff = read_riff_facts(source); riff && riff->data_bytes_declared) {
    const std::uint64_t declared = *riff->data_bytes_declared;
    const std::uint64_t available =
        source.size_bytes() > riff->data_offset_bytes ? source.size_bytes() - riff->data_offset_bytes : 0;
    // 0 and 0xFFFFFFFF are what streaming writers leave when they cannot
    // seek back to fill the length in: "to the end of the file".
    if (declared != 0 && declared != 0xFFFFFFFFu && declared > available) {
      return codec_failure(Kind::Truncated, name,
                           "truncated: its data chunk declares " + std::to_string(declared) +
                               " bytes but the file holds " + std::to_string(available))
          .error();
    }
  }
  if (read_ogg_ending(source) == OggEnding::Cut) {
    return codec_failure(Kind::Truncated, name, "truncated: the Ogg stream ends without its last page").error();
  }
  return std::nullopt;
}

}  // namespace

// Defined here, where SndfileReader is a complete type, as std::unique_ptr needs in order to
// destroy it.
OpenedAudio::OpenedAudio(OpenedAudio&&) noexcept = default;
OpenedAudio& OpenedAudio::operator=(OpenedAudio&&) noexcept = default;
OpenedAudio::~OpenedAudio() = default;

SNDFILE* OpenedAudio::handle() const { return reader_->handle(); }

CodecResult<OpenedAudio> OpenedAudio::open(ByteSource source) {
  OpenedAudio opened;
  // The source moves to the heap before the reader opens, because the reader keeps the source's
  // address and OpenedAudio itself is moved when it is returned.
  opened.source_ = std::make_unique<ByteSource>(std::move(source));
  const ByteSource& bytes = *opened.source_;
  const std::string& name = bytes.name();
  if (bytes.size_bytes() == 0) return codec_failure(Kind::NotAudio, name, "is empty");

  std::string library_text;
  int library_code = 0;
  opened.reader_ = SndfileReader::open(bytes, library_text, library_code);
  if (!opened.reader_) return std::unexpected(open_failure(bytes, library_text, library_code));

  const SF_INFO& info = opened.reader_->info();
  // A header with no channels or no rate cannot be decoded, whichever container the library
  // opened.
  if (info.channels <= 0) return codec_failure(Kind::InvalidHeader, name, "declares zero channels");
  if (info.samplerate <= 0) return codec_failure(Kind::InvalidHeader, name, "declares a sample rate of 0 Hz");
  if (auto cut = container_truncation(bytes)) return std::unexpected(std::move(*cut));

  opened.info_.channels = static_cast<std::size_t>(info.channels);
  opened.info_.sample_rate_hz = static_cast<std::uint32_t>(info.samplerate);
  opened.info_.frames_declared = declared_frames(bytes, info);
  // frames_estimated keeps the library's count even where frames_declared is nullopt, e.g. an MP3
  // without a length tag.
  if (info.frames >= 0 && info.frames != SF_COUNT_MAX) opened.info_.frames_estimated = info.frames;
  opened.info_.format = {major_format_name(info.format), sub_format_name(info.format)};
  return opened;
}

CodecResult<AudioInfo> probe_audio(ByteSource source) {
  auto opened = OpenedAudio::open(std::move(source));
  if (!opened) return std::unexpected(std::move(opened.error()));
  return opened->info();
}

}  // namespace segue::codec
