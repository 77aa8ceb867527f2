// Secure storage (device 16): the application's one private data record, kept across restarts in
// the file "appdata.kbz" of the writable data drive and checked for damage when read back.
//
// File layout, little-endian: the Adler-32 checksum of the data (start value 1, modulus 65521),
// then the data itself, 1 to 65,531 bytes, so the whole file fits in 16 bits of length. The file is
// written whole and created readable and writable by its owner only (mode 0600). The checksum
// guards against damage, not against reading: the data is stored as given.
//
// Entries: zyrSecureStoragePut, zyrSecureStorageGet (entries.h); errors on device 16.
// Runs under the loader lock.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr char SECURE_STORAGE_FILE[] = "appdata.kbz";
constexpr uint32_t SECURE_STORAGE_MAX_DATA = 65531;  // 4 + n must fit in 16 bits

// Adler-32 as zlib computes it over a whole block.
uint32_t secureStorageChecksum(const void* data, size_t size);
