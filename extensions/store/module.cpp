// The exports of the store extension module.
#include "vantlet.h"

extern "C" {

// Null means every name was bound; otherwise the text lists the missing ones. A null table leaves
// the binding untouched.
__attribute__((visibility("default"))) const char* _QxMain(zyrFunctionTable* table) {
  if (!table) return nullptr;
  return BindLoaderFunctions(table);
}

__attribute__((visibility("default"))) const char* _QxAppEntry(zyrFunctionTable* table) {
  if (!table) return nullptr;
  return BindLoaderFunctions(table);
}

// Needs the binding first: without edkRegister, VantletRegister registers nothing.
__attribute__((visibility("default"))) void RegisterExt() { VantletRegister(); }

// Const objects have internal linkage in C++ unless first declared extern, as here.
__attribute__((visibility("default"))) extern const unsigned char _QxAppVersionMajor;
__attribute__((visibility("default"))) extern const unsigned char _QxAppVersionMinor;
const unsigned char _QxAppVersionMajor = ZYR_VERSION_MAJOR;
const unsigned char _QxAppVersionMinor = ZYR_VERSION_MINOR;

}  // extern "C"
