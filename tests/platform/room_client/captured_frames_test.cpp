// Frames captured from games of the build before the relay was hardened, read by this build: the
// relay refuses their hello, whose version carries no store ticket, with a reason that says so;
// with the hello's new fields the captured requests are answered with the captured frames (the
// welcome saying the relay's version); and the wire reads every captured frame back to the same
// bytes. (The store's captured lines: tests/tools/relay/captured_lines_test.cpp.)
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "recording_listener.h"
#include "room_client/room_wire.h"
#include "room_fixture.h"
#include "support/captured_frames.h"
#include "support/loopback_socket.h"
#include "support/relay_process.h"

namespace {

std::vector<uint8_t> bytesOf(const char* hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

// Exactly `size` bytes, or fewer when none come for 3 s.
std::vector<uint8_t> readExactly(int fd, size_t size) {
  std::vector<uint8_t> got(size);
  size_t have = 0;
  while (have < size) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 3000) <= 0) break;
    const ssize_t n = ::recv(fd, got.data() + have, size - have, 0);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  got.resize(have);
  return got;
}

using CapturedRoomFrames = roomtest::BoundRuntime;

std::vector<uint8_t> encoded(const room::Frame& f) {
  room::Bytes bytes;
  const char* why = nullptr;
  EXPECT_TRUE(room::EncodeFrame(f, &bytes, &why)) << why;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The frames of a stretch of bytes, each as the wire decodes it.
std::vector<room::Frame> framesOf(const std::vector<uint8_t>& bytes) {
  room::FrameStream in;
  in.feed(bytes.data(), bytes.size());
  std::vector<room::Frame> frames;
  room::Bytes body;
  const char* why = nullptr;
  while (in.next(&body, &why) == room::FrameStream::Result::Frame) {
    room::Frame f;
    EXPECT_TRUE(room::DecodeFrame(body.data(), body.size(), &f, &why)) << why;
    frames.push_back(f);
  }
  return frames;
}

// The captured room requests replayed in the order the relay saw them, each given time to be
// answered before the next; `hello` rewrites each connection's hello first. What the relay
// answered each connection, by connection.
std::map<int, std::vector<uint8_t>> replay(uint16_t port, const std::function<room::Frame(room::Frame)>& hello,
                                           std::map<int, std::vector<uint8_t>>* expected) {
  std::map<int, int> links;
  std::map<int, std::vector<uint8_t>> answers;
  for (const capture::Row& row : capture::kRows) {
    if (std::string(row.service) != "room") continue;
    int& fd = links[row.connection];
    if (fd == 0) fd = testsupport::ConnectLoopback(port);
    EXPECT_GE(fd, 0);
    std::vector<uint8_t> bytes = bytesOf(row.hex);
    // The capture holds the host's events only as the guest received them, so the replay ends
    // where the events begin (the wire test below reads those too).
    if (std::string(row.direction) == "c2s" && bytes.size() > 4 &&
        bytes[4] == static_cast<uint8_t>(room::FrameKind::RaiseEvent))
      break;
    if (std::string(row.direction) == "s2c") {
      (*expected)[row.connection].insert((*expected)[row.connection].end(), bytes.begin(), bytes.end());
      continue;
    }
    if (bytes.size() > 4 && bytes[4] == static_cast<uint8_t>(room::FrameKind::Hello)) bytes = encoded(hello(framesOf(bytes).at(0)));
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Every connection is read before any closes: a close would be told to the other's room.
  for (const auto& [connection, fd] : links) {
    std::vector<uint8_t> got;
    for (std::vector<uint8_t> more; !(more = readExactly(fd, 1)).empty();) {
      got.insert(got.end(), more.begin(), more.end());
      if (got.size() > 1 << 20) break;
    }
    answers[connection] = got;
  }
  for (const auto& [connection, fd] : links) ::close(fd);
  return answers;
}

// A game of the build before says a hello of the first version, which carries no store ticket:
// this relay refuses it at once and says what is missing.
TEST_F(CapturedRoomFrames, TheCapturedHellosAreRefusedNamingTheTicketTheyLack) {
  testsupport::RelayProcess relay(VARNOK_RELAY_PROGRAM);
  ASSERT_TRUE(relay.ok());
  std::map<int, std::vector<uint8_t>> captured;
  const auto answers = replay(relay.roomPort(), [](room::Frame f) { return f; }, &captured);
  ASSERT_EQ(answers.size(), 2u);
  for (const auto& [connection, bytes] : answers) {
    const std::vector<room::Frame> frames = framesOf(bytes);
    ASSERT_FALSE(frames.empty()) << "connection " << connection;
    EXPECT_EQ(frames[0].kind, room::FrameKind::Welcome);
    EXPECT_EQ(frames[0].error, room::kHubBadVersion);
    EXPECT_EQ(roomtest::narrow(frames[0].text), "the relay speaks protocol version 2: a hello of version 1 carries no store ticket");
    for (size_t i = 1; i < frames.size(); ++i)
      EXPECT_NE(frames[i].kind, room::FrameKind::OperationResult) << "nothing after the refused hello is served";
  }
}

// The same requests with the hello's new fields (this version and a ticket, none here: the rooms
// are named after no lobby) play through: the relay answers them with the captured frames, its
// welcome now saying its version.
TEST_F(CapturedRoomFrames, TheCapturedRequestsWithTheNewHelloFieldsPlayThrough) {
  testsupport::RelayProcess relay(VARNOK_RELAY_PROGRAM);
  ASSERT_TRUE(relay.ok());
  std::map<int, std::vector<uint8_t>> captured;
  const auto answers = replay(relay.roomPort(), [](room::Frame f) {
    f.version = room::kProtocolVersion;
    return f;
  }, &captured);
  ASSERT_EQ(captured.size(), 2u);
  for (const auto& [connection, bytes] : captured) {
    std::vector<uint8_t> expected;
    for (room::Frame f : framesOf(bytes)) {
      if (f.kind == room::FrameKind::Welcome) f.version = room::kProtocolVersion;
      const std::vector<uint8_t> one = encoded(f);
      expected.insert(expected.end(), one.begin(), one.end());
    }
    const auto got = answers.find(connection);
    ASSERT_NE(got, answers.end());
    // The capture ends where the events begin: what came after it (the guest's join, told to the
    // host) is not in it.
    ASSERT_GE(got->second.size(), expected.size()) << "connection " << connection;
    EXPECT_EQ(std::vector<uint8_t>(got->second.begin(), got->second.begin() + static_cast<long>(expected.size())), expected)
        << "connection " << connection;
  }
}

TEST_F(CapturedRoomFrames, TheWireReadsEveryCapturedFrameBackToItsBytes) {
  std::map<std::pair<int, std::string>, room::FrameStream> streams;
  size_t frames = 0;
  for (const capture::Row& row : capture::kRows) {
    if (std::string(row.service) != "room") continue;
    const std::vector<uint8_t> bytes = bytesOf(row.hex);
    room::FrameStream& in = streams[{row.connection, row.direction}];
    in.feed(bytes.data(), bytes.size());
    room::Bytes body;
    const char* why = nullptr;
    while (in.next(&body, &why) == room::FrameStream::Result::Frame) {
      room::Frame f;
      ASSERT_TRUE(room::DecodeFrame(body.data(), body.size(), &f, &why)) << why;
      room::Bytes again;
      ASSERT_TRUE(room::EncodeFrame(f, &again, &why)) << why;
      EXPECT_EQ(std::vector<uint8_t>(again.begin() + 4, again.end()), std::vector<uint8_t>(body.begin(), body.end()));
      ++frames;
    }
  }
  EXPECT_GT(frames, 10u);
}

}  // namespace
