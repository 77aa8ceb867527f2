// Data files named by a URL, read over HTTP from a small server on 127.0.0.1 through the loader's
// real sockets: only listed hosts are read, a body's pieces become lines, a 404 page gives one
// empty line, other pages and bodies too large for the buffer fail the load, a URL is read once,
// and a server that never answers ends the wait at the bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config_fetch.h"
#include "frame/config_files.h"
#include "frame/game_reset.h"
#include "harness.h"
#include "http/http.h"
#include "qxcrt/bind.h"
#include "qxcrt/sockets.h"
#include "sockets_loader_side.h"
#include "test_server.h"

namespace {

// Filled by recordLine through a plain function pointer and emptied in SetUp.
std::vector<std::string> g_lines;

int recordLine(int index, const char* line) {
  g_lines.push_back(std::to_string(index) + ":" + line);
  return 0;
}

class ConfigUrl : public ::testing::Test {
 protected:
  // The order matters: the sockets are started and their entries added before the table is bound,
  // and the runtime starts on the bound table. The settings come last, after the resets.
  void SetUp() override {
    harness::resetModule();
    QxCrtSocketsReset();
    QxHttpReset();
    ASSERT_TRUE(socketside::start());
    testsupport::TestTable table = harness::fakeTable();
    socketside::addEntries(table);
    // Binding returns null on success, so anything else ends the set-up here.
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    QxCrtStart();
    GameResetAll();
    // With the balance folder on, its name would be put in front of the URL.
    SetUseBalanceFolder(0);
    harness::g_settings["ZYR/ConfigUrlHosts"] = "example.org, 127.0.0.1";
    g_lines.clear();
  }
  // Stops the server first and then undoes the set-up, roughly in reverse, so no state is left for
  // the next test.
  void TearDown() override {
    server_.stop();
    GameResetAll();
    QxCrtStop();
    QxHttpReset();
    QxCrtSocketsReset();
    socketside::stop();
    harness::resetModule();
  }

  // The port is asked of the running server, so no test depends on a fixed number.
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }
  void serve(const std::string& response) {
    httptest::Reply reply;
    reply.pieces = {response};
    server_.script({reply});
  }
  // Content-Length is taken from the body itself, so the reply is always complete and well formed.
  static std::string ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  httptest::Server server_;
};

TEST_F(ConfigUrl, ABodysPiecesBecomeLinesAndTheUrlIsReadOnce) {
  // A semicolon ends a line just as a line end does. Empty pieces and the "#" line take no index,
  // and "C,3" counts although nothing ends it.
  serve(ok("A,1;B,2\r\n\r\n#skip\nC,3"));
  EXPECT_EQ(RegisterConfigFile(url("/tunables.txt").c_str(), nullptr, -1, &recordLine, -1), 1);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"0:A,1\n", "1:B,2\n", "2:C,3\n"}));
  EXPECT_EQ(GetConfigHttpState(), CONFIG_HTTP_COMPLETE);
  EXPECT_EQ(GetConfigFile(0)->Load(), 0);
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(ConfigUrl, A404PageGivesOneEmptyLineAndOtherPagesNone) {
  // The reply's status is 200; it is the title in the page that marks it as a 404.
  serve(ok("<html><head><title>404 Not Found</title></head></html>"));
  EXPECT_EQ(RegisterConfigFile(url("/gone.txt").c_str(), nullptr, -1, &recordLine, -1), 1);
  // The one line is empty and has no "\n", unlike the lines of an ordinary body.
  EXPECT_EQ(g_lines, (std::vector<std::string>{"0:"}));
  g_lines.clear();
  serve(ok("<html><head><title>500 Oops</title></head></html>"));
  EXPECT_EQ(RegisterConfigFile(url("/broken.txt").c_str(), nullptr, -1, &recordLine, -1), 0);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(ConfigUrl, ABodyLargerThanTheBufferFailsTheLoad) {
  serve(ok(std::string(70000, 'x')));
  EXPECT_EQ(RegisterConfigFile(url("/huge.txt").c_str(), nullptr, -1, &recordLine, -1), 0);
  EXPECT_TRUE(g_lines.empty());
  EXPECT_EQ(GetConfigHttpState(), CONFIG_HTTP_FAILED);
}

TEST_F(ConfigUrl, AServerThatNeverAnswersEndsTheWaitAtTheBound) {
  // Shortens the bound to one second, since this wait runs against a real socket.
  harness::g_settings["ZYR/DataFileFetchSeconds"] = "1";
  httptest::Reply reply;
  reply.silent = true;
  server_.script({reply});
  EXPECT_EQ(RegisterConfigFile(url("/silent.txt").c_str(), nullptr, -1, &recordLine, -1), 0);
  EXPECT_EQ(GetConfigHttpState(), CONFIG_HTTP_FAILED);
}

TEST_F(ConfigUrl, AHostTheSettingsDoNotListIsNotAsked) {
  harness::g_settings["ZYR/ConfigUrlHosts"] = "example.org";
  // A good reply stands ready, so the load can fail only because the host is not listed; the empty
  // request list shows the server was never reached.
  serve(ok("A,1\n"));
  EXPECT_EQ(RegisterConfigFile(url("/x.txt").c_str(), nullptr, -1, &recordLine, -1), 0);
  EXPECT_TRUE(g_lines.empty());
  EXPECT_TRUE(server_.requests().empty());
}

struct HostCase {
  const char* url;
  bool allowed;
};

// Derived from ConfigUrl for its SetUp, which sets the host list the cases are judged by.
class UrlHosts : public ConfigUrl, public ::testing::WithParamInterface<HostCase> {};

TEST_P(UrlHosts, AreMatchedWhole) { EXPECT_EQ(IsConfigUrlAllowed(GetParam().url), GetParam().allowed); }

// Letter case and a port do not matter, but the host must match as a whole: a listed name that is
// only the beginning, or stands before an "@", is refused. So are an empty host and any scheme but
// http.
INSTANTIATE_TEST_SUITE_P(Cases, UrlHosts,
                         ::testing::Values(HostCase{"http://example.org/a", true}, HostCase{"http://EXAMPLE.org:81/a", true},
                                           HostCase{"http://127.0.0.1", true}, HostCase{"http://example.org.evil/a", false},
                                           HostCase{"http://example.org@evil/a", false},
                                           HostCase{"https://example.org/a", false}, HostCase{"http:///a", false},
                                           HostCase{"ftp://example.org/a", false}));

}  // namespace
