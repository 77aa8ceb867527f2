// The wire format of the room client and the relay: every value survives a round trip bit for bit,
// the bytes of a small frame are pinned, and malformed or truncated frames and content the wire
// cannot carry are refused with a reason, losing none of the frames before them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "room_client/room_wire.h"
#include "room_fixture.h"

namespace {

using room::Bytes;
using room::Frame;
using room::FrameKind;
using room::Hashtable;
using room::Text;
using room::Value;

// Adds nothing to BoundRuntime: each test starts on a freshly reset module bound to the fake
// table, with no socket device and no relay.
class RoomWire : public roomtest::BoundRuntime {};

// A refused frame fails the test with the encoder's reason but does not stop it, because gtest's
// ASSERT macros cannot be used in a function that returns a value.
Bytes encode(const Frame& f) {
  Bytes out;
  const char* why = nullptr;
  EXPECT_TRUE(room::EncodeFrame(f, &out, &why)) << why;
  return out;
}

// The body of an encoded frame (its length prefix removed).
Bytes body(const Bytes& encoded) { return Bytes(encoded.begin() + 4, encoded.end()); }

// Folds a decode into one string, so that a test can look for a reason in it. The two bracketed
// results contain none of the reasons looked for, so a frame wrongly accepted, or refused without
// a reason, fails the same check.
std::string decodeError(const std::vector<uint8_t>& bytes) {
  Frame f;
  const char* why = nullptr;
  if (room::DecodeFrame(bytes.data(), bytes.size(), &f, &why)) return "(accepted)";
  return why ? why : "(no reason)";
}

// The values are those a careless conversion would change: the ends of int32, a NaN with a
// payload, minus zero, a denormal, empty texts and an empty byte array.
Frame allTypesEvent() {
  Frame f;
  f.kind = FrameKind::RaiseEvent;
  f.flags = room::kEventReliable;
  f.code = 100;
  Hashtable& t = f.table;
  t.put(L"text", Value(Text(L"caf\u00e9 \u6c34 \U0010FFFF")));
  t.put(L"min", Value(std::numeric_limits<int32_t>::min()));
  t.put(L"max", Value(std::numeric_limits<int32_t>::max()));
  // A quiet NaN with 0x1234 in its low bits, copied in as bits so that the payload is known
  // exactly and can be compared after the round trip.
  uint32_t nanBits = 0x7FC01234;
  float nan;
  std::memcpy(&nan, &nanBits, 4);
  t.put(L"nan", Value(nan));
  t.put(L"negzero", Value(-0.0f));
  t.put(L"denormal", Value(std::numeric_limits<float>::denorm_min()));
  t.put(L"double", Value(-1.0 / 3.0));
  t.put(L"empty", Value(static_cast<const uint8_t*>(nullptr), 0));
  // 300 bytes, so the length does not fit in one byte; the pattern wraps at 256 (index 37 gives
  // 259, stored as 3).
  std::vector<uint8_t> blob(300);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 7);
  t.put(L"blob", Value(blob.data(), blob.size()));
  t.put(L"", Value(L""));
  return f;
}

TEST_F(RoomWire, EveryValueTypeSurvivesBitForBitAndInOrder) {
  const Frame sent = allTypesEvent();
  const Bytes b = body(encode(sent));
  Frame got;
  const char* why = nullptr;
  ASSERT_TRUE(room::DecodeFrame(b.data(), b.size(), &got, &why)) << why;
  EXPECT_EQ(got.kind, FrameKind::RaiseEvent);
  EXPECT_EQ(got.code, 100);
  EXPECT_EQ(got.flags, room::kEventReliable);
  ASSERT_EQ(got.table.getSize(), sent.table.getSize());
  // Compares by position, not by key, so a decoder that reordered the entries would fail.
  for (size_t i = 0; i < sent.table.getSize(); ++i) {
    EXPECT_EQ(got.table.entries()[i].key, sent.table.entries()[i].key);
    EXPECT_TRUE(got.table.entries()[i].value == sent.table.entries()[i].value) << i;
  }
  // Checked by bits and by sign because float comparison cannot show either: a NaN is unequal even
  // to itself, and -0.0f equals 0.0f.
  uint32_t bits = 0;
  const float nan = got.table.getValue(L"nan")->float32();
  std::memcpy(&bits, &nan, 4);
  EXPECT_EQ(bits, 0x7FC01234u);
  EXPECT_TRUE(std::signbit(got.table.getValue(L"negzero")->float32()));
  EXPECT_EQ(got.table.getValue(L"text")->text(), Text(L"caf\u00e9 \u6c34 \U0010FFFF"));
}

TEST_F(RoomWire, TheBytesOfASmallEventArePinned) {
  Frame f;
  f.kind = FrameKind::RaiseEvent;
  f.flags = room::kEventReliable;
  f.code = 100;
  f.table.put(L"ev", Value(7));
  // 21 is 4 bytes of header, 2 of entry count, 10 of key (a 2-byte count and two 4-byte
  // characters) and 5 of value (type and int32). The prefix does not count itself, so the whole
  // frame is 25 bytes. Numbers are little-endian.
  const Bytes expected = {0x15, 0, 0, 0,  // body length 21
                          6, 1, 100, 0,   // kind, reliable, code, channel
                          1, 0,           // one entry
                          2, 0, 'e', 0, 0, 0, 'v', 0, 0, 0,  // key "ev"
                          2, 7, 0, 0, 0};                    // int32 7
  EXPECT_EQ(encode(f), expected);
}

TEST_F(RoomWire, MalformedFramesAreRefusedWithAReason) {
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
    const char* reason;
  };
  // Each body is wrong in one way. The two over-limit counts, 0x0401 = 1025 characters and 0x0101
  // = 257 entries, have nothing behind them, so the limit must be checked before the bytes left or
  // the reason would differ. The duplicate keys are two empty ones, and the byte array claims
  // 65535 bytes but brings two.
  const std::vector<Case> cases = {
      {"empty", {}, "empty"},
      {"unknown kind", {99}, "unknown kind"},
      {"field cut short", {65, 1, 1, 0}, "ends inside a field"},
      {"text count past the end", {3, 5, 0, 'a', 0, 0, 0}, "larger than the bytes left"},
      {"text over the limit", {3, 0x01, 0x04}, "too long"},
      {"surrogate in a text", {3, 1, 0, 0x00, 0xD8, 0, 0}, "cannot carry"},
      {"zero character in a text", {3, 1, 0, 0, 0, 0, 0}, "cannot carry"},
      {"character past U+10FFFF", {3, 1, 0, 0, 0, 0x11, 0}, "cannot carry"},
      {"unknown value type", {6, 1, 100, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0}, "unknown type"},
      {"duplicate key", {6, 1, 100, 0, 2, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0}, "appears twice"},
      {"byte array past the end", {6, 1, 100, 0, 1, 0, 0, 0, 5, 0xFF, 0xFF, 0, 0, 1, 2}, "longer than the bytes left"},
      {"table over the limit", {4, 0x01, 0x01, 0}, "too many entries"},
      {"bytes after the last field", {5, 0}, "left after the last field"},
      {"unknown operation in a result", {65, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "unknown operation"},
      {"yes/no field out of range", {69, 1, 0, 1, 0, 'r', 0, 0, 0, 1, 2, 2}, "neither 0 nor 1"},
  };
  for (const Case& c : cases) EXPECT_NE(decodeError(c.body).find(c.reason), std::string::npos) << c.name << ": " << decodeError(c.body);
}

TEST_F(RoomWire, EveryTruncationOfAValidFrameIsRefused) {
  Frame f;
  f.kind = FrameKind::CreateRoom;
  f.name = L"named";
  f.flags = room::kRoomOpen;
  f.maxPlayers = 2;
  f.table = allTypesEvent().table;
  f.names = {Text(L"PROTOCOL"), Text(L"FILTER")};
  const Bytes b = body(encode(f));
  // Starts at the empty body and cuts at every byte, so cuts fall inside fields as well as between
  // them.
  for (size_t size = 0; size < b.size(); ++size) {
    const std::vector<uint8_t> cut(b.begin(), b.begin() + static_cast<long>(size));
    EXPECT_NE(decodeError(cut), "(accepted)") << size;
  }
  // The uncut body must pass, or the refusals above could come from something other than the cut.
  EXPECT_EQ(decodeError(std::vector<uint8_t>(b.begin(), b.end())), "(accepted)");
}

TEST_F(RoomWire, TheEncoderRefusesWhatTheWireCannotCarryAndWritesNothing) {
  struct Case {
    const char* name;
    Frame frame;
    const char* reason;
  };
  std::vector<Case> cases;
  Frame longText;
  longText.kind = FrameKind::JoinRoom;
  longText.name = Text(room::kMaxTextLength + 1, L'x');
  cases.push_back({"text over the limit", longText, "too long"});
  Frame surrogate;
  surrogate.kind = FrameKind::RaiseEvent;
  surrogate.table.put(Text(1, static_cast<wchar_t>(0xDC00)), Value(1));
  cases.push_back({"surrogate key", surrogate, "cannot carry"});
  Frame manyEntries;
  manyEntries.kind = FrameKind::RaiseEvent;
  // The <= makes one entry more than the limit, and the keys k0, k1, ... all differ so that each
  // adds an entry.
  for (uint32_t i = 0; i <= room::kMaxTableEntries; ++i) manyEntries.table.put(Text(L"k") + Text(std::to_wstring(i).c_str()), Value(1));
  cases.push_back({"too many entries", manyEntries, "too many entries"});
  Frame huge;
  huge.kind = FrameKind::RaiseEvent;
  // The blob alone is as large as the largest frame, so the fields around it push the body over.
  std::vector<uint8_t> blob(room::kMaxFrameBytes);
  huge.table.put(L"blob", Value(blob.data(), blob.size()));
  cases.push_back({"body over the largest frame", huge, "larger than the largest frame"});
  for (const Case& c : cases) {
    // Starts with known bytes, so that a refusal which cleared the output or left part of a frame
    // in it would show.
    Bytes out = {1, 2, 3};
    const char* why = nullptr;
    EXPECT_FALSE(room::EncodeFrame(c.frame, &out, &why)) << c.name;
    EXPECT_NE(std::string(why ? why : "").find(c.reason), std::string::npos) << c.name << ": " << (why ? why : "");
    EXPECT_EQ(out, (Bytes{1, 2, 3})) << c.name;
  }
}

TEST_F(RoomWire, TheStreamCutsFramesAcrossAnySplitAndStopsAtABadLength) {
  Frame a;
  a.kind = FrameKind::JoinRoom;
  a.name = L"first";
  Frame b;
  b.kind = FrameKind::LeaveRoom;
  Bytes stream = encode(a);
  const Bytes second = encode(b);
  stream.insert(stream.end(), second.begin(), second.end());
  stream.insert(stream.end(), {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3});  // a length past the limit
  stream.insert(stream.end(), second.begin(), second.end());     // never read: the stream is bad

  room::FrameStream s;
  std::vector<Bytes> bodies;
  const char* why = nullptr;
  std::string firstWhy;
  bool bad = false;
  // One byte at a time is the finest split: every length prefix and every body arrives in pieces,
  // and next() is asked after each byte.
  for (uint8_t byte : stream) {
    s.feed(&byte, 1);
    Bytes out;
    for (room::FrameStream::Result r; (r = s.next(&out, &why)) != room::FrameStream::Result::More;) {
      if (r == room::FrameStream::Result::Bad) {
        // Only the first reason is kept here, since each later call on the bad stream overwrites
        // why with the general one checked at the end.
        if (!bad) firstWhy = why;
        bad = true;
        // A bad stream keeps answering Bad and never More, so without this the inner loop would
        // not end.
        break;
      }
      bodies.push_back(out);
    }
  }
  // Exactly two: the valid frame after the bad length must not come out. Stops the test here if
  // not, because the next lines index both bodies.
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], body(encode(a)));
  EXPECT_EQ(bodies[1], body(second));
  EXPECT_TRUE(bad);
  EXPECT_NE(firstWhy.find("longer than the largest frame"), std::string::npos) << firstWhy;
  EXPECT_EQ(std::string(why), "the stream went bad earlier");
}

}  // namespace
