// Values of the room client: wide texts and the key/value table that rooms and events carry.
// Everything allocates through the engine's C runtime (qxcrt::Allocator), so the same code runs
// inside the game module and, over a host-memory runtime, inside the relay program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qxcrt/qxcrt.h"

namespace room {

template <typename T>
using Vec = std::vector<T, qxcrt::Allocator<T>>;
using Bytes = Vec<uint8_t>;
// Wide text: one code point a character.
using Text = std::basic_string<wchar_t, std::char_traits<wchar_t>, qxcrt::Allocator<wchar_t>>;
using TextList = Vec<Text>;

// A narrow text taken byte for byte (each byte one code point, 0 to 255), so that Narrow gives the
// same bytes back.
Text Widen(const char* text);
// Code points below 256 become one byte each, any other '?'; at most size - 1 characters, always
// terminated when size is not 0. The length written.
size_t Narrow(const Text& text, char* out, size_t size);

enum class ValueType : uint8_t {
  None = 0,
  Text = 1,
  Int32 = 2,
  Float = 3,
  Double = 4,
  Bytes = 5,
};

// One value of a table. Floats compare by their bits, so a value read back from the wire equals
// the one written even for NaN and -0.
class Value {
 public:
  Value() = default;
  Value(const Text& text) : type_(ValueType::Text), text_(text) {}
  Value(const wchar_t* text) : type_(ValueType::Text), text_(text ? text : L"") {}
  Value(int32_t number) : type_(ValueType::Int32), int_(number) {}
  Value(float number) : type_(ValueType::Float), float_(number) {}
  Value(double number) : type_(ValueType::Double), double_(number) {}
  Value(const uint8_t* data, size_t size) : type_(ValueType::Bytes), bytes_(data, data + size) {}

  ValueType type() const { return type_; }
  // The stored value; a value of another type answers the empty text, 0 or no bytes.
  const Text& text() const { return text_; }
  int32_t int32() const { return type_ == ValueType::Int32 ? int_ : 0; }
  float float32() const { return type_ == ValueType::Float ? float_ : 0.0f; }
  double float64() const { return type_ == ValueType::Double ? double_ : 0.0; }
  const Bytes& bytes() const { return bytes_; }

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

 private:
  ValueType type_ = ValueType::None;
  int32_t int_ = 0;
  float float_ = 0.0f;
  double double_ = 0.0;
  Text text_;
  Bytes bytes_;
};

// A table of text keys and values in the order they were first put; putting a key again replaces
// its value in place.
class Hashtable {
 public:
  struct Entry {
    Text key;
    Value value;
  };

  void put(const Text& key, const Value& value);
  void put(const wchar_t* key, const Value& value) { put(Text(key ? key : L""), value); }
  // The value of a key, or null.
  const Value* getValue(const Text& key) const;
  const Value* getValue(const wchar_t* key) const { return getValue(Text(key ? key : L"")); }
  bool contains(const Text& key) const { return getValue(key) != nullptr; }
  size_t getSize() const { return entries_.size(); }
  const Vec<Entry>& entries() const { return entries_; }
  void clear() { entries_.clear(); }

  // Same keys with equal values, in any order.
  bool operator==(const Hashtable& other) const;
  bool operator!=(const Hashtable& other) const { return !(*this == other); }
  // Every entry of `expected` is here with an equal value (this table may hold more).
  bool includes(const Hashtable& expected) const;

 private:
  Vec<Entry> entries_;
};

}  // namespace room
