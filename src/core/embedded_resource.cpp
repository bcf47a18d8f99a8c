#include "core/embedded_resource.h"

#include "core/errors.h"
#include "platform/files.h"

EmbeddedResource::EmbeddedResource(std::uint16_t id) {
  const platform::ResourceApi& api = *platform::g_resourceApi;
  handle = api.find(id);
  if (!handle) throw errortype{ResourceLoadFailed};
  size = api.size(handle);
  if (size == 0) throw errortype{ResourceLoadFailed};  // an empty resource counts as missing
  memory = api.load(handle);
  if (!memory) throw errortype{ResourceLoadFailed};
  data = api.lock(memory);
  if (!data) throw errortype{ResourceLoadFailed};
}

EmbeddedResource::~EmbeddedResource() { Release(); }

void EmbeddedResource::Release() {
  if (!data) return;
  platform::g_resourceApi->release(memory);
  size = 0;
  memory = nullptr;
  data = nullptr;
}

bool WriteResourceToFile(std::uint16_t id, const std::filesystem::path& path) {
  EmbeddedResource resource(id);
  return platform::WriteNewFile(path, resource.data, resource.size);
}
