// The text tokenizer engine objects use to read their text descriptions. A parser reads the top
// of a stack of sources (a system-layer file or a zero-terminated memory text); owners push and
// pop them. Tokens are cut to the buffer given and always terminated. Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qxcrt/zyr_api.h"

class CQxTextParser {
 public:
  static constexpr int kMaxSources = 8;
  static constexpr int kTokenSize = 256;

  struct Source {
    zyrFile file;        // 0 for a memory text
    const char* start;   // memory text
    const char* cursor;  // read position in the memory text
    int line;
    int column;
  };

  CQxTextParser();
  // False when the stack is full.
  bool PushMemory(const char* text);
  bool PushFile(zyrFile file);
  void Pop();
  int Depth() const { return depth_; }
  // The name of the file being parsed, as the owner gives it; "" when it gave none. Text
  // resources find files named beside their own through it.
  void SetFileName(const char* name);
  const char* FileName() const { return fileName_; }
  const Source* Top() const { return depth_ ? &sources_[depth_ - 1] : nullptr; }

  // Next byte of the top source; 0 at its end (and with no source).
  char ReadChar();
  static bool IsWhitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
  static bool IsSeparator(char c) { return c == 0 || IsWhitespace(c); }

  void ReadString(char* buffer, size_t size);
  void ReadBlock(char* buffer, size_t size);
  void PeekString(char* buffer, size_t size);
  // The output is left as it was when the token does not scan; true when it scanned.
  bool ReadInt(int* out);
  bool ReadFloat(float* out);
  // Reads a bracketed list into at most `capacity` elements and returns how many were stored.
  // Element types 0/1 store 8 bits, 2/3 16 bits, 4/5 32 bits (5 unsigned).
  int ReadIntArray(void* destination, int elementType, int capacity);
  int ReadFloatArray(float* destination, int capacity);

 private:
  // Reads one byte, remembering whether the source had ended (a 0 byte in a file counts as one).
  char next(bool* ended);
  Source sources_[kMaxSources];
  int depth_ = 0;
  char token_[kTokenSize];
  char fileName_[kTokenSize] = {};
};

// Case-insensitive search of a NULL-terminated list: on a match stores the position and returns
// true; otherwise the index is left as it was.
bool QxStringFindInList(const char* text, const char* const* list, int* index);
