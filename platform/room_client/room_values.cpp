/*
 * Converts between narrow and wide text, compares typed values, and looks them up in a table kept
 * as an ordered list. Lookup is a linear scan, and table equality rests on put never storing a key
 * twice.
 */
#include "room_client/room_values.h"

#include <cstring>

namespace room {

Text Widen(const char* text) {
  Text out;
  if (!text) return out;
  // Read as unsigned, so byte 0xE9 becomes 233 and not a negative number.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    out.push_back(static_cast<wchar_t>(*p));
  return out;
}

size_t Narrow(const Text& text, char* out, size_t size) {
  if (!out || size == 0) return 0;
  size_t n = 0;
  // One place is kept for the terminator: size 4 and "hello" give "hel" and 3.
  for (; n + 1 < size && n < text.size(); ++n) {
    const uint32_t c = static_cast<uint32_t>(text[n]);
    out[n] = c < 256 ? static_cast<char>(c) : '?';
  }
  out[n] = '\0';
  return n;
}

bool Value::operator==(const Value& other) const {
  if (type_ != other.type_) return false;
  switch (type_) {
    case ValueType::None: return true;
    case ValueType::Text: return text_ == other.text_;
    case ValueType::Int32: return int_ == other.int_;
    case ValueType::Float: return std::memcmp(&float_, &other.float_, sizeof float_) == 0;
    case ValueType::Double: return std::memcmp(&double_, &other.double_, sizeof double_) == 0;
    case ValueType::Bytes: return bytes_ == other.bytes_;
  }
  return false;
}

void Hashtable::put(const Text& key, const Value& value) {
  for (Entry& entry : entries_)
    if (entry.key == key) {
      entry.value = value;
      return;
    }
  entries_.push_back({key, value});
}

// The pointer goes into entries_, so it must not be kept across a put that adds a key.
const Value* Hashtable::getValue(const Text& key) const {
  for (const Entry& entry : entries_)
    if (entry.key == key) return &entry.value;
  return nullptr;
}

bool Hashtable::includes(const Hashtable& expected) const {
  for (const Entry& entry : expected.entries_) {
    const Value* mine = getValue(entry.key);
    if (!mine || *mine != entry.value) return false;
  }
  return true;
}

bool Hashtable::operator==(const Hashtable& other) const {
  // Keys are unique, so equal sizes and inclusion one way already mean the same keys.
  return entries_.size() == other.entries_.size() && includes(other);
}

}  // namespace room
