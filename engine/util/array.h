// The engine's growable array of plain elements: {buffer, length, capacity, flags}. It grows to
// n + (c > 15 ? c / 8 : 2) when a capacity c is too small for n elements, and allocates through
// the engine's array router. Elements are moved as bytes, so T must be trivially copyable.
// Flag bit 0 marks a buffer the array does not own (it is never freed or reallocated).
// A failed allocation leaves the array as it was; the operation reports it by its result.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "qxcrt/qxcrt.h"
#include "util/serial.h"

constexpr uint32_t QX_ARRAY_NOT_OWNED = 1u;

template <typename T>
class CQxArray {
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes");

 public:
  T* m_data = nullptr;
  int32_t m_length = 0;
  int32_t m_capacity = 0;
  uint32_t m_flags = 0;

  CQxArray() = default;
  // Reserves exactly `capacity` elements (none when 0 or less).
  explicit CQxArray(int32_t capacity) {
    if (capacity > 0) SetCapacity(capacity);
  }
  CQxArray(const CQxArray&) = delete;
  CQxArray& operator=(const CQxArray&) = delete;
  ~CQxArray() { ReleaseBuffer(); }

  int32_t Length() const { return m_length; }
  int32_t Capacity() const { return m_capacity; }
  T& operator[](int32_t index) { return m_data[index]; }
  const T& operator[](int32_t index) const { return m_data[index]; }

  // Reallocates to exactly n elements (0 frees the buffer); the length is cut to n. False when
  // the allocation fails or the buffer is not the array's own.
  bool SetCapacity(int32_t n) {
    if (n == m_capacity) return true;
    if (n < 0 || (m_flags & QX_ARRAY_NOT_OWNED)) return false;
    if (n == 0) {
      if (m_data) QxCrtRouterFree(m_data, sizeof(T));
      m_data = nullptr;
    } else {
      void* block = QxCrtRouterRealloc(m_data, static_cast<size_t>(n) * sizeof(T), sizeof(T));
      if (!block) return false;
      m_data = static_cast<T*>(block);
    }
    m_capacity = n;
    if (m_length > n) m_length = n;
    return true;
  }
  // Grows by the engine rule when n exceeds the capacity.
  bool Reserve(int32_t n) {
    if (n <= m_capacity) return true;
    int32_t c = m_capacity;
    int64_t grown = static_cast<int64_t>(n) + (c > 15 ? c / 8 : 2);
    if (grown > INT32_MAX) grown = n;
    return SetCapacity(static_cast<int32_t>(grown));
  }
  // The new element's index, or -1 when the array cannot grow.
  int32_t Append(const T& element) {
    if (m_length == INT32_MAX || !Reserve(m_length + 1)) return -1;
    std::memcpy(static_cast<void*>(&m_data[m_length]), &element, sizeof(T));
    return m_length++;
  }
  // Inserts before index (appends at the length); false when out of range or unable to grow.
  bool InsertAt(const T& element, int32_t index) {
    if (index < 0 || index > m_length || m_length == INT32_MAX || !Reserve(m_length + 1)) return false;
    std::memmove(static_cast<void*>(&m_data[index + 1]), &m_data[index],
                 static_cast<size_t>(m_length - index) * sizeof(T));
    std::memcpy(static_cast<void*>(&m_data[index]), &element, sizeof(T));
    ++m_length;
    return true;
  }
  // Removes first .. end - 1, keeping the order; the range is clipped to the elements.
  int32_t EraseRange(int32_t first, int32_t end) {
    if (first < 0) first = 0;
    if (end > m_length) end = m_length;
    if (first >= end) return first;
    std::memmove(static_cast<void*>(&m_data[first]), &m_data[end],
                 static_cast<size_t>(m_length - end) * sizeof(T));
    m_length -= end - first;
    return first;
  }
  // Removes the first element equal to value; true when one was found.
  bool FindAndErase(const T& value) {
    for (int32_t i = 0; i < m_length; ++i) {
      if (std::memcmp(&m_data[i], &value, sizeof(T)) == 0) {
        EraseRange(i, i + 1);
        return true;
      }
    }
    return false;
  }
  // Copies the other's elements in order; the capacity becomes the other's length when that is
  // below half the capacity or above it. False (and empty) when the array cannot grow.
  bool Assign(const CQxArray& other) {
    if (&other == this) return true;
    m_length = 0;
    int32_t n = other.m_length;
    if (n < m_capacity / 2 || n > m_capacity) {
      if (!SetCapacity(n)) return false;
    }
    if (n) std::memcpy(static_cast<void*>(m_data), other.m_data, static_cast<size_t>(n) * sizeof(T));
    m_length = n;
    return true;
  }
  // Frees an owned buffer; a buffer that is not owned is kept.
  void ReleaseBuffer() {
    if (m_flags & QX_ARRAY_NOT_OWNED) return;
    if (m_data) QxCrtRouterFree(m_data, sizeof(T));
    m_data = nullptr;
    m_length = m_capacity = 0;
  }
  // The length as unsigned 32-bit through the open serialiser. Reading sizes the array to exactly
  // that many elements, all zero; a length that cannot be allocated leaves it empty (false).
  bool SerialiseCount() {
    uint32_t count = static_cast<uint32_t>(m_length);
    if (!QxSerial.reading) return QxSerialU32(&count, 1, 32, 4) == 4;
    count = 0;
    if (QxSerialU32(&count, 1, 32, 4) != 4 || count > INT32_MAX) count = 0;
    m_length = 0;
    if (!SetCapacity(static_cast<int32_t>(count))) return false;
    if (count) std::memset(static_cast<void*>(m_data), 0, count * sizeof(T));
    m_length = static_cast<int32_t>(count);
    return true;
  }
};
