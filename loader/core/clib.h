// The loader's own small C library: string and memory functions, number parsing, a formatted
// printer and scanner over strings, and UTF-8/UTF-16 conversion. The loader uses these for its own
// texts (configuration files, error texts, key names); applications never see them.
//
// Conventions that differ from the host C library and that callers rely on:
// - Character classes are ASCII only: white space is space and bytes 9 to 13.
// - The printer knows "I64", "L" and "ll" as 64-bit, treats "l" as 32-bit, prints "%p" as "0x"
//   and the whole pointer, and prints "%f" with at most four truncated fraction digits.
// - The scanner is not re-entrant (its token buffer and scan-set table are shared); it runs
//   under the loader lock.
// - Failures are results (null, -1, 0 assignments); nothing is recorded in the error slots.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- Strings and memory -----------------------------------------------------------------------
size_t clibStrlen(const char* s);
size_t clibStrnlen(const char* s, size_t n);
size_t clibWcslen(const uint16_t* w);
char* clibStrcpy(char* dst, const char* src);
// Copies at most n bytes, stops after the NUL and fills the rest of the n bytes with NUL.
char* clibStrncpy(char* dst, const char* src, size_t n);
// Appends at most n bytes of src and terminates.
char* clibStrncat(char* dst, const char* src, size_t n);
// Copies at most size - 1 bytes and always terminates (nothing when size is 0); returns strlen(src).
size_t clibStrlcpy(char* dst, const char* src, size_t size);
// Appends within a buffer of size bytes and terminates; returns the length dst would have
// without the limit.
size_t clibStrlcat(char* dst, const char* src, size_t size);
// Null when c is 0 or absent.
char* clibStrchr(const char* s, int c);
// The terminator is never found.
char* clibStrrchr(const char* s, int c);
// Null for an empty s; s itself for an empty t.
char* clibStrstr(const char* s, const char* t);
int clibStrcmp(const char* a, const char* b);
int clibStrncmp(const char* a, const char* b, size_t n);
int clibStricmp(const char* a, const char* b);
int clibStrnicmp(const char* a, const char* b, size_t n);
int clibToupper(int c);
int clibTolower(int c);
int clibMemcmp(const void* a, const void* b, size_t n);
void* clibMemcpy(void* dst, const void* src, size_t n);
void* clibMemmove(void* dst, const void* src, size_t n);
// Both do nothing when p + n would wrap around the address space.
void* clibMemset(void* p, int c, size_t n);
void clibMemzero(void* p, size_t n);
// count x size zero-filled bytes from the loader's OS heap (null when the product overflows or
// memory is short); clibCallocFree is the matching release. zlib takes this pair.
void* clibCalloc(void* opaque, unsigned count, unsigned size);
void clibCallocFree(void* opaque, void* block);

// ---- Number parsing ---------------------------------------------------------------------------
// Signed 32-bit, accumulated in 32 bits without overflow detection. end (may be null) receives
// the position after the parsed text, or s when no digit was read.
int32_t clibStrtol(const char* s, char** end, int base);
// The same reading in 64 bits: fits (may be null) is false when the number does not fit a signed
// 64-bit value (the result then holds its low 64 bits). clibStrtol is this result's low 32 bits.
int64_t clibStrtolWhole(const char* s, char** end, int base, bool* fits);
uint32_t clibStrtoul(const char* s, char** end, int base);
// Decimal only: no infinity, NaN or hexadecimal forms. Exponents of 1000 or more give 0 or the
// largest double.
double clibStrtod(const char* s, char** end);

// ---- Formatting -------------------------------------------------------------------------------
// Unbounded: the caller's buffer must hold the whole output. Returns the characters written.
int clibSprintf(char* buffer, const char* format, ...);
// Stores at most size - 1 characters and a terminator (when size >= 1); returns the characters
// stored (never the length the output would have had), or -1 when size is 0.
int clibVsnprintf(char* buffer, size_t size, const char* format, va_list args);
int clibSnprintf(char* buffer, size_t size, const char* format, ...);
// Returns the number of fields assigned (never -1).
int clibSscanf(const char* string, const char* format, ...);
int clibVsscanf(const char* string, const char* format, va_list args);

// ---- UTF conversion ---------------------------------------------------------------------------
// length -1 converts up to and including the terminating 0. With a null out only the length is
// computed. Returns the bytes (units) produced, or -1 when out is too small or the input ends
// inside a sequence.
int clibUtf16ToUtf8(const uint16_t* wide, int length, char* out, int size);
int clibUtf8ToUtf16(const char* text, int length, uint16_t* out, int size);

// ---- Memory behind the allocating scanner and clibCalloc --------------------------------------
// Blocks of the scanner's "a" modifier come from the loader's own heap; release them with
// clibHeapFree. (Served by the host allocator until the loader's heaps exist.)
void* clibHeapAlloc(size_t size);
void* clibHeapRealloc(void* block, size_t size);
void clibHeapFree(void* block);
