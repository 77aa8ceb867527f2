// The one JSON writer that analytics builds every batch body and every event text in: no white
// space, strings escaped as JSON requires (quotation mark, reverse solidus, control characters;
// other bytes pass unchanged), integers in plain decimal. Its buffer lives for the whole run and is
// reused: each use empties it, fills it and copies the text out before returning, so uses never
// overlap. Memory comes from the runtime's allocator.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "qxcrt/qxcrt.h"

// The JSON library's allocator concept over the runtime's memory; out of memory ends the
// application as the runtime's containers do.
struct QxJsonAllocator {
  static const bool kNeedFree = true;
  void* Malloc(size_t size) {
    if (size == 0) return nullptr;
    void* block = qxcrt::malloc(size);
    if (!block) qxcrt::ContainerOutOfMemory();
    return block;
  }
  void* Realloc(void* block, size_t, size_t newSize) {
    if (newSize == 0) {
      qxcrt::free(block);
      return nullptr;
    }
    void* grown = qxcrt::realloc(block, newSize);
    if (!grown) qxcrt::ContainerOutOfMemory();
    return grown;
  }
  static void Free(void* block) { qxcrt::free(block); }
};

using AnalyticsJsonBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, QxJsonAllocator>;
using AnalyticsJsonWriter =
    rapidjson::Writer<AnalyticsJsonBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, QxJsonAllocator>;

// The writer, emptied and ready for a new top-level value. Null before InitAnalytics and after
// ShutdownAnalytics.
AnalyticsJsonWriter* BeginAnalyticsJson();
// The text written since BeginAnalyticsJson and its length in bytes; valid until the next begin.
const char* AnalyticsJsonText(size_t* length);

// Writes a text as a JSON string (a null text as the empty string).
inline void WriteJsonText(AnalyticsJsonWriter& w, const char* text) {
  if (!text) text = "";
  w.String(text, static_cast<rapidjson::SizeType>(std::strlen(text)));
}
inline void WriteJsonKey(AnalyticsJsonWriter& w, const char* key) { WriteJsonText(w, key); }
inline void WriteJsonMember(AnalyticsJsonWriter& w, const char* key, const char* text) {
  WriteJsonKey(w, key);
  WriteJsonText(w, text);
}
inline void WriteJsonMember(AnalyticsJsonWriter& w, const char* key, int32_t value) {
  WriteJsonKey(w, key);
  w.Int(value);
}
