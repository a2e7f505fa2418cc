// The codec layer's error: what went wrong with one file, said once.
//
// Every message names the input first, as the caller gave it (the path, or
// "buffer" for bytes held in memory), then what is wrong:
//   "{name}: not an audio file ({the library's reason})".
// The kind is stable and becomes the JavaScript `code` (see `code_of`);
// the message is for people and may gain detail.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace segue::codec {

enum class CodecErrorKind : std::uint8_t {
  Unreadable,         // the file cannot be opened or read (missing, no permission, a directory)
  NotAudio,           // no container the library recognises (includes empty input)
  UnsupportedFormat,  // a recognised container the library cannot read (AAC/M4A)
  UnsupportedCodec,   // a known container holding a codec the library cannot decode
  InvalidHeader,      // zero channels, zero rate or another malformed header
  Truncated,          // the data ends before the length the file declares
  TooLong,            // decoded samples would exceed the decode limit
  DecodeFailed,       // the codec failed part-way through otherwise sound data
  InvalidArgument,    // a caller's request the writer or resampler cannot honour
  WriteFailed,        // the output file cannot be created or written
  OutOfMemory,
};

struct CodecError {
  CodecErrorKind kind = CodecErrorKind::DecodeFailed;
  std::string message;
};

template <class T>
using CodecResult = std::expected<T, CodecError>;

// "{name}: {what}" as an error of `kind`.
std::unexpected<CodecError> codec_failure(CodecErrorKind kind, std::string_view name, std::string_view what);

// The kind's JavaScript `code`: "Unreadable", "NotAudio",
// "UnsupportedFormat", "UnsupportedCodec", "InvalidHeader", "Truncated",
// "TooLong", "DecodeFailed", "InvalidArgument", "WriteFailed",
// "OutOfMemory".
std::string_view code_of(CodecErrorKind kind);

}  // namespace segue::codec
