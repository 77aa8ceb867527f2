// The HTTP client against a small server on 127.0.0.1, over the runtime's sockets and the loader's
// real socket device: URI parsing, the request it sends (method, target, headers, proxies), the
// bodies it reads (Content-Length, until close, chunked), and the ways a request fails (refused
// starts, a short body, a connect time-out, a peer that stops answering, an endless header block,
// a cancelled request).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "http/http.h"
#include "qxcrt/bind.h"
#include "qxcrt/sockets.h"
#include "qxcrt/zyr_api.h"
#include "sockets_loader_side.h"
#include "support/wait.h"
#include "test_server.h"

namespace {

using testsupport::Clock;
using testsupport::msSince;

// Looks up "group/key" in harness::g_settings, so ("connection", "httpconnecttimeout") finds
// "connection/httpconnecttimeout" and "150" comes back as 150. A missing setting returns 1 and
// leaves *out untouched. The map is read at every call, so a test can change a setting after the
// table is bound.
int32_t configInt(const char* group, const char* key, int32_t* out) {
  auto it = harness::g_settings.find(std::string(group) + "/" + key);
  if (it == harness::g_settings.end()) return 1;
  *out = std::atoi(it->second.c_str());
  return 0;
}

// What the callbacks saw.
struct Seen {
  // A failed request also ends in the header callback, so this counts failures as well as header
  // blocks.
  int headers = 0;
  int reads = 0;
  // -1 means no read has come back yet; 0 is a possible result of a read.
  int lastRead = -1;
  // -1 until the first callback, then the error of the latest one: 0 for success, 1 for failure.
  int errorAtHeaders = -1;
};
// Global because the tests pass a null user pointer with their callbacks. A test that waits for a
// second header callback through get() must reset it first, or the wait ends at once on the old
// count.
Seen g_seen;

void onHeaders(CQxHTTP* request, void*) {
  ++g_seen.headers;
  g_seen.errorAtHeaders = request->Error();
}
void onRead(int32_t bytes, void*) {
  ++g_seen.reads;
  g_seen.lastRead = bytes;
}

// Fixture for the tests that need a client, sockets and the scripted server together. Clients are
// locals of the test bodies, so they are destroyed before TearDown takes the sockets away.
class Http : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::resetModule();
    QxCrtSocketsReset();
    QxHttpReset();
    ASSERT_TRUE(socketside::start());
    ASSERT_EQ(QxAppBindLoaderTable(socketTable().table()), nullptr);
    // The record outlives the fixture, so counts of the previous test would otherwise satisfy this
    // one's waits.
    g_seen = {};
  }
  // The table the client runs on: the recording fakes, the loader's sockets and timers, and the
  // settings of the test; a test may replace entries before binding it.
  static testsupport::TestTable socketTable() {
    testsupport::TestTable table = harness::fakeTable();
    socketside::addEntries(table);
    table.set("zyrConfigGetInt", &configInt);
    return table;
  }
  void TearDown() override {
    // The server stops first and the module is reset last, so what SetUp built is taken down from
    // the top.
    server_.stop();
    QxHttpReset();
    QxCrtSocketsReset();
    socketside::stop();
    harness::resetModule();
  }

  // Yields until the condition holds; false after five seconds.
  template <typename F>
  static bool pump(F condition) {
    const auto start = Clock::now();
    // The condition is tested before the first yield, so one that already holds costs no wait. The
    // limit is checked between yields, so a wait can overrun the five seconds by the length of one
    // yield.
    while (!condition()) {
      if (msSince(start) > 5000) return false;
      zyrDeviceYield(10);
    }
    return true;
  }

  // No trailing slash: callers add a path, or a bare query such as "?x".
  std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

  // Runs a GET to the path and waits for the header callback.
  void get(CQxHTTP& http, const std::string& uri) {
    // A failed ASSERT here leaves this helper but not the test that called it; the test runs on
    // with its own checks.
    ASSERT_EQ(http.Get(uri.c_str(), onHeaders, nullptr), 0);
    // Holds after a failure too, so tests of failing requests can use this helper and then look at
    // errorAtHeaders.
    ASSERT_TRUE(pump([] { return g_seen.headers > 0; }));
  }

  std::string firstRequest() {
    // The result of the wait is ignored on purpose: after a time-out the empty string returned
    // below makes the caller's comparison fail, with no access to a missing first element.
    pump([&] { return !server_.requests().empty(); });
    const auto all = server_.requests();
    return all.empty() ? "" : all[0];
  }

  // The pieces stay separate so that a test can choose where the response is split. With
  // closeAfter false the server keeps its end open, and whatever ends the exchange must come from
  // the client.
  static httptest::Reply reply(std::vector<std::string> pieces, bool closeAfter = true) {
    httptest::Reply r;
    r.pieces = std::move(pieces);
    r.closeAfter = closeAfter;
    return r;
  }

  // googletest builds a new fixture for every test, so the script and the list of received
  // requests start afresh and indexes such as requests()[1] count from this test's first request.
  httptest::Server server_;
};

// ---- URIs ---------------------------------------------------------------------------------------------

struct UriCase {
  const char* text;
  // 0 for http, 1 for https, 2 for ftp, 3 for file and 4 for anything else, including text without
  // a scheme.
  int32_t scheme;
  const char* host;  // null: none
  // The port in the text, or else the scheme's default: 80, 443 or 21, and 0 for file and unknown
  // schemes.
  uint16_t port;
  const char* path;  // null: none
};
// googletest finds this by argument-dependent look-up and shows the URI in its messages instead of
// the bytes of the struct.
void PrintTo(const UriCase& c, std::ostream* out) { *out << c.text; }

// The parser needs only the module's memory.
class Uri : public ::testing::TestWithParam<UriCase> {
 protected:
  void SetUp() override {
    harness::resetModule();
    testsupport::TestTable table = harness::fakeTable();
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
  }
  void TearDown() override { harness::resetModule(); }
};
TEST_P(Uri, SplitsSchemeHostPortAndPath) {
  CQxURI uri;
  ASSERT_TRUE(uri.SetURI(GetParam().text));
  EXPECT_EQ(uri.GetScheme(), GetParam().scheme);
  // EXPECT_STREQ takes two null pointers as equal and null as different from "", so a null in the
  // table demands a null result.
  EXPECT_STREQ(uri.Host(), GetParam().host);
  EXPECT_EQ(uri.Port(), GetParam().port);
  // The full text comes back whole, and with it the path.
  EXPECT_STREQ(uri.GetFullURI(), GetParam().text);
  EXPECT_STREQ(uri.Path(), GetParam().path);
  // The host must read the same after this call as before it, also for the cases that have none.
  uri.TerminateHost();
  EXPECT_STREQ(uri.Host(), GetParam().host);
}
INSTANTIATE_TEST_SUITE_P(
    Table, Uri,
    ::testing::Values(UriCase{"http://h:8080/a/b?c=1", 0, "h", 8080, "a/b?c=1"},
                      UriCase{"http://h?x", 0, "h", 80, "?x"}, UriCase{"http://h/", 0, "h", 80, nullptr},
                      UriCase{"http://h", 0, "h", 80, nullptr}, UriCase{"http://h:81?q", 0, "h", 81, "?q"},
                      UriCase{"https://secure/p", 1, "secure", 443, "p"}, UriCase{"ftp://f/x", 2, "f", 21, "x"},
                      UriCase{"file://local/x", 3, "local", 0, "x"}, UriCase{"gopher://g/x", 4, "g", 0, "x"},
                      UriCase{"http://", 0, nullptr, 80, nullptr}, UriCase{"http:///p", 0, nullptr, 80, "p"},
                      UriCase{"plain text", 4, nullptr, 0, nullptr}));

// The first three starts fail for different reasons: a scheme other than http, no host, and no
// scheme at all. None of them may leave the client busy, since the same object then starts a
// proper request.
TEST_F(Http, RefusedStartsReturnNonZeroWithoutCallbacks) {
  CQxHTTP http;
  EXPECT_NE(http.Get("https://127.0.0.1/x", onHeaders, nullptr), 0);
  EXPECT_NE(http.Get("http:///nohost", onHeaders, nullptr), 0);
  EXPECT_NE(http.Get("nothing at all", onHeaders, nullptr), 0);
  server_.script({reply({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"})});
  ASSERT_EQ(http.Get((base() + "/").c_str(), onHeaders, nullptr), 0);
  EXPECT_NE(http.Get((base() + "/").c_str(), onHeaders, nullptr), 0);  // busy
  // Gives a callback wrongly made for a refused start time to arrive. The wait below asks for
  // exactly one, so a second one makes it time out.
  for (int i = 0; i < 10; ++i) zyrDeviceYield(10);
  ASSERT_TRUE(pump([] { return g_seen.headers == 1; }));
  EXPECT_EQ(g_seen.errorAtHeaders, 0);
}

// ---- the request ---------------------------------------------------------------------------------------

TEST_F(Http, TheRequestLineCarriesTheTargetAfterThePort) {
  server_.script({reply({"HTTP/1.1 204 No Content\r\n\r\n"}), reply({"HTTP/1.1 204 No Content\r\n\r\n"})});
  CQxHTTP http;
  get(http, base() + "/a/b?c=1");
  // rfind(text, 0) can match at position 0 alone, so it tests for a prefix; the tests below use it
  // the same way. The port of the URI does not appear in the Host header.
  EXPECT_EQ(firstRequest().rfind("GET /a/b?c=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: ZYR/", 0), 0u)
      << firstRequest();
  g_seen = {};
  get(http, base() + "?x");
  ASSERT_TRUE(pump([&] { return server_.requests().size() == 2; }));
  // A query without a path is sent with a slash in front, so "?x" becomes the target "/?x".
  EXPECT_EQ(server_.requests()[1].rfind("GET /?x HTTP/1.1\r\n", 0), 0u) << server_.requests()[1];
}

TEST_F(Http, AnEmptyBodyMakesAGetAndABodyAPostWithItsLengthAndDefaultType) {
  server_.script({reply({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}),
                  reply({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"})});
  CQxHTTP http;
  // Set before the empty post to show that a request turned into a GET drops even a content type
  // the caller chose: no "Content-" header may be sent.
  ASSERT_TRUE(http.SetRequestHeader("Content-Type", "application/json"));
  ASSERT_EQ(http.Post((base() + "/e").c_str(), "", 0, onHeaders, nullptr), 0);
  ASSERT_TRUE(pump([] { return g_seen.headers == 1; }));
  const std::string get = firstRequest();
  EXPECT_EQ(get.rfind("GET /e HTTP/1.1\r\n", 0), 0u) << get;
  EXPECT_EQ(get.find("Content-"), std::string::npos) << get;

  // Headers stay set from one request to the next. The empty value removes application/json, so
  // the default type is used below.
  ASSERT_TRUE(http.SetRequestHeader("Content-Type", ""));
  // Accepted but without effect: the request still names the URI's host, and "ignored" must not
  // appear anywhere.
  ASSERT_TRUE(http.SetRequestHeader("Host", "ignored"));
  ASSERT_TRUE(http.SetRequestHeader("X-Trace", "7"));
  ASSERT_EQ(http.Post((base() + "/e").c_str(), "{\"a\":1}", 7, onHeaders, nullptr), 0);
  // Waits on the server's list because g_seen was not reset, so its header count already stands at
  // 1 from the first request.
  ASSERT_TRUE(pump([&] { return server_.requests().size() == 2; }));
  const std::string post = server_.requests()[1];
  EXPECT_EQ(post.rfind("POST /e HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Trace: 7\r\nUser-Agent: ZYR/", 0), 0u) << post;
  EXPECT_NE(post.find("\r\nContent-Length: 7\r\nContent-Type: multipart/form-data; "
                      "boundary=--------:fjksalgjalkgjlk:\r\n\r\n{\"a\":1}"),
            std::string::npos)
      << post;
  EXPECT_EQ(post.find("ignored"), std::string::npos);
}

TEST_F(Http, ABodyLargerThanTheSocketTakesIsSentInFull) {
  server_.script({reply({"HTTP/1.1 204 No Content\r\n\r\n"})});
  // 8 << 20 is 8,388,608 bytes, meant to exceed what one send accepts, so the client must carry on
  // from where a partial send stopped.
  std::string body(8 << 20, 'b');
  // A different last byte makes a lost or shifted tail visible, which a body of equal letters
  // could hide.
  body.back() = 'E';
  CQxHTTP http;
  ASSERT_EQ(http.Post((base() + "/up").c_str(), body.data(), static_cast<uint32_t>(body.size()), onHeaders, nullptr),
            0);
  ASSERT_TRUE(pump([] { return g_seen.headers == 1; }));
  EXPECT_EQ(g_seen.errorAtHeaders, 0);
  const std::string request = firstRequest();
  // Must be an ASSERT: with a shorter request the subtraction below would wrap round and substr
  // would throw.
  ASSERT_GT(request.size(), body.size());
  EXPECT_EQ(request.substr(request.size() - body.size()), body);
}

TEST_F(Http, AUserAgentOfTheCallerReplacesTheDefaultAndLineBreaksAreRefused) {
  server_.script({reply({"HTTP/1.1 204 No Content\r\n\r\n"}), reply({"HTTP/1.1 204 No Content\r\n\r\n"})});
  CQxHTTP http;
  ASSERT_TRUE(http.SetRequestHeader("User-Agent", "X"));
  // A line break in a value would start a header line of its own. The call must refuse the whole
  // header, and the checks on the sent request show that no part of it was kept.
  EXPECT_FALSE(http.SetRequestHeader("X-Evil", "a\r\nInjected: yes"));
  EXPECT_FALSE(http.SetRequestHeader("X-Bad\n", "v"));
  EXPECT_FALSE(http.SetRequestHeader("", "v"));
  get(http, base() + "/");
  const std::string request = firstRequest();
  EXPECT_NE(request.find("\r\nUser-Agent: X\r\n"), std::string::npos) << request;
  EXPECT_EQ(request.find("ZYR/"), std::string::npos);
  EXPECT_EQ(request.find("Injected"), std::string::npos);
  EXPECT_EQ(request.find("X-Bad"), std::string::npos);
  // An empty value takes the caller's agent away again.
  ASSERT_TRUE(http.SetRequestHeader("User-Agent", ""));
  g_seen = {};
  get(http, base() + "/");
  ASSERT_TRUE(pump([&] { return server_.requests().size() == 2; }));
  EXPECT_NE(server_.requests()[1].find("\r\nUser-Agent: ZYR/"), std::string::npos) << server_.requests()[1];
}

TEST_F(Http, AConfiguredProxyGetsTheWholeUriAndTheHostHeaderStaysTheUrisHost) {
  server_.script({reply({"HTTP/1.1 204 No Content\r\n\r\n"}), reply({"HTTP/1.1 204 No Content\r\n\r\n"})});
  // The test server plays the proxy. The request reaches it although the URI names another host,
  // which shows that the connection goes to the proxy's address.
  harness::g_settings["connection/httpproxy"] = "127.0.0.1";
  harness::g_settings["connection/httpproxyport"] = std::to_string(server_.port());
  CQxHTTP http;
  get(http, "http://far.example:8080/p?q=1");
  EXPECT_EQ(firstRequest().rfind("GET http://far.example:8080/p?q=1 HTTP/1.1\r\nHost: far.example\r\n", 0), 0u)
      << firstRequest();
  EXPECT_EQ(g_seen.errorAtHeaders, 0);

  // Switched off, the proxy is not used.
  harness::g_settings["connection/usehttpproxy"] = "0";
  // Points the proxy away from the test server, so a client that still used it could not deliver
  // the request checked below.
  harness::g_settings["connection/httpproxyport"] = "1";
  g_seen = {};
  get(http, base() + "/direct");
  ASSERT_TRUE(pump([&] { return server_.requests().size() == 2; }));
  EXPECT_EQ(server_.requests()[1].rfind("GET /direct HTTP/1.1\r\n", 0), 0u);
}

TEST_F(Http, ACancelledRequestLeavesNothingToBeSentWithTheNext) {
  server_.script({reply({"HTTP/1.1 204 No Content\r\n\r\n"})});
  CQxHTTP http;
  ASSERT_EQ(http.Post((base() + "/first").c_str(), "LEFTOVER", 8, onHeaders, nullptr), 0);
  // Cancelled before the test yields even once. The script holds a single reply, which has to
  // serve the second request.
  EXPECT_EQ(http.Cancel(), 0);
  get(http, base() + "/second");
  const std::string request = firstRequest();
  EXPECT_EQ(request.rfind("GET /second HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_EQ(request.find("LEFTOVER"), std::string::npos);
  // Part of the default content type that a post sends; its absence shows that the cancelled
  // request's headers went along with its body.
  EXPECT_EQ(request.find("fjksalgjalkgjlk"), std::string::npos);
  // The cancelled post must not have reached the server at all.
  EXPECT_EQ(server_.requests().size(), 1u);
}

// ---- the response ----------------------------------------------------------------------------------------

struct BodyCase {
  const char* name;
  // Sent one after the other, so a case can split a header name, a chunk size line or the data
  // itself.
  std::vector<std::string> pieces;
  std::string body;
  // 0 where the headers announce no length, as for chunked bodies and those that run until close.
  uint32_t expected;  // ContentExpected after the headers
};
void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }
// Http is already a googletest fixture, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class HttpBodies : public Http, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(HttpBodies, AreReadWholeAndCompleteTheContent) {
  server_.script({reply(GetParam().pieces)});
  CQxHTTP http;
  get(http, base() + "/body");
  ASSERT_EQ(g_seen.errorAtHeaders, 0);
  EXPECT_EQ(http.ContentExpected(), GetParam().expected);
  char buffer[64] = {};
  // Asks for 64 bytes, more than any body in the table, so the end of the content has to finish
  // the read rather than a full buffer. The 0 gives the read no time-out of its own.
  http.ReadContentAsync(buffer, sizeof buffer, 0, onRead, nullptr);
  std::string body;
  ASSERT_TRUE(pump([] { return g_seen.reads > 0; }));
  body.assign(buffer, static_cast<size_t>(g_seen.lastRead));
  // Further reads pick up what a first one left behind.
  while (body.size() < GetParam().body.size() && !http.IsComplete()) {
    // Cleared before the read starts, so a callback made during the call itself would still be
    // counted.
    g_seen.reads = 0;
    http.ReadContentAsync(buffer, sizeof buffer, 2000, onRead, nullptr);
    ASSERT_TRUE(pump([] { return g_seen.reads > 0; }));
    // Ends the loop when a read brings nothing or fails; the comparison below then reports what is
    // missing.
    if (g_seen.lastRead <= 0) break;
    body.append(buffer, static_cast<size_t>(g_seen.lastRead));
  }
  EXPECT_EQ(body, GetParam().body);
  EXPECT_EQ(http.Error(), 0);
  // Once the body is complete this is its real size, even where ContentExpected was 0: 3 for the
  // "Chunked" case.
  EXPECT_EQ(http.ContentLength(), GetParam().body.size());
  EXPECT_EQ(http.ContentReceived(), GetParam().body.size());
  EXPECT_TRUE(http.IsComplete());
}

// ChunkedInPieces cuts the stream inside the first chunk's data and between the second size and
// its line end: 4 bytes "Wiki" and 5 bytes "pedia" must still join to 9. The names become part of
// the test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpBodies,
    ::testing::Values(
        BodyCase{"ContentLength", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, "hello", 5},
        BodyCase{"ContentLengthWithoutSpace", {"HTTP/1.1 200 OK\r\nContent-Length:5\r\n\r\nhello"}, "hello", 5},
        BodyCase{"ContentLengthInPieces",
                 {"HTTP/1.1 200 OK\r\nContent-Len", "gth: 11\r\n\r\nhello", " world"},
                 "hello world",
                 11},
        BodyCase{"UntilClose", {"HTTP/1.1 200 OK\r\nServer: t\r\n\r\nabc", "def"}, "abcdef", 0},
        BodyCase{"Chunked", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}, "abc", 0},
        BodyCase{"ChunkedInPieces",
                 {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWi", "ki\r\n5", "\r\npedia\r\n",
                  "0\r\n\r\n"},
                 "Wikipedia",
                 0},
        // A header name inside another header's value is no header.
        BodyCase{"HeaderMatchedAtLineStartOnly",
                 {"HTTP/1.1 200 OK\r\nX-Note: Content-Length: 99\r\nContent-Length: 2\r\n\r\nok"},
                 "ok",
                 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Http, TheStatusCodeIsReadFromAWellFormedStatusLineOnly) {
  // A code counts when the line starts with an HTTP version, one space follows, and exactly three
  // digits end at a space or the line end. "20", "2000", a doubled space and "ICY" all give 0.
  const std::pair<const char*, int32_t> cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", 200},
      {"HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", 500},
      {"HTTP/1.1 404\r\n\r\n", 404},
      {"HTTP/1.1 20 OK\r\n\r\n", 0},
      {"HTTP/1.1 2000 OK\r\n\r\n", 0},
      {"HTTP/1.1  200 OK\r\n\r\n", 0},
      {"ICY 200 OK\r\n\r\n", 0},
      {"HTTP/1.1 200 OK\r\n", 0},  // the headers have not ended
  };
  for (const auto& [response, status] : cases) {
    // A new client per case, because a header block builds up over successive FeedResponse calls.
    // No connection is needed to feed it.
    CQxHTTP http;
    http.FeedResponse(response, std::strlen(response));
    EXPECT_EQ(http.StatusCode(), status) << response;
  }
}

TEST_F(Http, ReadContentOfMoreThanTheLengthReturnsTheBodyAndClosesTheConnection) {
  // The server leaves the connection open, so the closed socket checked at the end is the client's
  // own doing.
  server_.script({reply({"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, false)});
  CQxHTTP http;
  get(http, base() + "/");
  EXPECT_EQ(http.ContentExpected(), 5u);
  char buffer[10] = {};
  // Asks for 10 bytes where 5 were announced: the call must return with the 5 and not wait for
  // more.
  EXPECT_EQ(http.ReadContent(buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_TRUE(http.IsComplete());
  EXPECT_EQ(QxCrtSocketHandle(100), 0);  // the connection is closed
}

TEST_F(Http, AServerThatClosesAfterThreeOfFiveBytesFailsTheRequestOnce) {
  // Announces five bytes, sends three and closes, so the buffer of five can never be filled.
  server_.script({reply({"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", "abc"})});
  CQxHTTP http;
  get(http, base() + "/");
  char buffer[5] = {};
  http.ReadContentAsync(buffer, sizeof buffer, 0, onRead, nullptr);
  ASSERT_TRUE(pump([&] { return http.Error() == 1; }));
  // Further yields would let a repeated read or failure callback show up in the counts.
  for (int i = 0; i < 5; ++i) zyrDeviceYield(10);
  EXPECT_EQ(g_seen.reads, 1);
  EXPECT_EQ(g_seen.headers, 2);  // the headers, then the failure
  EXPECT_EQ(g_seen.errorAtHeaders, 1);
}

struct FailureCase {
  const char* name;
  httptest::Reply reply;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
class HttpFailures : public Http, public ::testing::WithParamInterface<FailureCase> {};
// These requests start normally and fail later, so the error arrives through the header callback.
// Afterwards the client must be idle and its connection closed.
TEST_P(HttpFailures, EndInTheHeaderCallbackWithTheError) {
  server_.script({GetParam().reply});
  CQxHTTP http;
  get(http, base() + "/");
  EXPECT_EQ(g_seen.errorAtHeaders, 1);
  EXPECT_EQ(http.Error(), 1);
  EXPECT_FALSE(http.Busy());
  EXPECT_EQ(QxCrtSocketHandle(100), 0);
}
httptest::Reply endlessHeader() {
  httptest::Reply r;
  r.pieces.push_back("HTTP/1.1 200 OK\r\n");
  std::string piece(4000, 'h');
  piece += "\r\n";
  // 20 pieces of 4,002 bytes make 80,040 bytes of header lines without the empty line that would
  // end the block.
  for (int i = 0; i < 20; ++i) r.pieces.push_back(piece);
  r.pauseMs = 1;
  // The server does not close, so the failure must come from the client's own limit on the header
  // block.
  r.closeAfter = false;
  return r;
}
// A reply without pieces: the client sees the connection end before a status line.
httptest::Reply closesAtOnce() {
  httptest::Reply r;
  return r;
}
httptest::Reply badChunk() {
  httptest::Reply r;
  // "zz" is no hexadecimal number. It travels in the same piece as the headers, so the error is
  // already known when the header callback is checked.
  r.pieces.push_back("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
  return r;
}
INSTANTIATE_TEST_SUITE_P(Table, HttpFailures,
                         ::testing::Values(FailureCase{"EndlessHeaderBlock", endlessHeader()},
                                           FailureCase{"ClosedBeforeAnyHeader", closesAtOnce()},
                                           FailureCase{"ChunkSizeNotHex", badChunk()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Http, ALookupThatFindsNothingFailsTheRequest) {
  // Unlike a refused start, Get returns 0 here, which get() asserts; the host is looked up
  // afterwards and its failure arrives in the callback.
  CQxHTTP http;
  get(http, "http://no such host../x");
  EXPECT_EQ(g_seen.errorAtHeaders, 1);
}

TEST_F(Http, TheConnectTimeOutComesFromTheConfiguration) {
  httptest::Silent silent;
  harness::g_settings["connection/httpconnecttimeout"] = "150";
  CQxHTTP http;
  const auto start = Clock::now();
  get(http, "http://127.0.0.1:" + std::to_string(silent.port()) + "/");
  EXPECT_EQ(g_seen.errorAtHeaders, 1);
  // 100 rather than the configured 150 leaves room for coarse timers. The upper limit is the five
  // seconds of pump, far below the default of 60, so an ignored setting would fail the test.
  EXPECT_GE(msSince(start), 100);
}

// ---- the system's proxy, the default connect time-out and the look-up queue -------------------------------

std::string g_systemProxy;
// A table entry is a plain function, so the text comes from a global. The pointer returned is good
// until g_systemProxy is next changed.
const char* systemProxy(int32_t property) { return property == 5 ? g_systemProxy.c_str() : ""; }

// Without a configured proxy the system's is used, unless "httpproxiestoignore" names it: an entry
// matches where the proxy text occurs followed by ',' or the list's end. The system proxy here is
// the test server itself, so the request line shows which way the request went.
TEST_F(Http, TheSystemProxyIsUsedUnlessTheIgnoreListNamesIt) {
  const std::string proxy = "127.0.0.1:" + std::to_string(server_.port());
  struct Case {
    std::string ignore;  // empty: no setting
    bool viaProxy;
  };
  const Case cases[] = {{"", true},
                        {proxy, false},
                        {"10.0.0.1:3128," + proxy, false},
                        {proxy + ",10.0.0.1:3128", false},
                        {proxy + "0", true},  // a longer entry that begins with it
                        {proxy + " ,x", true},
                        {"other:8080", true}};
  std::vector<httptest::Reply> replies;
  for (size_t i = 0; i < std::size(cases); ++i) replies.push_back(reply({"HTTP/1.1 204 No Content\r\n\r\n"}));
  server_.script(replies);
  g_systemProxy = proxy;
  size_t served = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ignore);
    // An empty ignore text stands for a missing setting, so the value of the previous case has to
    // be removed, not just left alone.
    harness::g_settings.erase("connection/httpproxiestoignore");
    if (!c.ignore.empty()) harness::g_settings["connection/httpproxiestoignore"] = c.ignore;
    testsupport::TestTable table = socketTable();
    table.set("zyrSocketGetString", &systemProxy);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    g_seen = {};
    CQxHTTP http;
    get(http, base() + "/x");
    ASSERT_TRUE(pump([&] { return server_.requests().size() > served; }));
    // The server's list grows over all cases; served is the index of this case's request.
    const std::string line = server_.requests()[served++];
    // Through a proxy the request line carries the whole URI, directly just the path. Both ways
    // lead to the same server, so this line is what tells them apart.
    const std::string expected = c.viaProxy ? "GET " + base() + "/x HTTP/1.1\r\n" : "GET /x HTTP/1.1\r\n";
    EXPECT_EQ(line.rfind(expected, 0), 0u) << line;
    EXPECT_EQ(g_seen.errorAtHeaders, 0);
  }
}

// Without "httpconnecttimeout" the connect time-out is 60,000 ms, and its expiry is what fails a
// connect that never completes. The timer is caught here and fired at once.
struct CaughtTimer {
  zyrCallback callback = nullptr;
  void* user = nullptr;
  uint32_t ms = 0;
};
// The latest long timer caught; a null callback means none has been set since it was last cleared.
CaughtTimer g_connectTimer;
std::vector<CaughtTimer> g_longTimers;  // every long timer set, in order
int32_t (*g_loaderSetTimer)(uint32_t, zyrCallback, void*);  // the loader's own, as bound before
int32_t catchLongTimers(uint32_t ms, zyrCallback callback, void* user) {
  // Short timers go on to the loader and run as usual. Those of 10,000 ms or more, such as the
  // 60,000 and 30,000 of the time-outs, are recorded and never started, so they expire when a test
  // calls them.
  if (ms < 10000) return g_loaderSetTimer(ms, callback, user);
  g_connectTimer = {callback, user, ms};
  g_longTimers.push_back(g_connectTimer);
  return 0;
}
// Binds the client's table with the long timers caught; false when the loader's timer is missing.
bool bindCatchingLongTimers(testsupport::TestTable table) {
  // Must be read before the new table is bound, while the entry still holds the loader's function.
  // Taken later, or on a second call without a fresh binding, it would be catchLongTimers itself,
  // and a short timer would recurse without end. SetUp's binding provides the right one for each
  // test.
  g_loaderSetTimer = reinterpret_cast<decltype(g_loaderSetTimer)>(
      QxAppBindList.entries[QxAppBindIndexOf("zyrTimerSetTimer")].bound);
  if (!g_loaderSetTimer) return false;
  table.set("zyrTimerSetTimer", &catchLongTimers);
  return QxAppBindLoaderTable(table.table()) == nullptr;
}

TEST_F(Http, ByDefaultAConnectFailsWhenItsSixtySecondTimeOutExpires) {
  httptest::Silent silent;
  ASSERT_TRUE(bindCatchingLongTimers(socketTable()));
  // Clears what an earlier test may have caught, so the wait below sees this request's timer.
  g_connectTimer = {};
  CQxHTTP http;
  ASSERT_EQ(http.Get(("http://127.0.0.1:" + std::to_string(silent.port()) + "/").c_str(), onHeaders, nullptr), 0);
  ASSERT_TRUE(pump([] { return g_connectTimer.callback != nullptr; }));
  EXPECT_EQ(g_connectTimer.ms, 60000u);
  // Nothing else ends the connect meanwhile.
  for (int i = 0; i < 10; ++i) zyrDeviceYield(10);
  EXPECT_EQ(g_seen.headers, 0);
  // Stands in for the expiry. The checks follow without a yield, so the failure must be reported
  // from inside this call.
  g_connectTimer.callback(nullptr, g_connectTimer.user);
  EXPECT_EQ(g_seen.headers, 1);
  EXPECT_EQ(g_seen.errorAtHeaders, 1);
}

// ---- the response time-out ------------------------------------------------------------------------------

// A peer that accepts the connection and then stays silent, before the headers or half-way through
// a body that an asynchronous read without a time-out of its own waits for, is given up when
// "httpresponsetimeout" expires: the request fails through the usual failure path, timed out.
struct SilenceCase {
  const char* name;
  httptest::Reply reply;
  bool readsBody;
};
void PrintTo(const SilenceCase& c, std::ostream* out) { *out << c.name; }
class HttpSilence : public Http, public ::testing::WithParamInterface<SilenceCase> {};
TEST_P(HttpSilence, AnAnswerThatStopsComingFailsAtTheResponseTimeOut) {
  server_.script({GetParam().reply});
  harness::g_settings["connection/httpresponsetimeout"] = "200";
  CQxHTTP http;
  const auto start = Clock::now();
  get(http, base() + "/");
  char body[8] = {};
  // Here the headers succeed first. The read asks for 5 bytes, gets the 2 that came when the
  // time-out expires, and a second header callback then reports the failure.
  if (GetParam().readsBody) {
    EXPECT_EQ(g_seen.errorAtHeaders, 0);
    http.ReadContentAsync(body, 5, 0, onRead, nullptr);
    ASSERT_TRUE(pump([] { return g_seen.reads > 0; }));
    EXPECT_EQ(g_seen.lastRead, 2) << "the bytes that did come are still the caller's";
    EXPECT_EQ(std::string(body, 2), "ab");
  }
  // Already true when no headers came; in the body case it waits for the failure that goes with
  // the short read.
  ASSERT_TRUE(pump([] { return g_seen.errorAtHeaders == 1; }));
  // A little under the 200 ms configured, to allow for coarse timers.
  EXPECT_GE(msSince(start), 150);
  EXPECT_EQ(http.Error(), 1);
  EXPECT_TRUE(http.TimedOut());
  EXPECT_FALSE(http.Busy());
  EXPECT_EQ(QxCrtSocketHandle(100), 0) << "the connection is closed";
  harness::g_settings.erase("connection/httpresponsetimeout");
}
httptest::Reply silentReply() {
  httptest::Reply r;
  r.silent = true;
  return r;
}
httptest::Reply halfABody() {
  httptest::Reply r;
  r.pieces.push_back("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab");
  // Left open after 2 of 5 bytes, so the time-out has to end the request and not a closed
  // connection.
  r.closeAfter = false;
  return r;
}
INSTANTIATE_TEST_SUITE_P(Table, HttpSilence,
                         ::testing::Values(SilenceCase{"NoHeaders", silentReply(), false},
                                           SilenceCase{"HalfABody", halfABody(), true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the setting the answer is awaited 30 s; 0 waits without end. The long timers are caught
// here, and the response timer fired at once.
TEST_F(Http, TheResponseTimeOutIsThirtySecondsByDefaultAndZeroSwitchesItOff) {
  ASSERT_TRUE(bindCatchingLongTimers(socketTable()));
  // The empty string means that the setting is absent; "0" is set as text and must switch the
  // response time-out off.
  for (const char* setting : {"", "0"}) {
    SCOPED_TRACE(*setting ? setting : "no setting");
    harness::g_settings.erase("connection/httpresponsetimeout");
    if (*setting) harness::g_settings["connection/httpresponsetimeout"] = setting;
    server_.script({silentReply()});
    g_seen = {};
    // Drops the timers caught for the previous round's client, which no longer exists, so the
    // lengths below belong to this request alone.
    g_longTimers.clear();
    CQxHTTP http;
    // The server's list is not emptied between rounds, so the wait compares with the count at the
    // start of this one.
    const size_t requestsBefore = server_.requests().size();
    ASSERT_EQ(http.Get((base() + "/").c_str(), onHeaders, nullptr), 0);
    ASSERT_TRUE(pump([&] { return server_.requests().size() > requestsBefore; }));
    // The request has arrived; these yields give the client time to set its response timer, or to
    // show that it sets none.
    for (int i = 0; i < 10; ++i) zyrDeviceYield(10);
    EXPECT_EQ(g_seen.headers, 0);
    std::vector<uint32_t> lengths;
    for (const CaughtTimer& t : g_longTimers) lengths.push_back(t.ms);
    if (*setting) {
      EXPECT_EQ(lengths, std::vector<uint32_t>{60000u}) << "only the connect is timed";
      // Leaves the request unanswered: the client goes out of scope while still waiting, so its
      // destructor has to cope with an open request.
      continue;
    }
    ASSERT_EQ(lengths, (std::vector<uint32_t>{60000u, 30000u}));
    // Index 1 is the response timer, set after the connect's. The connect timer stays in the list,
    // since only the setting of timers is recorded.
    g_longTimers[1].callback(nullptr, g_longTimers[1].user);
    EXPECT_EQ(g_seen.headers, 1);
    EXPECT_EQ(g_seen.errorAtHeaders, 1);
    EXPECT_TRUE(http.TimedOut());
  }
  harness::g_settings.erase("connection/httpresponsetimeout");
}

// Requests started together queue their look-ups; each is served in its turn, in the order made.
TEST_F(Http, SeveralQueuedRequestsAreServedInOrder) {
  server_.script({reply({"HTTP/1.1 204 No Content\r\n\r\n"}), reply({"HTTP/1.1 204 No Content\r\n\r\n"}),
                  reply({"HTTP/1.1 204 No Content\r\n\r\n"})});
  // Three clients, because one refuses a second start while it is busy.
  CQxHTTP first, second, third;
  ASSERT_EQ(first.Get((base() + "/1").c_str(), onHeaders, nullptr), 0);
  ASSERT_EQ(second.Get((base() + "/2").c_str(), onHeaders, nullptr), 0);
  ASSERT_EQ(third.Get((base() + "/3").c_str(), onHeaders, nullptr), 0);
  ASSERT_TRUE(pump([] { return g_seen.headers == 3; }));
  ASSERT_TRUE(pump([&] { return server_.requests().size() == 3; }));
  const auto requests = server_.requests();
  // The list is in the order of arrival, so entry 0 must ask for "/1", entry 1 for "/2" and entry
  // 2 for "/3".
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(requests[i].rfind("GET /" + std::to_string(i + 1) + " HTTP/1.1\r\n", 0), 0u) << requests[i];
  EXPECT_EQ(first.Error(), 0);
  EXPECT_EQ(second.Error(), 0);
  EXPECT_EQ(third.Error(), 0);
}

}  // namespace
