#pragma once
// Access to the data embedded in the program, in the four steps of the
// Windows resource functions.  On Windows these are FindResourceW and
// friends on the program's own module; the native build links the same
// files into the executable and looks them up in a table.  Either way the
// bytes are part of the program image: nothing is ever released.

#include <cstdint>

namespace platform {

using ResourceHandle = const void*;
using ResourceMemory = const void*;

/// The four lookup steps, replaceable as a whole so that tests can make any
/// one of them fail.
struct ResourceApi {
  ResourceHandle (*find)(std::uint16_t id);            ///< null when missing
  std::uint32_t (*size)(ResourceHandle handle);        ///< 0 when unknown
  ResourceMemory (*load)(ResourceHandle handle);       ///< null on failure
  const std::uint8_t* (*lock)(ResourceMemory memory);  ///< null on failure
};

/// Whether the program carries the library that its archiver loads from its
/// own folder (ARCHIVER_LIBRARY_ID): Windows' 7z.exe needs its 7z.dll, while
/// the Linux archiver is linked statically.
extern const bool kCarriesArchiverLibrary;

/// The implementation for this platform.
const ResourceApi& NativeResourceApi();

/// The implementation in use; tests may point it elsewhere.
extern const ResourceApi* g_resourceApi;

}  // namespace platform
