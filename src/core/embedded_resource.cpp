/*
 * Turns a resource id into a pointer and size through the function table at
 * platform::g_resourceApi, raising ResourceLoadFailed as soon as a lookup step yields null or
 * zero.
 */
#include "core/embedded_resource.h"

#include "core/errors.h"
#include "platform/resources.h"

namespace {

// Each step only when the one before succeeded; an empty resource counts as
// missing.
const std::uint8_t* Load(std::uint16_t id, std::uint32_t& size) {
  const platform::ResourceApi& api = *platform::g_resourceApi;
  const platform::ResourceHandle handle = api.find(id);
  if (!handle) throw errortype{ResourceLoadFailed};
  size = api.size(handle);
  if (size == 0) throw errortype{ResourceLoadFailed};
  const platform::ResourceMemory memory = api.load(handle);
  if (!memory) throw errortype{ResourceLoadFailed};
  const std::uint8_t* data = api.lock(memory);
  if (!data) throw errortype{ResourceLoadFailed};
  return data;
}

}  // namespace

EmbeddedResource::EmbeddedResource(std::uint16_t id) {
  std::uint32_t size = 0;
  // Load either returns usable bytes or throws, so no view exists with a null pointer or zero
  // size.
  data_ = Load(id, size);
  size_ = size;
}
