// Outside bytes as a stream of frames from a client: cut into frames in pieces of varying size,
// decoded, and handed to the room hub as the relay would, beside a well-behaved client in a room.
// Every frame that decodes encodes back to exactly its bytes; everything the hub queues decodes;
// nothing reads or writes outside its buffers.
// LLVMFuzzerTestOneInput is the libFuzzer entry (built by hand with clang and VARNOK_FUZZ_ONLY);
// here its corpus, tests/fuzz/corpus/platform_room_client_wire, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "harness.h"
#include "qxcrt/bind.h"
#include "room_client/room_hub.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool g_ready;
testsupport::TestTable* g_table;

void setUpOnce() {
  if (g_ready) return;
  harness::resetModule();
  g_table = new testsupport::TestTable(harness::fakeTable());
  check(QxAppBindLoaderTable(g_table->table()) == nullptr);
  g_ready = true;
}

void say(room::Hub& hub, uint32_t id, const room::Frame& f) {
  room::Bytes bytes;
  check(room::EncodeFrame(f, &bytes, nullptr));
  check(hub.receive(id, bytes.data() + 4, bytes.size() - 4, nullptr));
}

uint32_t welcomed(room::Hub& hub) {
  const uint32_t id = hub.open();
  room::Frame hello;
  hello.kind = room::FrameKind::Hello;
  hello.version = room::kProtocolVersion;
  say(hub, id, hello);
  return id;
}

// Everything queued for a connection is a well-formed stream of frames.
void drain(room::Hub& hub, uint32_t id) {
  room::Bytes queued;
  hub.take(id, &queued);
  room::FrameStream stream;
  stream.feed(queued.data(), queued.size());
  room::Bytes body;
  room::FrameStream::Result r;
  while ((r = stream.next(&body, nullptr)) == room::FrameStream::Result::Frame) {
    room::Frame f;
    check(room::DecodeFrame(body.data(), body.size(), &f, nullptr));
  }
  check(r == room::FrameStream::Result::More && stream.buffered() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpOnce();
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 32;
  ++data;
  --size;

  room::Hub hub;
  const uint32_t other = welcomed(hub);
  room::Frame create;
  create.kind = room::FrameKind::CreateRoom;
  create.name = L"fuzz";
  create.flags = room::kRoomVisible | room::kRoomOpen;
  create.table.put(L"PROTOCOL", room::Value(L"6"));
  say(hub, other, create);
  uint32_t id = hub.open();

  room::FrameStream stream;
  room::Bytes body;
  for (size_t fed = 0; fed < size; fed += step) {
    stream.feed(data + fed, size - fed < step ? size - fed : step);
    for (room::FrameStream::Result r; (r = stream.next(&body, nullptr)) == room::FrameStream::Result::Frame;) {
      room::Frame f;
      if (room::DecodeFrame(body.data(), body.size(), &f, nullptr)) {
        room::Bytes again;
        check(room::EncodeFrame(f, &again, nullptr));
        check(again.size() == body.size() + 4 && std::memcmp(again.data() + 4, body.data(), body.size()) == 0);
      }
      if (!hub.isOpen(id)) id = hub.open();
      hub.receive(id, body.data(), body.size(), nullptr);
      drain(hub, id);
      drain(hub, other);
    }
  }
  harness::g_events.clear();
  return 0;
}

#ifndef VARNOK_FUZZ_ONLY
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(RoomWireFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("platform_room_client_wire", LLVMFuzzerTestOneInput), 0);
}
#endif
