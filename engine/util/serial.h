// The binary serialiser: one global stream, a file or a memory block, read or written by the
// same Serialise code of every managed object. Values move raw and little-endian with no tags.
// A caller that needs a second stream while one is open copies QxSerial aside and back.
// Primitives report nothing; each returns the bytes it moved, and a short stream leaves the
// remaining elements as they were.
#pragma once
#include <cstdint>

#include "zyr/zyr_types.h"

class CQxManaged;

struct QxSerialState {
  bool reading;
  zyrFile handle;        // 0 when opening failed
  uint32_t fileVersion;  // set by group-file headers
  uint16_t headerWord;
  // While non-zero, reads stop at this stream position: a record whose length is known cannot
  // read into the next one; a read cut there sets limitReached. Opening a stream clears both.
  int64_t readLimit;
  bool limitReached;
  // Objects read whose class the factory does not know: each is reported where it is met, and a
  // reader that knows the file's name can say which file holds them.
  uint32_t unknownClasses;
};
extern QxSerialState QxSerial;

// mode 1 reads, any other mode writes. The file is found through the search paths.
void QxSerialFileOpen(const char* path, int mode);
void QxSerialMemoryOpen(void* block, uint32_t size, int mode);
void QxSerialClose();

uint32_t QxSerialU32(uint32_t* first, int count, int bits = 32, int stride = 4);
uint32_t QxSerialU16(uint16_t* first, int count, int bits = 16, int stride = 2);
uint32_t QxSerialU8(uint8_t* first, int count, int bits = 8, int stride = 1);
uint32_t QxSerialChar(char* first, int count, int bits = 7, int stride = 1);
uint32_t QxSerialS32(int32_t* first, int count, int bits = 31, int stride = 4);
uint32_t QxSerialS16(int16_t* first, int count, int bits = 15, int stride = 2);
uint32_t QxSerialS8(int8_t* first, int count, int bits = 8, int stride = 1);
uint32_t QxSerialBool(bool* first, int count, int bits = 1, int stride = 1);
// Outside the natural call each float takes 5 bytes in the stream; stored model data has it so.
uint32_t QxSerialFloat(float* first, int count, int bits = 32, int stride = 4);
uint32_t QxSerialDouble(double* first, int count, int bits = 64, int stride = 8);
uint32_t QxSerialU16Pair(uint16_t* pair);
// A zero-terminated text; reading keeps at most bufferSize bytes (always terminated) and
// consumes the rest of the text.
uint32_t QxSerialString(char* text, int bufferSize);
// A reference stored as the object's name hash; reading leaves the hash in the slot for Resolve.
uint32_t QxSerialManagedHash(CQxManaged** slot);
// Interleaved channels described by 16-bit format words, stored channel by channel.
void QxSerialCompressed(const uint16_t* format, void* first, int count, int stride);

// A name hash already taken from the stream, used by the next CQxManaged::Serialise that reads.
void QxSerialSetPendingHash(uint32_t hash);
bool QxSerialTakePendingHash(uint32_t* hash);

// Search paths: read prefixes (null-terminated list or null), write prefix (or null).
void QxFileSetSearchPaths(const char* const* readPrefixes, const char* writePrefix);
bool QxFileFindPath(const char* path, const char* mode, char result[256]);
zyrFile QxFileOpenSearched(const char* path, const char* mode);
bool QxFileExistsSearched(const char* path);
// 0 on success, 1 on failure.
int QxFileMakeDirs(const char* path);
