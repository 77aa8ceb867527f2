/*
 * Runs a small HTTP endpoint on loopback that checks analytics requests and remembers them. Start
 * opens the listener and a thread running serve, which accepts a connection and hands it to
 * handle. That reads the request, takes the next scripted answer, has judge check path, signature
 * and JSON, then replies or leaves the connection hanging. The script, the recorded requests and
 * events and the hung connections are shared with the calling thread under mutex_, while the
 * listener and the stop flag are atomics.
 */
#include "collector.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wolfssl/options.h>
#include <wolfssl/wolfcrypt/md5.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "loopback_listen.h"

namespace collector {

namespace {

constexpr size_t kHeaderMax = 64 * 1024;
constexpr size_t kBodyMax = 16 * 1024 * 1024;
// Applies to each wait for more data, not to the request as a whole.
constexpr int kReadTimeoutMs = 3000;
const char* const kCategories[] = {"design", "quality", "business", "user"};

// Writing the parsed value out again drops the whitespace between tokens and keeps the member
// order, so tests can compare events as text.
std::string compact(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Changes ASCII letters only and keeps the length, so a position found in the lowered copy is
// valid in the original text too.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// Reads until the blank line after the headers and then the Content-Length body; false when the
// peer stops sending or the request is malformed.
bool readRequest(int fd, std::string* head, std::string* body) {
  std::string data;
  char piece[4096];
  size_t headerEnd = std::string::npos;
  size_t length = 0;
  for (;;) {
    // The buffer is examined before more is received, because the body may have arrived together
    // with the headers. The whole buffer is searched again on each pass, since the blank line can
    // be split between two reads.
    if (headerEnd == std::string::npos) {
      headerEnd = data.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        *head = data.substr(0, headerEnd);
        const std::string lowered = lower(*head);
        // The leading line break ties the match to the start of a line, so a header that merely
        // ends in this name is not taken. Those 2 characters and the 15 of the name with its colon
        // make the 17 skipped below. Without the header the length stays 0 and the body is empty.
        const size_t at = lowered.find("\r\ncontent-length:");
        if (at != std::string::npos) length = std::strtoul(head->c_str() + at + 17, nullptr, 10);
        if (length > kBodyMax) return false;
        // Moves from the start of the blank line to the first body byte. With the break at 100 and
        // a length of 20, the body starts at 104 and is complete at 124 bytes.
        headerEnd += 4;
      } else if (data.size() > kHeaderMax) {
        return false;
      }
    }
    if (headerEnd != std::string::npos && data.size() >= headerEnd + length) {
      *body = data.substr(headerEnd, length);
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kReadTimeoutMs) <= 0) return false;
    const ssize_t got = ::recv(fd, piece, sizeof piece, 0);
    if (got <= 0) return false;
    data.append(piece, static_cast<size_t>(got));
  }
}

// Returns the first header of that name, in any letter case, or an empty text when there is none.
// The 3 added to the name's length covers the line break before it and the colon after it. The
// last header has no line break after it in head, so its value runs to the end.
std::string headerValue(const std::string& head, const std::string& name) {
  const std::string lowered = lower(head);
  const size_t at = lowered.find("\r\n" + lower(name) + ":");
  if (at == std::string::npos) return "";
  size_t from = at + 3 + name.size();
  while (from < head.size() && head[from] == ' ') ++from;
  const size_t end = head.find("\r\n", from);
  return head.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// send may accept just part of the text, hence the loop. A peer that has gone ends it quietly, and
// MSG_NOSIGNAL stops that from raising SIGPIPE.
void sendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  // Skips the leading slash: "/1/key/user" gives "1", "key" and "user". A trailing slash adds an
  // empty last part, which changes the count that judge compares, and an empty path gives no
  // parts.
  size_t from = 1;
  while (from <= path.size()) {
    const size_t slash = path.find('/', from);
    parts.push_back(path.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return parts;
}

}  // namespace

std::string Md5Hex(const std::string& text) {
  wc_Md5 md5;
  unsigned char digest[WC_MD5_DIGEST_SIZE];
  wc_InitMd5(&md5);
  wc_Md5Update(&md5, reinterpret_cast<const unsigned char*>(text.data()), static_cast<word32>(text.size()));
  wc_Md5Final(&md5, digest);
  wc_Md5Free(&md5);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  // The high half of the byte comes first, so 0x3a becomes "3a".
  for (unsigned char b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

bool Collector::Start(const Options& options) {
  options_ = options;
  uint16_t bound = 0;
  const int fd = RelayListen(options.port, &bound);
  if (fd < 0) {
    std::fprintf(stderr, "analytics collector: cannot listen on 127.0.0.1:%u: %s\n", options.port,
                 std::strerror(errno));
    return false;
  }
  // Keeps the port actually bound, which differs from the option when that is 0; Refuse needs it
  // to listen on the same port again. The listener and stop flag are set before the thread starts
  // because serve reads them at once.
  port_ = bound;
  listener_ = fd;
  stop_ = false;
  thread_ = std::thread([this] { serve(); });
  return true;
}

void Collector::Stop() {
  // The thread is joined before the listener is closed, so serve is no longer using the
  // descriptor, and hung connections are released last because none can be added by then. Taking
  // the descriptor with exchange lets a second call, such as the destructor's, find nothing left
  // to close.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  const int fd = listener_.exchange(-1);
  if (fd >= 0) ::close(fd);
  ReleaseHung();
}

void Collector::Script(std::vector<Answer> answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces whatever is left of an earlier script.
  script_.assign(answers.begin(), answers.end());
}

bool Collector::Refuse(bool refuse) {
  if (refuse) {
    const int fd = listener_.exchange(-1);
    if (fd >= 0) ::close(fd);
    return true;
  }
  if (listener_ >= 0) return true;
  uint16_t bound = 0;
  const int fd = RelayListen(port_, &bound);
  if (fd < 0) return false;
  listener_ = fd;
  return true;
}

void Collector::ReleaseHung() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int h : hung_) ::close(h);
  hung_.clear();
}

std::vector<Request> Collector::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> Collector::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<std::string> Collector::RestEvents(const std::string& category) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [c, text] : restEvents_)
    if (c == category) out.push_back(text);
  return out;
}

// The count is checked at least once, even when ms is 0. The lock is dropped before the sleep so
// that the serving thread can add requests.
bool Collector::WaitForRequests(size_t count, int ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (requests_.size() >= count) return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void Collector::serve() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(options_.maxSeconds);
  while (!stop_ && std::chrono::steady_clock::now() < end) {
    const int listener = listener_;
    if (listener < 0) {
      // Refuse has closed the listener; the thread idles until there is a new one, the time is up
      // or it is told to stop.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    pollfd p{listener, POLLIN, 0};
    // The short wait lets the loop notice a stop or a changed listener even when no client
    // connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    handle(fd);
  }
}

// Fills in verdict and status, and the events only when all checks pass. The order decides the
// reason given: an unknown path, id or key is 404, then a bad signature 401, then wrong JSON 400,
// so a badly signed body is not parsed at all.
Request Collector::judge(const std::string& path, const std::string& body, Request r) {
  const std::vector<std::string> parts = split(path);
  rapidjson::Document doc;
  if (parts.size() == 6 && parts[0] == "collect" && parts[1] == "api" && parts[3] == "bulk" && parts[4] == "hash") {
    r.service = "collect";
    bool known = false;
    for (const std::string& id : options_.collectIds) known = known || id == parts[2];
    if (!known) {
      r.verdict = "unknown collect id";
      r.status = 404;
    } else if (parts[5] != Md5Hex(body + options_.salt)) {
      r.verdict = "bad signature";
      r.status = 401;
    } else if (doc.Parse(body.c_str(), body.size()).HasParseError() || !doc.IsObject() || doc.MemberCount() != 1 ||
               !doc.HasMember("eventList") || !doc["eventList"].IsArray()) {
      // The condition above parses first and tests for an object before asking for its members,
      // because RapidJSON requires that type for those calls.
      r.verdict = "not an event list";
      r.status = 400;
    } else {
      // The events are checked in one pass and copied in a second, so a single bad event keeps the
      // whole list out.
      bool objects = true;
      for (const rapidjson::Value& e : doc["eventList"].GetArray()) objects = objects && e.IsObject();
      r.verdict = objects ? "ok" : "an event is not an object";
      r.status = objects ? 200 : 400;
      if (objects)
        for (const rapidjson::Value& e : doc["eventList"].GetArray()) r.events.push_back(compact(e));
    }
    return r;
  }
  if (parts.size() == 3 && parts[0] == "1") {
    r.service = "rest";
    r.category = parts[2];
    bool category = false;
    for (const char* c : kCategories) category = category || parts[2] == c;
    if (parts[1] != options_.gameKey || !category) {
      r.verdict = "unknown game key or category";
      r.status = 404;
    } else if (r.authentication != Md5Hex(body + options_.restKey)) {
      r.verdict = "bad signature";
      r.status = 401;
    } else if (doc.Parse(body.c_str(), body.size()).HasParseError() || !doc.IsArray()) {
      r.verdict = "not an array";
      r.status = 400;
    } else {
      // Once flat is false the members are no longer visited, as GetObject needs an object.
      // [{"a":"x"},{"b":1}] is refused whole because 1 is not a string, while an empty array
      // passes with no events.
      bool flat = true;
      for (const rapidjson::Value& e : doc.GetArray()) {
        flat = flat && e.IsObject();
        if (flat)
          for (const auto& m : e.GetObject()) flat = flat && m.value.IsString();
      }
      r.verdict = flat ? "ok" : "an event is not an object of strings";
      r.status = flat ? 200 : 400;
      if (flat)
        for (const rapidjson::Value& e : doc.GetArray()) r.events.push_back(compact(e));
    }
    return r;
  }
  r.verdict = "unknown path";
  r.status = 404;
  return r;
}

void Collector::handle(int fd) {
  std::string head, body;
  // A request that cannot be read in full gets no reply, is not recorded and uses up no scripted
  // answer.
  if (!readRequest(fd, &head, &body)) {
    ::close(fd);
    return;
  }
  Request r;
  const size_t space = head.find(' ');
  // In "POST /1/k/user HTTP/1.1" the spaces are at 4 and 14, which leaves 9 characters of path
  // from position 5. Without a second space the path is empty and a POST is judged an unknown
  // path.
  const size_t space2 = space == std::string::npos ? std::string::npos : head.find(' ', space + 1);
  const std::string method = head.substr(0, space);
  r.path = space2 == std::string::npos ? "" : head.substr(space + 1, space2 - space - 1);
  r.body = body;
  r.authentication = headerValue(head, "Authentication");
  r.contentType = headerValue(head, "Content-Type");
  Answer answer = Answer::Normal;
  {
    // A scripted answer is used up by any request that was read, including one that is refused
    // afterwards.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!script_.empty()) {
      answer = script_.front();
      script_.pop_front();
    }
  }
  if (method != "POST") {
    r.verdict = "not a POST";
    r.status = 405;
  } else {
    r = judge(r.path, body, r);
  }
  // The descriptor passes to hung_ and stays open until ReleaseHung closes it. The verdict and
  // parsed events remain in the recorded request, but they do not join the accepted events.
  if (answer == Answer::Hang) {
    r.status = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(r);
    hung_.push_back(fd);
    return;
  }
  // Replaces the status after judging, so the verdict can still be "ok" and is then sent as the
  // body. The status check below keeps the events of such a request out.
  if (answer == Answer::ServerError) r.status = 500;
  if (r.status == 200) {
    // Only what the collector took in counts as received.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& e : r.events) {
      if (r.service == "collect") events_.push_back(e);
      else restEvents_.emplace_back(r.category, e);
    }
  }
  const char* reason = r.status == 200 ? "OK" : r.status == 500 ? "Internal Server Error" : "Refused";
  const std::string reply = r.status == 200 ? "{}" : r.verdict;
  char line[128];
  std::snprintf(line, sizeof line, "HTTP/1.1 %d %s\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n", r.status,
                reason, reply.size());
  // Sent without holding the lock, so a slow client does not block a test that is reading the
  // results.
  sendAll(fd, std::string(line) + reply);
  {
    // The request is listed after its reply has been sent, so a client may have its answer a
    // moment before Requests shows it; WaitForRequests bridges that gap.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(r);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace collector
