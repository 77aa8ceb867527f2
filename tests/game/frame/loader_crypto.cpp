// The loader's own SHA-1 entry for game tests that hash: kept apart from the module's declarations,
// which name the entry alike.
#include "entries.h"

namespace loaderside {
void* sha1Entry() { return reinterpret_cast<void*>(&::zyrCryptoSha1); }
}  // namespace loaderside
