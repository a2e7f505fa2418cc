// What the codec exports (decodeAudio, resampleAudio, createAudioWriter and
// the writer's steps) share on top of the host's background work
// (src/host/async_work.hpp): a job whose computation may end in a codec
// error, and the native body of a promise-returning export.
//
// A codec error rejects the promise with an Error whose message is the
// error's and whose `code` is its kind's (engine/codec/codec_error.hpp:
// "Truncated", "NotAudio", ...). Everything else settles as the host's
// background work says.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "engine/codec/codec_error.hpp"
#include "src/host/async_work.hpp"
#include "src/host/binding_error.hpp"
#include "src/host/napi_table.hpp"

namespace segue::codec_call {

class CodecJob : public host::BackgroundJob {
 public:
  explicit CodecJob(const char* label) : label_(label) {}
  std::string_view label() const override { return label_; }
  host::BindingResult<napi_value> resolution(napi_env env) final {
    if (error) {
      return std::unexpected(
          host::BindingError{error->message, napi_generic_failure, std::string(codec::code_of(error->kind))});
    }
    return resolve_value(env);
  }

 protected:
  // JavaScript thread, when `run` set no error: the resolving value.
  virtual host::BindingResult<napi_value> resolve_value(napi_env env) = 0;

  // Set by `run` for an expected failure.
  std::optional<codec::CodecError> error;

 private:
  const char* label_;
};

// The native body of a promise-returning export: reads up to `N`
// arguments (missing ones read as undefined), turns them into a job through
// `read(env, args)`, queues it and returns its promise. Every failure before
// the job is queued is thrown (`read`'s errors as they are; running out of
// memory as "{label}: out of memory reading the arguments") and nullptr
// returned.
template <std::size_t N, class Read>
napi_value promise_call(napi_env env, napi_callback_info info, const char* label, Read read) {
  try {
    std::size_t argc = N;
    napi_value args[N] = {};
    if (napi_status s = host::napi().napi_get_cb_info(env, info, &argc, args, nullptr, nullptr); s != napi_ok) {
      host::throw_error(env, {"Failed to initialize napi function call.", s});
      return nullptr;
    }
    auto job = read(env, args);
    if (!job) {
      host::throw_error(env, job.error());
      return nullptr;
    }
    auto promise = host::queue_work(env, std::move(*job));
    if (!promise) {
      host::throw_error(env, promise.error());
      return nullptr;
    }
    return *promise;
  } catch (const std::bad_alloc&) {
    host::throw_error(env, {std::string(label) + ": out of memory reading the arguments", napi_generic_failure});
    return nullptr;
  }
}

}  // namespace segue::codec_call
