#include <windows.h>

#include "platform/resources.h"

namespace platform {
namespace {

ResourceHandle Find(std::uint16_t id) { return FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"TXT"); }

std::uint32_t Size(ResourceHandle handle) {
  return SizeofResource(nullptr, static_cast<HRSRC>(const_cast<void*>(handle)));
}

// A resource of the program's own module stays loaded for the process's
// life: LockResource's pointer needs no FreeResource, which does nothing on
// Win32.
ResourceMemory Load(ResourceHandle handle) {
  return LoadResource(nullptr, static_cast<HRSRC>(const_cast<void*>(handle)));
}

const std::uint8_t* Lock(ResourceMemory memory) {
  return static_cast<const std::uint8_t*>(LockResource(const_cast<void*>(memory)));
}

const ResourceApi kApi{Find, Size, Load, Lock};

}  // namespace

const bool kCarriesArchiverLibrary = true;

const ResourceApi& NativeResourceApi() { return kApi; }
const ResourceApi* g_resourceApi = &kApi;

}  // namespace platform
