// Store lines captured from the client library of the build before the relay was hardened, read by
// this build: the relay's store service answers the captured requests with the captured replies,
// apart from the low 32 bits of the lobby ids (drawn at random now), and the client reads every
// captured reply back to the same line.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "store_wire.h"
#include "support/captured_frames.h"
#include "support/relay_process.h"

namespace {

std::string textOf(const char* hex) {
  std::string out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

// The line with every lobby id's serial (its low 32 bits) set to 0.
std::string withoutSerials(const std::string& line) {
  static const std::regex lobby("\"lobby\":([0-9]+)");
  std::string out;
  auto at = line.cbegin();
  for (std::sregex_iterator it(line.begin(), line.end(), lobby), end; it != end; ++it) {
    out.append(at, (*it)[0].first);
    out += "\"lobby\":" + std::to_string(std::stoull((*it)[1].str()) & ~uint64_t{0xffffffff});
    at = (*it)[0].second;
  }
  out.append(at, line.cend());
  // A hello's answer now carries its session's secret, new each time, which a reader of the build
  // before passes over.
  static const std::regex secret(",\"secret\":\"[0-9a-f]*\",\"resumed\":(true|false)");
  return std::regex_replace(out, secret, "");
}

std::string readLines(int fd, size_t size) {
  std::string got;
  char buffer[4096];
  while (got.size() < size) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 3000) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, size - got.size()), 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

TEST(CapturedStoreLines, TheServiceAnswersTheCapturedRequestsAsBeforeApartFromLobbySerialsAndTheSessionsSecret) {
  testsupport::RelayProcess relay(VARNOK_RELAY_PROGRAM);
  ASSERT_TRUE(relay.ok());
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(relay.storePort());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  size_t replies = 0;
  for (const capture::Row& row : capture::kRows) {
    if (std::string(row.service) != "store") continue;
    const std::string text = textOf(row.hex);
    if (std::string(row.direction) == "c2s") {
      ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
      continue;
    }
    // A reply of the new relay can differ in length only by the digits of its lobby ids.
    std::string got = readLines(fd, 1);
    while (got.back() != '\n') {
      const std::string more = readLines(fd, 1);
      if (more.empty()) break;
      got += more;
    }
    EXPECT_EQ(withoutSerials(got), withoutSerials(text));
    ++replies;
  }
  EXPECT_GE(replies, 3u);
  ::close(fd);
}

TEST(CapturedStoreLines, TheClientReadsEveryCapturedReplyBackToItsLine) {
  size_t lines = 0;
  for (const capture::Row& row : capture::kRows) {
    if (std::string(row.service) != "store" || std::string(row.direction) != "s2c") continue;
    std::string text = textOf(row.hex);
    ASSERT_EQ(text.back(), '\n');
    text.pop_back();
    storewire::Reply reply;
    std::string error;
    ASSERT_TRUE(storewire::ParseReply(text, &reply, &error)) << error;
    EXPECT_EQ(storewire::WriteReply(reply), text);
    ++lines;
  }
  EXPECT_GE(lines, 3u);
}

}  // namespace
