#include "src/host/channels.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "src/host/napi_table.hpp"

namespace segue::host {
namespace {

using host::BindingResult;
using host::fail;

// Runs on the JavaScript thread when the host collects the ArrayBuffer.
void free_channel(napi_env, void*, void* hint) { delete static_cast<Channel*>(hint); }

BindingResult<napi_value> array_buffer_of(napi_env env, Channel samples) {
  napi_value buffer = nullptr;
  const std::size_t bytes = samples.size() * sizeof(float);
  if (samples.empty()) {
    if (napi_status s = napi().napi_create_arraybuffer(env, 0, nullptr, &buffer); s != napi_ok) {
      return fail("Create external arraybuffer failed", s);
    }
    return buffer;
  }

  auto owned = std::make_unique<Channel>(std::move(samples));
  void* data = owned->data();
  const napi_status s =
      napi().napi_create_external_arraybuffer(env, data, bytes, free_channel, owned.get(), &buffer);
  if (s == napi_ok) {
    // The host owns the storage now and frees it through the finalizer.
    owned.release();
    return buffer;
  }
  // On any refusal the host took nothing; `owned` frees the storage when
  // this returns.
  if (s != napi_no_external_buffers_allowed) return fail("Create external arraybuffer failed", s);
  void* copy = nullptr;
  if (napi_status f = napi().napi_create_arraybuffer(env, bytes, &copy, &buffer); f != napi_ok) {
    return fail("Create external arraybuffer failed", f);
  }
  std::memcpy(copy, data, bytes);
  return buffer;
}

}  // namespace

BindingResult<napi_value> channels_value(napi_env env, std::vector<Channel>& channels) {
  napi_value array = nullptr;
  if (napi_status s = napi().napi_create_array_with_length(env, channels.size(), &array); s != napi_ok) {
    return fail("Failed to create napi Array", s);
  }
  for (std::size_t index = 0; index < channels.size(); ++index) {
    const std::size_t samples = channels[index].size();
    // Handed over one by one, so a failure leaves the rest in `channels`,
    // freed with the result.
    auto buffer = array_buffer_of(env, std::exchange(channels[index], {}));
    if (!buffer) return std::unexpected(std::move(buffer.error()));
    napi_value view = nullptr;
    if (napi_status s = napi().napi_create_typedarray(env, napi_float32_array, samples, *buffer, 0, &view);
        s != napi_ok) {
      return fail("Create TypedArray failed", s);
    }
    if (napi_status s = napi().napi_set_element(env, array, static_cast<std::uint32_t>(index), view); s != napi_ok) {
      return fail("Failed to set element with index `" + std::to_string(index) + "`", s);
    }
  }
  return array;
}

}  // namespace segue::host
