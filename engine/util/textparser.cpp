/*
 * Reads words, bracketed blocks and numbers from a stack of sources, each a memory text or an open
 * file. Characters come from the top source through next, which also counts lines and columns;
 * ReadString and ReadBlock gather them, and the number readers convert what is gathered in the
 * shared token_. The end of a source does not lead on to the one below, so the caller must Pop it.
 * Popping neither closes nor frees, so files and texts stay the caller's and must outlive their
 * use here.
 */
#include "util/textparser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qxcrt/qxcrt.h"

namespace {

// Appends while there is room; the last byte is kept for the terminator.
struct Sink {
  char* buffer;
  size_t size;
  size_t length = 0;
  void put(char c) {
    // Characters that do not fit are dropped while the caller reads on, so a cut token is still
    // consumed whole. The size must be at least 1 for finish to stay in bounds.
    if (length + 1 < size) buffer[length++] = c;
  }
  void finish() { buffer[length] = 0; }
};

bool isOpening(char c) { return c == '{' || c == '['; }
bool isClosing(char c) { return c == '}' || c == ']'; }

// The list tokens of an array text: separators " \t," are dropped, "}\n" or the end stops.
// Calls take(token) for each; take returns false to stop early.
template <typename Take>
void splitList(const char* text, Take take) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '{') ++text;
  char token[40];
  for (;;) {
    while (*text == ' ' || *text == '\t' || *text == ',') ++text;
    if (*text == 0 || *text == '}' || *text == '\n') return;
    size_t length = 0;
    // The test for zero comes first because strchr also matches the terminator of its set.
    while (*text && !std::strchr(" \t,}\n", *text)) {
      // A token is cut at 39 characters, and its tail is skipped so that it does not become a
      // token of its own.
      if (length < sizeof token - 1) token[length++] = *text;
      ++text;
    }
    token[length] = 0;
    if (!take(token)) return;
  }
}

}  // namespace

CQxTextParser::CQxTextParser() {
  std::memset(sources_, 0, sizeof sources_);
  token_[0] = 0;
}

void CQxTextParser::SetFileName(const char* name) { std::snprintf(fileName_, sizeof fileName_, "%s", name ? name : ""); }

bool CQxTextParser::PushMemory(const char* text) {
  if (depth_ == kMaxSources || !text) return false;
  sources_[depth_++] = Source{0, text, text, 1, 0};
  return true;
}

bool CQxTextParser::PushFile(zyrFile file) {
  if (depth_ == kMaxSources || !file) return false;
  sources_[depth_++] = Source{file, nullptr, nullptr, 1, 0};
  return true;
}

void CQxTextParser::Pop() {
  if (depth_) --depth_;
}

// ended tells the end of a source from a zero byte inside a file, as both return 0.
char CQxTextParser::next(bool* ended) {
  *ended = true;
  if (!depth_) return 0;
  Source& source = sources_[depth_ - 1];
  char c = 0;
  if (source.file) {
    if (zyrFileRead(&c, 1, 1, source.file) != 1) return 0;
  } else {
    c = *source.cursor;
    if (c == 0) return 0;  // the cursor stays on the terminating zero
    ++source.cursor;
  }
  *ended = false;
  if (c == '\n') {
    ++source.line;
    source.column = 0;
  } else {
    ++source.column;
  }
  return c;
}

char CQxTextParser::ReadChar() {
  bool ended;
  return next(&ended);
}

void CQxTextParser::ReadString(char* buffer, size_t size) {
  if (size == 0 || !buffer) return;
  Sink out{buffer, size};
  bool ended;
  char c = next(&ended);
  while (!ended && c != 0 && IsWhitespace(c)) c = next(&ended);
  bool quoted = false;
  if (c == '"') {
    quoted = true;
    c = next(&ended);
  }
  while (!ended && c != 0) {
    if (c == '\\') {
      const char escaped = next(&ended);
      if (ended || escaped == 0) break;
      // Only an escaped backslash or quote loses its backslash; \n stays as two characters. Either
      // way the escaped character cannot end the token.
      if (escaped != '\\' && escaped != '"') out.put('\\');
      out.put(escaped);
    } else if (quoted ? c == '"' : IsSeparator(c)) {
      // The closing quote or separator has been consumed by now and is not part of the token.
      break;
    } else {
      out.put(c);
    }
    c = next(&ended);
  }
  out.finish();
}

void CQxTextParser::ReadBlock(char* buffer, size_t size) {
  if (size == 0 || !buffer) return;
  Sink out{buffer, size};
  bool ended;
  char c = next(&ended);
  while (!ended && c != 0 && IsWhitespace(c)) c = next(&ended);
  int depth = 0;
  bool first = true;
  while (!ended && c != 0) {
    if (isOpening(c)) {
      // Both bracket kinds share one depth, so "{a [b] c}" is returned whole, brackets included.
      // Without a bracket the text ends at a separator, like a word.
      ++depth;
      out.put(c);
    } else if (isClosing(c) && depth > 0) {
      out.put(c);
      if (--depth == 0) break;
    } else if (isClosing(c) && first) {
      out.put(c);
      break;
    } else if (depth == 0 && IsSeparator(c)) {
      break;
    } else {
      out.put(c);
    }
    first = false;
    c = next(&ended);
  }
  out.finish();
}

void CQxTextParser::PeekString(char* buffer, size_t size) {
  if (!depth_) {
    ReadString(buffer, size);
    return;
  }
  Source& source = sources_[depth_ - 1];
  // Remembers where the token starts, so that it can be read again: by offset for a file, by
  // cursor for a text.
  const int32_t position = source.file ? zyrFileTell(source.file) : 0;
  const char* cursor = source.cursor;
  ReadString(buffer, size);
  if (source.file) {
    if (position >= 0) zyrFileSeek(source.file, position, 0);
  } else {
    source.cursor = cursor;
  }
}

bool CQxTextParser::ReadInt(int* out) {
  // The token is consumed even when it is no number; out is then left unchanged.
  ReadString(token_, sizeof token_);
  int value;
  if (qxcrt::sscanf(token_, "%d", &value) != 1) return false;
  *out = value;
  return true;
}

bool CQxTextParser::ReadFloat(float* out) {
  ReadString(token_, sizeof token_);
  float value;
  if (qxcrt::sscanf(token_, "%f", &value) != 1) return false;
  *out = value;
  return true;
}

int CQxTextParser::ReadIntArray(void* destination, int elementType, int capacity) {
  // Read before the arguments are checked, so a null destination still moves past the array.
  ReadBlock(token_, sizeof token_);
  int stored = 0;
  if (!destination || capacity <= 0) return 0;
  splitList(token_, [&](const char* token) {
    if (*token == '"') ++token;
    uint32_t bits;
    if (elementType == 5) {
      unsigned value;
      // A token that does not parse takes no slot: "1 x 3" stores 1 and 3. Type 5 is parsed as
      // unsigned to keep values above INT32_MAX.
      if (qxcrt::sscanf(token, "%u", &value) != 1) return true;
      bits = value;
    } else {
      int value;
      if (qxcrt::sscanf(token, "%d", &value) != 1) return true;
      bits = static_cast<uint32_t>(value);
    }
    // Types up to 1 store bytes, 2 and 3 store 16 bits, others 32. Larger values lose their high
    // bits: 300 as a byte becomes 44.
    if (elementType <= 1)
      static_cast<uint8_t*>(destination)[stored] = static_cast<uint8_t>(bits);
    else if (elementType <= 3)
      static_cast<uint16_t*>(destination)[stored] = static_cast<uint16_t>(bits);
    else
      static_cast<uint32_t*>(destination)[stored] = bits;
    return ++stored < capacity;
  });
  return stored;
}

int CQxTextParser::ReadFloatArray(float* destination, int capacity) {
  ReadBlock(token_, sizeof token_);
  int stored = 0;
  if (!destination || capacity <= 0) return 0;
  splitList(token_, [&](const char* token) {
    // strtof gives 0 for text that is no number, so here such a token does take a slot.
    destination[stored] = qxcrt::strtof(token, nullptr);
    return ++stored < capacity;
  });
  return stored;
}

bool QxStringFindInList(const char* text, const char* const* list, int* index) {
  if (!text || !list) return false;
  // The list must end with a null entry. The first match wins, and index is left alone when there
  // is none.
  for (int i = 0; list[i]; ++i) {
    if (qxcrt::strcasecmp(text, list[i]) == 0) {
      if (index) *index = i;
      return true;
    }
  }
  return false;
}
