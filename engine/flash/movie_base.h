// The movie runtime's foundations: reference counting, the strings and lists it keeps (all through
// the engine's C runtime allocator, so the runtime lives inside the game module's heaps) and the
// log sink that every part reports through.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "qxcrt/qxcrt.h"

namespace movie {

// The strings compare characters with traits of their own, so no build of the module holds a copy
// of the host library's character functions (a debug build would otherwise emit one).
struct CharTraits : std::char_traits<char> {
  static constexpr bool eq(char a, char b) noexcept { return a == b; }
  static constexpr bool lt(char a, char b) noexcept {
    return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
  }
};
using String = std::basic_string<char, CharTraits, qxcrt::Allocator<char>>;
template <typename T>
using Vec = std::vector<T, qxcrt::Allocator<T>>;

// Objects handed between the runtime and its host are shared: each holder takes a reference and
// gives it back; the last one out deletes. A new object starts with one reference, its creator's.
class RefCounted : public QxCrtAllocated {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  void AddRef() { ++refs_; }
  void Release() {
    if (--refs_ == 0) delete this;
  }
  int32_t GetRefCount() const { return refs_; }

 protected:
  virtual ~RefCounted() = default;

 private:
  int32_t refs_ = 1;
};

// A holder of one reference. Taking a raw pointer adopts the reference that comes with it (as from
// a create call); Ptr(p, true) takes a reference of its own.
template <typename T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(T* object) : p_(object) {}
  Ptr(T* object, bool addRef) : p_(object) {
    if (p_ && addRef) p_->AddRef();
  }
  Ptr(const Ptr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Ptr(Ptr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ~Ptr() { Clear(); }
  Ptr& operator=(const Ptr& other) {
    if (other.p_) other.p_->AddRef();
    Clear();
    p_ = other.p_;
    return *this;
  }
  Ptr& operator=(Ptr&& other) noexcept {
    if (this != &other) {
      Clear();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }
  void Clear() {
    if (p_) {
      T* old = p_;
      p_ = nullptr;
      old->Release();
    }
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// States configure a loader (and through it the movies it makes); each says what it is.
enum class StateKind : uint8_t {
  Log,
  FileOpener,
  ActionControl,
  FontProvider,
  ImageFileHandlers,
  Script2,
  Script3,
  Zlib,
  Audio,
  ExternalInterface,
};

class State : public RefCounted {
 public:
  explicit State(StateKind kind) : kind_(kind) {}
  StateKind GetStateKind() const { return kind_; }

 private:
  StateKind kind_;
};

// What a log line is about.
enum class LogKind : uint8_t { Message, Warning, Error };

// The runtime's log sink; the host overrides LogMessageVarg. The base keeps nothing.
class Log : public State {
 public:
  Log() : State(StateKind::Log) {}
  virtual void LogMessageVarg(LogKind kind, const char* format, va_list args) {}
  void LogMessage(LogKind kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

}  // namespace movie
