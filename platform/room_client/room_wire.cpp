/*
 * Turns frames into bytes and back, and cuts a byte stream into frame bodies. EncodeFrame and
 * DecodeFrame both run codeFrame over a Coder whose constructor fixes the direction, so the order
 * of calls in codeFrame is the wire layout. After a failure the Coder goes quiet, which lets
 * codeFrame run on without checking each field; its callers ask ok() at the end. FrameStream
 * gathers received bytes and hands out one body at a time, without the length prefix that
 * EncodeFrame puts in front, ready for DecodeFrame.
 */
#include "room_client/room_wire.h"

#include <cstring>

namespace room {

namespace {

// One routine per record runs in both directions, so writing and reading cannot drift apart.
// The first failure sticks: later calls do nothing.
class Coder {
 public:
  // A null out_ is what marks a Coder as reading, so out must not be null here.
  explicit Coder(Bytes* out) : out_(out) {}
  Coder(const uint8_t* data, size_t size) : in_(data), left_(size) {}

  bool reading() const { return out_ == nullptr; }
  bool ok() const { return why_ == nullptr; }
  const char* why() const { return why_; }
  size_t left() const { return left_; }
  void fail(const char* why) {
    if (!why_) why_ = why;
  }

  // Appends from data when writing; when reading, fills data and moves in_ and left_ together.
  // After an earlier failure data keeps what it held, so code that acts on a value checks ok()
  // first.
  void raw(void* data, size_t size) {
    if (!ok()) return;
    if (!reading()) {
      const uint8_t* p = static_cast<const uint8_t*>(data);
      out_->insert(out_->end(), p, p + size);
      return;
    }
    if (size > left_) {
      fail("the frame ends inside a field");
      // Zeroed so that the caller does not go on with an unset field.
      std::memset(data, 0, size);
      return;
    }
    std::memcpy(data, in_, size);
    in_ += size;
    left_ -= size;
  }

  // Little-endian on the wire; the host is little-endian too (x86-64), which the assert pins.
  template <typename T>
  void number(T& value) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    raw(&value, sizeof value);
  }
  void u8(uint8_t& v) { number(v); }
  void u16(uint16_t& v) { number(v); }
  void u32(uint32_t& v) { number(v); }
  void i32(int32_t& v) { number(v); }

  void flag(bool& v) {
    uint8_t b = v ? 1 : 0;
    u8(b);
    if (b > 1) fail("a yes/no field is neither 0 nor 1");
    v = b == 1;
  }

  // A count written as a u16 and checked against its limit and against the bytes that each item
  // needs at least, before the caller allocates anything for it.
  uint32_t count(size_t written, uint32_t limit, size_t leastItemBytes, const char* tooMany) {
    // Clamped, because a plain cast would turn 70000 into 4464. The limit is checked against the
    // uncut count.
    uint16_t n = written > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(written);
    if (!reading() && written > limit) {
      fail(tooMany);
      return 0;
    }
    u16(n);
    if (!ok()) return 0;
    if (n > limit) {
      fail(tooMany);
      return 0;
    }
    // With 10 bytes left and 4 bytes an item, 10 / 4 = 2, so a count of 3 fails here.
    if (reading() && leastItemBytes && n > left_ / leastItemBytes) {
      fail("a count is larger than the bytes left in the frame");
      return 0;
    }
    return n;
  }

  // A u16 count, then 4 bytes a character: "ab" takes 2 + 8 = 10 bytes. When reading, the text is
  // first filled with blanks, so one loop serves both directions.
  void text(Text& t) {
    const uint32_t n = count(t.size(), kMaxTextLength, 4, "a text is too long");
    if (!ok()) return;
    if (reading()) t.assign(n, L' ');
    for (uint32_t i = 0; i < n && ok(); ++i) {
      uint32_t c = static_cast<uint32_t>(t[i]);
      u32(c);
      // Checked in both directions, so a text the other side would refuse is not sent either.
      if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) fail("a text holds a character the wire cannot carry");
      t[i] = static_cast<wchar_t>(c);
    }
  }

  // The length is a u32 here, not count's u16. Both length checks come before the assign, so a
  // false length allocates nothing.
  void bytes(Bytes& b, uint32_t limit = kMaxFrameBytes, const char* tooLong = "a byte array is larger than a frame") {
    uint32_t n = static_cast<uint32_t>(b.size());
    if (!reading() && b.size() > limit) fail(tooLong);
    u32(n);
    if (!ok()) return;
    if (reading()) {
      if (n > limit) {
        fail(tooLong);
        return;
      }
      if (n > left_) {
        fail("a byte array is longer than the bytes left in the frame");
        return;
      }
      b.assign(in_, in_ + n);
      in_ += n;
      left_ -= n;
    } else {
      out_->insert(out_->end(), b.begin(), b.end());
    }
  }

  // The type byte comes first and picks the payload. Each case codes a copy of the payload;
  // reading then builds a new Value from it, which sets the type too.
  void value(Value& v) {
    uint8_t type = static_cast<uint8_t>(v.type());
    u8(type);
    if (!ok()) return;
    switch (static_cast<ValueType>(type)) {
      case ValueType::Text: {
        Text t = v.text();
        text(t);
        if (reading()) v = Value(t);
        return;
      }
      case ValueType::Int32: {
        int32_t n = v.int32();
        i32(n);
        if (reading()) v = Value(n);
        return;
      }
      case ValueType::Float: {
        float f = v.float32();
        number(f);
        if (reading()) v = Value(f);
        return;
      }
      case ValueType::Double: {
        double d = v.float64();
        number(d);
        if (reading()) v = Value(d);
        return;
      }
      case ValueType::Bytes: {
        Bytes b = v.bytes();
        bytes(b);
        if (reading()) v = Value(b.data(), b.size());
        return;
      }
      case ValueType::None: break;
    }
    // None ends here as well, so a table holding an empty value can be neither written nor read.
    fail("a value has an unknown type");
  }

  void table(Hashtable& h) {
    // Least entry: an empty key (2 bytes), a type byte and the smallest value (4 bytes).
    const uint32_t n = count(h.getSize(), kMaxTableEntries, 7, "a table has too many entries");
    if (!ok()) return;
    if (!reading()) {
      for (const Hashtable::Entry& entry : h.entries()) {
        // Copies, because text and value take references they may write through, and entries() is
        // const.
        Text key = entry.key;
        Value v = entry.value;
        text(key);
        value(v);
      }
      return;
    }
    h.clear();
    for (uint32_t i = 0; i < n && ok(); ++i) {
      Text key;
      Value v;
      text(key);
      value(v);
      if (!ok()) return;
      // put would quietly replace the first value, so the repeat is refused before it gets there.
      if (h.contains(key)) {
        fail("a table key appears twice");
        return;
      }
      h.put(key, v);
    }
  }

  void texts(TextList& list, uint32_t limit) {
    // The least item is an empty name, which is its 2-byte count alone.
    const uint32_t n = count(list.size(), limit, 2, "a list has too many names");
    if (!ok()) return;
    if (reading()) list.assign(n, Text());
    for (uint32_t i = 0; i < n && ok(); ++i) text(list[i]);
  }

  void rooms(Vec<RoomSummary>& list) {
    // Least room: an empty name (2 bytes), two player bytes and the flag, 5 in all.
    const uint32_t n = count(list.size(), kMaxListedRooms, 5, "a room list has too many rooms");
    if (!ok()) return;
    if (reading()) list.assign(n, RoomSummary());
    for (uint32_t i = 0; i < n && ok(); ++i) {
      RoomSummary& room = list[i];
      text(room.name);
      u8(room.players);
      u8(room.maxPlayers);
      flag(room.open);
    }
  }

 private:
  Bytes* out_ = nullptr;
  const uint8_t* in_ = nullptr;
  size_t left_ = 0;
  const char* why_ = nullptr;
};

// Codes the kind byte, then the fields of that kind; fields a kind does not list are neither sent
// nor changed. Each known kind returns from its case, so the fail after the switch is met only by
// a kind without one.
void codeFrame(Coder& c, Frame& f) {
  uint8_t kind = static_cast<uint8_t>(f.kind);
  c.u8(kind);
  f.kind = static_cast<FrameKind>(kind);
  switch (f.kind) {
    case FrameKind::Hello:
      c.number(f.version);
      c.text(f.name);
      c.text(f.text);
      // A hello of the first version ends here; a later one carries the store session's ticket.
      if (f.version >= kKeepAliveVersion) c.bytes(f.ticket, kMaxTicketBytes, "a ticket is longer than a store ticket");
      return;
    case FrameKind::CreateRoom:
      c.text(f.name);
      c.u8(f.flags);
      c.u8(f.maxPlayers);
      c.table(f.table);
      c.texts(f.names, kMaxListedNames);
      return;
    case FrameKind::JoinRoom:
      c.text(f.name);
      return;
    case FrameKind::JoinRandomRoom:
      c.table(f.table);
      c.u8(f.maxPlayers);
      return;
    case FrameKind::LeaveRoom:
    case FrameKind::KeepAlive:
    case FrameKind::KeepAliveAnswer:
      return;
    case FrameKind::RaiseEvent:
      c.u8(f.flags);
      c.u8(f.code);
      c.u8(f.channel);
      c.table(f.table);
      return;
    case FrameKind::Welcome:
      c.i32(f.error);
      c.text(f.text);
      // A relay of the first version ends its welcome here: that is what says its version.
      if (c.reading() ? c.left() > 0 : f.version > kFirstProtocolVersion) {
        c.number(f.version);
        if (c.ok() && f.version <= kFirstProtocolVersion) c.fail("a welcome's version field says the first version");
      } else if (c.reading()) {
        f.version = kFirstProtocolVersion;
      }
      return;
    case FrameKind::ServerError:
      c.i32(f.error);
      c.text(f.text);
      return;
    case FrameKind::OperationResult:
      c.u8(f.operation);
      // The check is a range, so a new operation outside these two ends must move them.
      if (f.operation < static_cast<uint8_t>(Operation::CreateRoom) ||
          f.operation > static_cast<uint8_t>(Operation::LeaveRoom))
        c.fail("an operation result names an unknown operation");
      c.i32(f.number);
      c.i32(f.error);
      c.text(f.text);
      c.text(f.name);
      c.table(f.table);
      return;
    case FrameKind::PlayerJoined:
      c.i32(f.number);
      c.text(f.name);
      return;
    case FrameKind::PlayerLeft:
      c.i32(f.number);
      return;
    case FrameKind::Event:
      c.i32(f.number);
      c.u8(f.code);
      c.table(f.table);
      return;
    case FrameKind::RoomList:
      c.rooms(f.rooms);
      return;
  }
  c.fail("the frame has an unknown kind");
}

}  // namespace

// The body is built apart from out: its length is known only at the end, and a failure then
// appends nothing to out, which may hold earlier frames. A 5-byte body appends 9 bytes: 5, 0, 0, 0
// and the body.
bool EncodeFrame(const Frame& frame, Bytes* out, const char** why) {
  Bytes body;
  Coder coder(&body);
  // codeFrame takes a frame it may change, so it works on a copy.
  Frame copy = frame;
  codeFrame(coder, copy);
  if (coder.ok() && body.size() > kMaxFrameBytes) coder.fail("the frame is larger than the largest frame");
  if (!coder.ok()) {
    if (why) *why = coder.why();
    return false;
  }
  const uint32_t length = static_cast<uint32_t>(body.size());
  uint8_t prefix[4];
  std::memcpy(prefix, &length, 4);
  out->insert(out->end(), prefix, prefix + 4);
  out->insert(out->end(), body.begin(), body.end());
  return true;
}

// The frame is reset first, so fields its kind does not carry hold their defaults. On false it may
// be partly filled and is not to be used.
bool DecodeFrame(const uint8_t* body, size_t size, Frame* frame, const char** why) {
  *frame = Frame();
  if (size == 0) {
    if (why) *why = "the frame is empty";
    return false;
  }
  Coder coder(body, size);
  codeFrame(coder, *frame);
  if (coder.ok() && coder.left() != 0) coder.fail("bytes are left after the last field of the frame");
  if (!coder.ok()) {
    if (why) *why = coder.why();
    return false;
  }
  return true;
}

void FrameStream::feed(const uint8_t* data, size_t size) {
  if (bad_ || size == 0) return;
  // Drop what has been taken before the buffer grows again.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

// Gives one body a call, so the caller repeats it until More: one feed may bring several frames.
// Bad lasts until clear, since after a wrong length the start of the next frame cannot be found.
FrameStream::Result FrameStream::next(Bytes* body, const char** why) {
  if (bad_) {
    if (why) *why = "the stream went bad earlier";
    return Result::Bad;
  }
  if (buffered() < 4) return Result::More;
  uint32_t length = 0;
  std::memcpy(&length, buffer_.data() + start_, 4);
  // Judged as soon as the prefix is in, so an oversized frame is not waited for.
  if (length == 0 || length > kMaxFrameBytes) {
    bad_ = true;
    if (why) *why = length == 0 ? "a frame has length 0" : "a frame is longer than the largest frame";
    return Result::Bad;
  }
  // With 10 bytes buffered and length 7, 6 < 7 gives More; start_ has not moved, so the next call
  // reads the same prefix again.
  if (buffered() - 4 < length) return Result::More;
  const uint8_t* p = buffer_.data() + start_ + 4;
  body->assign(p, p + length);
  start_ += 4 + length;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return Result::Frame;
}

// The next byte fed counts as the first of a length prefix, so this belongs with a new stream.
void FrameStream::clear() {
  buffer_.clear();
  start_ = 0;
  bad_ = false;
}

}  // namespace room
