// Planar channels handed to JavaScript as an Array of Float32Arrays, each
// over an ArrayBuffer of its own at offset 0.
//
// Ownership: each channel's sample storage is handed to the host without a
// copy as an external ArrayBuffer whose finalizer frees it when the host
// collects the buffer. A host that refuses external buffers
// (napi_no_external_buffers_allowed) gets an ordinary ArrayBuffer with a
// copy instead, and the storage is freed at once. Channels are taken one by
// one, so after a failure those not yet handed over stay in `channels`
// (freed with them); the error carries the failing call's status and one
// of: "Failed to create napi Array", "Create external arraybuffer failed",
// "Create TypedArray failed", "Failed to set element with index `{}`".
//
// JavaScript thread only. Allocates nothing for the samples (except in the
// copying fallback).
#pragma once

#include <node_api.h>

#include <vector>

#include "engine/audio/buffer.hpp"
#include "src/host/binding_error.hpp"

namespace segue::host {

host::BindingResult<napi_value> channels_value(napi_env env, std::vector<Channel>& channels);

}  // namespace segue::host
