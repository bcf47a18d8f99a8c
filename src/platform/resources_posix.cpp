/*
 * Finds embedded resources by a linear search of a table linked into the executable. A handle is
 * the address of a table entry and loading passes it through, so Size and Lock read that same
 * entry; both dereference it unchecked, so callers must stop at a null from Find.
 */
#include "platform/resources.h"

namespace platform {
namespace {

// Laid out by resources_posix.S: id, first byte, length; a zero id ends it.
struct TableEntry {
  std::uint64_t id;
  const std::uint8_t* data;
  std::uint64_t size;
};

}  // namespace
}  // namespace platform

// C linkage keeps the symbol's name unmangled for the assembler source.
extern "C" const platform::TableEntry orvel_resource_table[];

namespace platform {
namespace {

ResourceHandle Find(std::uint16_t id) {
  for (const TableEntry* e = orvel_resource_table; e->id != 0; ++e)
    if (e->id == id) return e;
  return nullptr;
}

const TableEntry* Entry(const void* p) { return static_cast<const TableEntry*>(p); }

std::uint32_t Size(ResourceHandle handle) { return static_cast<std::uint32_t>(Entry(handle)->size); }
ResourceMemory Load(ResourceHandle handle) { return handle; }
const std::uint8_t* Lock(ResourceMemory memory) { return Entry(memory)->data; }
const ResourceApi kApi{Find, Size, Load, Lock};

}  // namespace

const bool kCarriesArchiverLibrary = false;

const ResourceApi& NativeResourceApi() { return kApi; }
const ResourceApi* g_resourceApi = &kApi;

}  // namespace platform
