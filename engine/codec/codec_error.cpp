/*
 * Builds codec errors and maps each kind to its stable code string. codec_failure joins the name
 * and the reason with ": " into one message, reserving its exact length first.
 */
#include "engine/codec/codec_error.hpp"

namespace segue::codec {

std::unexpected<CodecError> codec_failure(CodecErrorKind kind, std::string_view name, std::string_view what) {
  std::string message;
  // The 2 is the length of the ": " separator.
  message.reserve(name.size() + 2 + what.size());
  message.append(name).append(": ").append(what);
  return std::unexpected(CodecError{kind, std::move(message)});
}

std::string_view code_of(CodecErrorKind kind) {
  switch (kind) {
    case CodecErrorKind::Unreadable: return "Unreadable";
    case CodecErrorKind::NotAudio: return "NotAudio";
    case CodecErrorKind::UnsupportedFormat: return "UnsupportedFormat";
    case CodecErrorKind::UnsupportedCodec: return "UnsupportedCodec";
    case CodecErrorKind::InvalidHeader: return "InvalidHeader";
    case CodecErrorKind::Truncated: return "Truncated";
    case CodecErrorKind::TooLong: return "TooLong";
    case CodecErrorKind::DecodeFailed: return "DecodeFailed";
    case CodecErrorKind::InvalidArgument: return "InvalidArgument";
    case CodecErrorKind::WriteFailed: return "WriteFailed";
    case CodecErrorKind::OutOfMemory: return "OutOfMemory";
  }
  // Reached only for a value outside the enumerators, such as a cast integer, which is then
  // reported as DecodeFailed.
  return "DecodeFailed";
}

}  // namespace segue::codec
