// Frames captured from games of the build before the relay was hardened, read by this build: the
// relay answers the captured requests with the captured bytes, and the wire reads every captured
// frame back to the same bytes, so neither a game of that build nor the relay it spoke to sees a
// change.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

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

TEST_F(CapturedRoomFrames, TheRelayAnswersTheCapturedRequestsWithTheCapturedBytes) {
  testsupport::RelayProcess relay(VARNOK_RELAY_PROGRAM);
  ASSERT_TRUE(relay.ok());
  // The requests go in the order the relay saw them, each given time to be answered before the
  // next, so that the relay's answers to each connection come as they came then.
  std::map<int, int> links;
  std::map<int, std::vector<uint8_t>> expected;
  for (const capture::Row& row : capture::kRows) {
    if (std::string(row.service) != "room") continue;
    int& fd = links[row.connection];
    if (fd == 0) fd = testsupport::ConnectLoopback(relay.roomPort());
    ASSERT_GE(fd, 0);
    const std::vector<uint8_t> bytes = bytesOf(row.hex);
    // The capture holds the host's events only as the guest received them, so the replay ends
    // where the events begin (the wire test below reads those too).
    if (std::string(row.direction) == "c2s" && bytes.size() > 4 &&
        bytes[4] == static_cast<uint8_t>(room::FrameKind::RaiseEvent))
      break;
    if (std::string(row.direction) == "s2c") {
      expected[row.connection].insert(expected[row.connection].end(), bytes.begin(), bytes.end());
      continue;
    }
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(expected.size(), 2u);
  for (const auto& [connection, bytes] : expected)
    EXPECT_EQ(readExactly(links[connection], bytes.size()), bytes) << "connection " << connection;
  for (const auto& [connection, fd] : links) ::close(fd);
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
