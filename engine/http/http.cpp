// The engine's HTTP client: see http.h.
#include "http/http.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qxcrt/sockets.h"
#include "qxcrt/startup.h"
#include "qxcrt/zyr_api.h"

namespace {

constexpr uint32_t kInProgress = 1001;
constexpr int32_t kDefaultConnectTimeoutMs = 60000;
// A peer that accepts and never answers would otherwise hold the request, and whoever queues
// behind it, until shut-down.
constexpr int32_t kDefaultResponseTimeoutMs = 30000;
constexpr uint32_t kHeaderReadStep = 64;
constexpr uint32_t kChunkLineStep = 128;
constexpr const char* kBoundaryContentType = "multipart/form-data; boundary=--------:fjksalgjalkgjlk:";

using Bytes = std::vector<uint8_t, qxcrt::Allocator<uint8_t>>;

// ---- the module-wide look-up queue -------------------------------------------------------------------

struct LookupEntry {
  char* host;
  zyrInetAddress* address;
  CQxHTTP* request;
  LookupEntry* next;
};

struct LookupQueue {
  LookupEntry* head;
  bool running;
  bool lockMade;
  int32_t lock;
};
LookupQueue g_queue;

class QueueLock {
 public:
  QueueLock() {
    if (g_queue.lock) qxcrt::zyrThreadLockAcquire(g_queue.lock, -1);
  }
  ~QueueLock() {
    if (g_queue.lock) qxcrt::zyrThreadLockRelease(g_queue.lock);
  }
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;
};

void makeQueueLock() {
  if (g_queue.lockMade) return;
  g_queue.lockMade = true;
  if (QxCrtThreadExtAvailable()) g_queue.lock = qxcrt::zyrThreadLockCreate();
}

int32_t startLookupTimer(void*, void*);

void scheduleNextLookup() { zyrTimerSetTimer(0, startLookupTimer, nullptr); }

void lookupFinished(const zyrInetAddress* result, CQxHTTP* request) {
  g_queue.running = false;
  {
    QueueLock hold;
    LookupEntry* front = g_queue.head;
    if (front && front->request == request) {
      g_queue.head = front->next;
      qxcrt::free(front->host);
      qxcrt::free(front);
    }
  }
  request->OnLookupDone(result);
  bool more = false;
  {
    QueueLock hold;
    more = g_queue.head != nullptr;
  }
  if (more) scheduleNextLookup();
}

int32_t onLookup(void* data, void* user) {
  lookupFinished(static_cast<const zyrInetAddress*>(data), static_cast<CQxHTTP*>(user));
  return 0;
}

int32_t startLookupTimer(void*, void*) {
  if (g_queue.running) return 0;
  LookupEntry front{};
  {
    QueueLock hold;
    if (!g_queue.head) return 0;
    front = *g_queue.head;
  }
  if (zyrInetLookup(front.host, front.address, onLookup, front.request) == 0) {
    g_queue.running = true;
  } else {
    lookupFinished(nullptr, front.request);
  }
  return 0;
}

bool queueLookup(const char* host, zyrInetAddress* address, CQxHTTP* request) {
  auto* entry = static_cast<LookupEntry*>(qxcrt::malloc(sizeof(LookupEntry)));
  char* copy = qxcrt::strdup(host);
  if (!entry || !copy) {
    qxcrt::free(entry);
    qxcrt::free(copy);
    return false;
  }
  *entry = {copy, address, request, nullptr};
  bool first = false;
  {
    QueueLock hold;
    LookupEntry** link = &g_queue.head;
    while (*link) link = &(*link)->next;
    *link = entry;
    first = g_queue.head == entry;
  }
  if (first) scheduleNextLookup();
  return true;
}

// Takes the request's entries out of the queue; a running look-up of its own is cancelled.
void dequeueRequest(CQxHTTP* request) {
  bool cancelledFront = false;
  bool more = false;
  {
    QueueLock hold;
    LookupEntry** link = &g_queue.head;
    bool front = true;
    while (*link) {
      LookupEntry* entry = *link;
      if (entry->request == request) {
        if (front && g_queue.running) cancelledFront = true;
        *link = entry->next;
        qxcrt::free(entry->host);
        qxcrt::free(entry);
      } else {
        link = &entry->next;
      }
      front = false;
    }
    more = g_queue.head != nullptr;
  }
  if (cancelledFront) {
    zyrInetLookupCancel();
    g_queue.running = false;
    if (more) scheduleNextLookup();
  }
}

// ---- the request's callbacks ---------------------------------------------------------------------------

CQxHTTP* requestOf(void* user) { return static_cast<CQxHTTP*>(user); }

int32_t onConnect(void*, void* data, void* user) {
  requestOf(user)->OnConnected(data && *static_cast<const int32_t*>(data) == 0);
  return 0;
}
int32_t onWritable(void*, void*, void* user) {
  requestOf(user)->SendMore();
  return 0;
}
int32_t onHeadersReadable(void*, void*, void* user) {
  requestOf(user)->ReceiveHeaders();
  return 0;
}
int32_t onBodyReadable(void*, void*, void* user) {
  requestOf(user)->ContinueRead();
  return 0;
}
int32_t onCompletionTimer(void*, void* user) {
  requestOf(user)->OnCompletion();
  return 0;
}
int32_t onReadTimer(void*, void* user) {
  requestOf(user)->OnReadTimeout();
  return 0;
}
int32_t onConnectTimer(void*, void* user) {
  requestOf(user)->Fail();
  return 0;
}
int32_t onResponseTimer(void*, void* user) {
  requestOf(user)->OnResponseTimeout();
  return 0;
}

// ---- texts -------------------------------------------------------------------------------------------

bool hasLineBreak(const char* text) { return std::strchr(text, '\r') || std::strchr(text, '\n'); }

// A growing request text.
struct Text {
  char* bytes = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
  bool failed = false;
  ~Text() { qxcrt::free(bytes); }
  void append(const char* text, size_t length) {
    if (failed) return;
    if (size + length + 1 > capacity) {
      uint32_t grown = capacity ? capacity * 2 : 256;
      while (grown < size + length + 1) grown *= 2;
      auto* bigger = static_cast<char*>(qxcrt::realloc(bytes, grown));
      if (!bigger) {
        failed = true;
        return;
      }
      bytes = bigger;
      capacity = grown;
    }
    std::memcpy(bytes + size, text, length);
    size += static_cast<uint32_t>(length);
    bytes[size] = '\0';
  }
  void append(const char* text) { append(text, std::strlen(text)); }
};

int32_t configInt(const char* key, int32_t fallback) {
  int32_t value = fallback;
  if (zyrConfigGetInt("connection", key, &value) != 0) value = fallback;
  return value;
}

// Whether the proxy text appears in the comma-separated ignore list.
bool proxyIgnored(const char* proxy) {
  char list[256] = {};
  if (zyrConfigGetString("connection", "httpproxiestoignore", list) != 0) return false;
  const size_t length = std::strlen(proxy);
  for (const char* at = std::strstr(list, proxy); at; at = std::strstr(at + 1, proxy)) {
    const char after = at[length];
    if (after == ',' || after == '\0') return true;
  }
  return false;
}

}  // namespace

void QxHttpReset() {
  while (g_queue.head) {
    LookupEntry* next = g_queue.head->next;
    qxcrt::free(g_queue.head->host);
    qxcrt::free(g_queue.head);
    g_queue.head = next;
  }
  g_queue = {};
}

// The runtime forgets the queue with everything else it keeps between runs of the module.
QX_RESET_HOOK(Http, QxHttpReset);

// ---- CQxURI ------------------------------------------------------------------------------------------

CQxURI::~CQxURI() { Clear(); }

void CQxURI::Clear() {
  qxcrt::free(text_);
  text_ = host_ = path_ = separator_ = nullptr;
  port_ = 0;
  savedSeparator_ = 0;
  scheme_ = OTHER;
}

bool CQxURI::SetURI(const char* text) {
  Clear();
  if (!text) return false;
  text_ = qxcrt::strdup(text);
  if (!text_) return false;
  static const struct {
    const char* prefix;
    int32_t scheme;
    uint16_t port;
  } kSchemes[] = {{"http://", HTTP, 80}, {"https://", HTTPS, 443}, {"ftp://", FTP, 21}, {"file://", FILE, 0}};
  char* host = nullptr;
  for (const auto& entry : kSchemes) {
    const size_t length = std::strlen(entry.prefix);
    if (std::strncmp(text_, entry.prefix, length) == 0) {
      scheme_ = entry.scheme;
      port_ = entry.port;
      host = text_ + length;
      break;
    }
  }
  if (!host) {
    char* marker = std::strstr(text_, "://");
    if (marker && marker[3]) host = marker + 3;
  }
  if (!host) return true;
  char* at = host;
  while (*at && *at != '/' && *at != ':' && *at != '?') ++at;
  if (*at == '/' || *at == '?') {
    separator_ = at;
    savedSeparator_ = *at;
    path_ = *at == '?' ? at : at + 1;
    *at = '\0';
  } else if (*at == ':') {
    separator_ = at;
    savedSeparator_ = ':';
    *at = '\0';
    char* digits = at + 1;
    uint32_t port = 0;
    bool any = false;
    while (std::isdigit(static_cast<unsigned char>(*digits))) {
      port = port * 10 + static_cast<uint32_t>(*digits - '0');
      if (port > 0xFFFF) port = 0xFFFF + 1;
      any = true;
      ++digits;
    }
    if (any) port_ = static_cast<uint16_t>(port > 0xFFFF ? 0 : port);
    // A query straight after the port keeps its '?'; a '/' is dropped as after a host.
    if (*digits == '?') path_ = digits;
    else if (*digits && digits[1]) path_ = digits + 1;
  }
  host_ = *host ? host : nullptr;
  // After '?' the path starts at the terminator itself and reads whole once it is restored.
  if (path_ && !*path_ && savedSeparator_ != '?') path_ = nullptr;
  return true;
}

void CQxURI::TerminateHost() {
  if (separator_) *separator_ = '\0';
}

void CQxURI::RestoreSeparator() {
  if (separator_) *separator_ = savedSeparator_;
}

const char* CQxURI::GetFullURI() {
  RestoreSeparator();
  return text_ ? text_ : "";
}

// ---- CQxHTTP: set-up ---------------------------------------------------------------------------------

CQxHTTP::CQxHTTP() {
  makeQueueLock();
  headerBuffer_ = QxCrtNew<Bytes>();
  chunkBuffer_ = QxCrtNew<Bytes>();
  parts_ = QxCrtNew<std::vector<Part, qxcrt::Allocator<Part>>>();
  headers_ = QxCrtNew<std::vector<Header, qxcrt::Allocator<Header>>>();
}

CQxHTTP::~CQxHTTP() {
  Cancel();
  ClearParts();
  if (headers_) {
    for (Header& h : *headers_) {
      qxcrt::free(h.name);
      qxcrt::free(h.value);
    }
  }
  QxCrtDelete(headers_);
  QxCrtDelete(parts_);
  QxCrtDelete(chunkBuffer_);
  QxCrtDelete(headerBuffer_);
}

bool CQxHTTP::SetRequestHeader(const char* name, const char* value) {
  if (!headers_ || !name || !*name || !value || hasLineBreak(name) || hasLineBreak(value)) return false;
  for (size_t i = 0; i < headers_->size(); ++i) {
    Header& h = (*headers_)[i];
    if (std::strcmp(h.name, name) != 0) continue;
    if (!*value) {
      qxcrt::free(h.name);
      qxcrt::free(h.value);
      headers_->erase(headers_->begin() + static_cast<long>(i));
      return true;
    }
    char* copy = qxcrt::strdup(value);
    if (!copy) return false;
    qxcrt::free(h.value);
    h.value = copy;
    return true;
  }
  if (!*value) return true;
  Header h{qxcrt::strdup(name), qxcrt::strdup(value)};
  if (!h.name || !h.value) {
    qxcrt::free(h.name);
    qxcrt::free(h.value);
    return false;
  }
  headers_->push_back(h);
  return true;
}

bool CQxHTTP::AppendPart(const void* bytes, uint32_t size) {
  if (!parts_) return false;
  auto* copy = static_cast<uint8_t*>(qxcrt::malloc(size ? size : 1));
  if (!copy) return false;
  if (size) std::memcpy(copy, bytes, size);
  parts_->push_back({copy, size, 0});
  requestSize_ += size;
  return true;
}

void CQxHTTP::ClearParts() {
  if (!parts_) return;
  for (Part& p : *parts_) qxcrt::free(p.bytes);
  parts_->clear();
  currentPart_ = 0;
}

int32_t CQxHTTP::Get(const char* uri, QxHttpHeaderCallback headerCallback, void* userData) {
  return Post(uri, nullptr, 0, headerCallback, userData);
}

int32_t CQxHTTP::Post(const char* uri, const void* body, uint32_t bodyLength, QxHttpHeaderCallback headerCallback,
                      void* userData) {
  if (busy_) return 1;
  Cancel();
  if (!headerBuffer_ || !chunkBuffer_ || !parts_ || !headers_ || !uri_.SetURI(uri)) return 1;
  headerBuffer_->clear();
  chunkBuffer_->clear();
  chunkReadPosition_ = 0;
  sendPosition_ = 0;
  headerEnd_ = -1;
  asyncPending_ = false;
  contentLength_ = received_ = bytesRead_ = 0;
  chunkRemaining_ = 0;
  chunked_ = lastChunkSeen_ = chunkHeaderNeeded_ = false;
  closeAtEnd_ = false;
  timedOut_ = false;
  proxyCheckPending_ = true;
  viaProxy_ = false;
  proxyOff_ = false;
  requestSize_ = sentTotal_ = 0;
  ClearParts();

  if (uri_.GetScheme() != CQxURI::HTTP) return 1;
  error_ = 0;

  const char* lookupHost = uri_.Host();
  proxyOff_ = configInt("usehttpproxy", 1) == 0;
  if (!proxyOff_) {
    char proxy[256] = {};
    if (zyrConfigGetString("connection", "httpproxy", proxy) == 0 && proxy[0]) {
      // A proxy name cut to fit would send the request to some other host.
      const size_t length = std::strlen(proxy);
      if (length >= sizeof proxyHost_) return 1;
      std::memcpy(proxyHost_, proxy, length + 1);
      proxyPort_ = configInt("httpproxyport", 80);
      viaProxy_ = true;
      lookupHost = proxyHost_;
    }
  }
  if (!lookupHost) return 1;

  headerCallback_ = headerCallback;
  userData_ = userData;
  busy_ = true;
  readCallback_ = nullptr;
  if (body && bodyLength > 0 && !AppendPart(body, bodyLength)) {
    busy_ = false;
    return 1;
  }
  if (!queueLookup(lookupHost, &address_, this)) {
    busy_ = false;
    ClearParts();
    return 1;
  }
  return error_;
}

int32_t CQxHTTP::Cancel() {
  zyrTimerCancelTimer(onCompletionTimer, this);
  zyrTimerCancelTimer(onReadTimer, this);
  zyrTimerCancelTimer(onConnectTimer, this);
  zyrTimerCancelTimer(onResponseTimer, this);
  completionQueued_ = false;
  dequeueRequest(this);
  CloseSocket();
  // Nothing of a cancelled request may be sent with the next one.
  ClearParts();
  busy_ = false;
  return 0;
}

void CQxHTTP::CloseSocket() {
  if (descriptor_ >= 0) QxCrtSocketClose(descriptor_);
  descriptor_ = -1;
  socket_ = 0;
}

void CQxHTTP::Fail() {
  Cancel();
  error_ = 1;
  if (readCallback_) {
    asyncPending_ = false;
    readCallback_(static_cast<int32_t>(bytesRead_), userData_);
  }
  if (headerCallback_) headerCallback_(this, userData_);
}

// ---- connecting and sending ----------------------------------------------------------------------------

void CQxHTTP::OnLookupDone(const zyrInetAddress* result) {
  if (!result) {
    Fail();
    return;
  }
  CloseSocket();
  descriptor_ = qxcrt::socket(2, 1, 6);
  if (descriptor_ < 0) {
    Fail();
    return;
  }
  int32_t on = 1;
  qxcrt::ioctl(descriptor_, 1, &on);
  socket_ = QxCrtSocketHandle(descriptor_);

  if (proxyCheckPending_ && !viaProxy_ && !proxyOff_) {
    proxyCheckPending_ = false;
    const char* system = zyrSocketGetString(5);
    if (system && *system && !proxyIgnored(system)) {
      const char* colon = std::strchr(system, ':');
      size_t length = colon ? static_cast<size_t>(colon - system) : std::strlen(system);
      if (length > 128) length = 128;
      std::memcpy(proxyHost_, system, length);
      proxyHost_[length] = '\0';
      proxyPort_ = colon ? std::atoi(colon + 1) : 80;
      viaProxy_ = true;
      if (!queueLookup(proxyHost_, &address_, this)) Fail();
      return;
    }
  }
  proxyCheckPending_ = false;
  const uint16_t port = static_cast<uint16_t>(viaProxy_ ? proxyPort_ : uri_.Port());
  address_.port = zyrInetHtons(port);
  // Armed first: a connect that succeeds at once sends the request (and cancels this) before the
  // call returns.
  connectTimeoutMs_ = configInt("httpconnecttimeout", kDefaultConnectTimeoutMs);
  if (connectTimeoutMs_ > 0) zyrTimerSetTimer(static_cast<uint32_t>(connectTimeoutMs_), onConnectTimer, this);
  zyrSocketGetError();
  if (zyrSocketConnect(socket_, &address_, onConnect, this) != 0 && zyrSocketGetError() != kInProgress) Fail();
}

void CQxHTTP::OnConnected(bool ok) {
  if (!busy_) return;
  if (!ok) {
    Fail();
    return;
  }
  SendRequest();
}

void CQxHTTP::SendRequest() {
  zyrTimerCancelTimer(onConnectTimer, this);
  // Armed before the first send: an answer that arrives at once may complete before it returns.
  const int32_t responseTimeoutMs = configInt("httpresponsetimeout", kDefaultResponseTimeoutMs);
  if (responseTimeoutMs > 0) zyrTimerSetTimer(static_cast<uint32_t>(responseTimeoutMs), onResponseTimer, this);
  const bool post = parts_ && !parts_->empty();
  Text text;
  text.append(post ? "POST " : "GET ");
  if (viaProxy_) {
    text.append(uri_.GetFullURI());
    uri_.TerminateHost();
  } else {
    uri_.RestoreSeparator();
    text.append("/");
    if (uri_.Path()) text.append(uri_.Path());
    uri_.TerminateHost();
  }
  text.append(" HTTP/1.1\r\nHost: ");
  if (uri_.Host()) text.append(uri_.Host());
  bool userAgent = false;
  bool contentType = false;
  for (const Header& h : *headers_) {
    if (std::strcmp(h.name, "Host") == 0 || std::strcmp(h.name, "Content-Length") == 0) continue;
    if (!post && std::strncmp(h.name, "Content-", 8) == 0) continue;
    if (std::strcmp(h.name, "User-Agent") == 0) userAgent = true;
    if (std::strcmp(h.name, "Content-Type") == 0) contentType = true;
    text.append("\r\n");
    text.append(h.name);
    text.append(": ");
    text.append(h.value);
  }
  if (!userAgent) {
    text.append("\r\nUser-Agent: ZYR/");
    text.append(zyrDeviceGetString(0));
    text.append("/");
    text.append(zyrDeviceGetString(2));
    text.append("/");
    text.append(zyrDeviceGetString(9));
  }
  if (post) {
    char length[32];
    std::snprintf(length, sizeof length, "%u", requestSize_);
    text.append("\r\nContent-Length: ");
    text.append(length);
    if (!contentType) {
      text.append("\r\nContent-Type: ");
      text.append(kBoundaryContentType);
    }
  }
  text.append("\r\n\r\n");
  if (text.failed) {
    Fail();
    return;
  }
  auto* copy = static_cast<uint8_t*>(qxcrt::malloc(text.size));
  if (!copy) {
    Fail();
    return;
  }
  std::memcpy(copy, text.bytes, text.size);
  parts_->insert(parts_->begin(), Part{copy, text.size, 0});
  requestSize_ += text.size;
  currentPart_ = 0;
  SendMore();
}

void CQxHTTP::SendMore() {
  if (!busy_ || socket_ == 0 || !parts_) return;
  while (currentPart_ < parts_->size()) {
    Part& part = (*parts_)[currentPart_];
    if (part.sent < part.size) {
      zyrSocketGetError();
      const int32_t sent = zyrSocketSend(socket_, part.bytes + part.sent, part.size - part.sent, 0);
      if (sent < 0) {
        // A full send buffer is a reason to wait, not to fail.
        if (zyrSocketGetError() == 1000) {
          zyrSocketWritable(socket_, onWritable, this);
          return;
        }
        Fail();
        return;
      }
      part.sent += static_cast<uint32_t>(sent);
      sentTotal_ += static_cast<uint32_t>(sent);
    }
    if (part.sent < part.size) {
      zyrSocketWritable(socket_, onWritable, this);
      return;
    }
    ++currentPart_;
  }
  ClearParts();
  ReceiveHeaders();
}

// ---- the response's headers ------------------------------------------------------------------------------

void CQxHTTP::ReceiveHeaders() {
  if (!busy_ || descriptor_ < 0 || headerEnd_ >= 0) return;
  uint8_t piece[kHeaderReadStep];
  for (;;) {
    const ssize_t got = qxcrt::recv(descriptor_, piece, sizeof piece, 0);
    if (got == 0 || (got < 0 && QxCrtErrno() != EAGAIN)) {
      Fail();
      return;
    }
    if (got < 0) {
      zyrSocketReadable(socket_, onHeadersReadable, this);
      return;
    }
    if (!FeedResponse(piece, static_cast<size_t>(got))) return;
    if (headerEnd_ >= 0) return;
  }
}

bool CQxHTTP::FeedResponse(const void* bytes, size_t size) {
  if (!headerBuffer_) return false;
  if (headerEnd_ >= 0) {
    // After the headers, bytes belong to the body's buffers.
    Bytes& target = chunked_ ? *chunkBuffer_ : *headerBuffer_;
    const auto* b = static_cast<const uint8_t*>(bytes);
    target.insert(target.end(), b, b + size);
    return true;
  }
  const size_t before = headerBuffer_->size();
  const auto* b = static_cast<const uint8_t*>(bytes);
  headerBuffer_->insert(headerBuffer_->end(), b, b + size);
  // Look for the blank line from just before the new bytes.
  const size_t from = before >= 3 ? before - 3 : 0;
  const uint8_t* data = headerBuffer_->data();
  const size_t total = headerBuffer_->size();
  for (size_t i = from; i + 4 <= total; ++i) {
    if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n') {
      if (i + 4 > HTTP_HEADER_MAX) break;
      headerEnd_ = static_cast<int32_t>(i + 4);
      return ParseHeaders();
    }
  }
  if (total >= HTTP_HEADER_MAX) {
    // A header block that never ends is refused rather than kept growing.
    Fail();
    return false;
  }
  return true;
}

bool CQxHTTP::GetHeader(const char* name, char* out, size_t size) const {
  if (!name || !*name || !headerBuffer_ || headerEnd_ < 0 || !out || size == 0) return false;
  const char* block = reinterpret_cast<const char*>(headerBuffer_->data());
  const size_t end = static_cast<size_t>(headerEnd_);
  const size_t nameLength = std::strlen(name);
  // Header lines start after a line break; the status line is no header.
  for (size_t i = 0; i + 2 <= end; ++i) {
    if (block[i] != '\r' || block[i + 1] != '\n') continue;
    const size_t line = i + 2;
    if (line + nameLength + 1 > end) break;
    bool same = true;
    for (size_t k = 0; k < nameLength && same; ++k)
      same = std::tolower(static_cast<unsigned char>(block[line + k])) ==
             std::tolower(static_cast<unsigned char>(name[k]));
    if (!same || block[line + nameLength] != ':') continue;
    size_t value = line + nameLength + 1;
    while (value < end && (block[value] == ' ' || block[value] == '\t')) ++value;
    size_t stop = value;
    while (stop + 1 < end && !(block[stop] == '\r' && block[stop + 1] == '\n')) ++stop;
    if (stop + 1 >= end) stop = end;
    const size_t length = stop - value;
    if (length + 1 > size) return false;
    std::memcpy(out, block + value, length);
    out[length] = '\0';
    return true;
  }
  return false;
}

int32_t CQxHTTP::StatusCode() const {
  if (!headerBuffer_ || headerEnd_ < 0) return 0;
  const char* line = reinterpret_cast<const char*>(headerBuffer_->data());
  const size_t end = static_cast<size_t>(headerEnd_);
  // "HTTP/" digits "." digits, one space, then exactly three digits and a space or the line's end.
  size_t i = 0;
  if (end < 5 || std::strncmp(line, "HTTP/", 5) != 0) return 0;
  i = 5;
  while (i < end && ((line[i] >= '0' && line[i] <= '9') || line[i] == '.')) ++i;
  if (i >= end || line[i] != ' ') return 0;
  ++i;
  int32_t code = 0;
  for (int k = 0; k < 3; ++k, ++i) {
    if (i >= end || line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  if (i < end && line[i] != ' ' && line[i] != '\r') return 0;
  return code;
}

bool CQxHTTP::ParseHeaders() {
  sendPosition_ = static_cast<uint32_t>(headerEnd_);
  char value[256];
  contentLength_ = 0;
  if (GetHeader("Content-Length", value, sizeof value)) {
    const long long parsed = std::strtoll(value, nullptr, 10);
    contentLength_ = parsed > 0 && parsed <= 0xFFFFFFFFll ? static_cast<uint32_t>(parsed) : 0;
  }
  closeAtEnd_ = GetHeader("Connection", value, sizeof value) && std::strcmp(value, "Close") == 0;
  if (GetHeader("Transfer-Encoding", value, sizeof value) && std::strstr(value, "chunked")) {
    chunked_ = true;
    chunkHeaderNeeded_ = true;
    chunkBuffer_->assign(headerBuffer_->begin() + headerEnd_, headerBuffer_->end());
    headerBuffer_->resize(static_cast<size_t>(headerEnd_));
    chunkReadPosition_ = 0;
    if (!ReadChunkSize()) return false;
  }
  busy_ = false;
  if (headerCallback_) headerCallback_(this, userData_);
  return true;
}

// ---- the body --------------------------------------------------------------------------------------------

bool CQxHTTP::ReadChunkSize() {
  Bytes& buffer = *chunkBuffer_;
  const size_t start = chunkReadPosition_;
  size_t lineEnd = start;
  while (lineEnd + 1 < buffer.size() && !(buffer[lineEnd] == '\r' && buffer[lineEnd + 1] == '\n')) ++lineEnd;
  if (lineEnd + 1 >= buffer.size()) {
    if (buffer.size() - start > HTTP_CHUNK_LINE_MAX) {
      Fail();
      return false;
    }
    return true;  // the line is not complete yet
  }
  if (lineEnd - start > HTTP_CHUNK_LINE_MAX) {
    Fail();
    return false;
  }
  char line[HTTP_CHUNK_LINE_MAX + 1];
  std::memcpy(line, buffer.data() + start, lineEnd - start);
  line[lineEnd - start] = '\0';
  unsigned size = 0;
  if (std::sscanf(line, "%x", &size) != 1 || size > 0xFFFFFFFDu) {
    Fail();
    return false;
  }
  chunkHeaderNeeded_ = false;
  chunkRemaining_ = size + 2;
  chunkReadPosition_ = static_cast<uint32_t>(lineEnd + 2);
  if (chunkReadPosition_ >= buffer.size()) {
    buffer.clear();
    chunkReadPosition_ = 0;
  }
  if (size == 0) {
    contentLength_ = received_;
    lastChunkSeen_ = true;
    zyrTimerCancelTimer(onReadTimer, this);
    zyrTimerCancelTimer(onResponseTimer, this);
    if (readCallback_) QueueCompletion();
  }
  return true;
}

void CQxHTTP::QueueCompletion() {
  completionQueued_ = true;
  zyrTimerSetTimer(0, onCompletionTimer, this);
}

void CQxHTTP::ContentEnded(uint32_t total) {
  contentLength_ = total;
  zyrTimerCancelTimer(onReadTimer, this);
  zyrTimerCancelTimer(onResponseTimer, this);
  const bool notify = !asyncPending_ && readCallback_;
  CloseSocket();
  if (notify) QueueCompletion();
}

int32_t CQxHTTP::ReadRaw(uint8_t* destination, uint32_t length) {
  if (chunkHeaderNeeded_) return -1;
  uint32_t got = 0;
  if (chunked_) {
    Bytes& buffer = *chunkBuffer_;
    const uint32_t available = static_cast<uint32_t>(buffer.size()) - chunkReadPosition_;
    got = available < length ? available : length;
    std::memcpy(destination, buffer.data() + chunkReadPosition_, got);
    chunkReadPosition_ += got;
    if (chunkReadPosition_ >= buffer.size()) {
      buffer.clear();
      chunkReadPosition_ = 0;
    }
  } else {
    Bytes& buffer = *headerBuffer_;
    const uint32_t available = static_cast<uint32_t>(buffer.size()) - sendPosition_;
    got = available < length ? available : length;
    std::memcpy(destination, buffer.data() + sendPosition_, got);
    sendPosition_ += got;
  }
  const bool known = contentLength_ > 0;
  if (!chunked_ && known && received_ + got >= contentLength_) {
    received_ += got;
    ContentEnded(received_);
    return static_cast<int32_t>(got);
  }
  if (got < length && descriptor_ >= 0) {
    uint32_t want = length - got;
    if (!chunked_ && known && want > contentLength_ - received_ - got) want = contentLength_ - received_ - got;
    const ssize_t more = qxcrt::recv(descriptor_, destination + got, want, 0);
    if (more > 0) got += static_cast<uint32_t>(more);
    if (more == 0 || (!chunked_ && known && received_ + got >= contentLength_)) {
      if ((known && received_ + got < contentLength_) || chunked_) {
        Fail();
        return -1;
      }
      received_ += got;
      ContentEnded(received_);
      return static_cast<int32_t>(got);
    }
    if (more < 0 && QxCrtErrno() != EAGAIN) {
      Fail();
      return -1;
    }
  }
  received_ += got;
  if (known && received_ >= contentLength_ && closeAtEnd_) CloseSocket();
  return static_cast<int32_t>(got);
}

// The CR LF that ends a chunk's data: taken from the buffer or the socket, never counted as
// content. The bytes taken, or -1 after a failure.
int32_t CQxHTTP::ReadChunkTrailer() {
  Bytes& buffer = *chunkBuffer_;
  int32_t taken = 0;
  while (chunkRemaining_ > 0 && chunkReadPosition_ < buffer.size()) {
    ++chunkReadPosition_;
    --chunkRemaining_;
    ++taken;
  }
  if (chunkReadPosition_ >= buffer.size()) {
    buffer.clear();
    chunkReadPosition_ = 0;
  }
  if (chunkRemaining_ > 0 && descriptor_ >= 0) {
    uint8_t skip[2];
    const ssize_t more = qxcrt::recv(descriptor_, skip, chunkRemaining_, 0);
    if (more == 0 || (more < 0 && QxCrtErrno() != EAGAIN)) {
      Fail();
      return -1;
    }
    if (more > 0) {
      chunkRemaining_ -= static_cast<uint32_t>(more);
      taken += static_cast<int32_t>(more);
    }
  }
  return taken;
}

int32_t CQxHTTP::ReadBody(uint8_t* destination, uint32_t length) {
  if (!chunked_) return ReadRaw(destination, length);
  uint32_t given = 0;
  const int32_t errorBefore = error_;
  auto failed = [&] { return error_ != errorBefore; };
  while (given < length && !lastChunkSeen_ && !failed()) {
    if (chunkRemaining_ > 2) {
      uint32_t want = chunkRemaining_ - 2;
      if (want > length - given) want = length - given;
      const int32_t got = ReadRaw(destination + given, want);
      if (got < 0) break;
      if (got == 0) break;
      given += static_cast<uint32_t>(got);
      chunkRemaining_ -= static_cast<uint32_t>(got);
    } else if (chunkRemaining_ > 0) {
      const int32_t taken = ReadChunkTrailer();
      if (taken < 0) break;
      if (taken == 0) break;
    } else {
      chunkHeaderNeeded_ = true;
      if (!ReadChunkSize()) break;
      if (!chunkHeaderNeeded_) continue;
      if (descriptor_ < 0) break;
      uint8_t piece[kChunkLineStep];
      const ssize_t got = qxcrt::recv(descriptor_, piece, sizeof piece, 0);
      if (got == 0 || (got < 0 && QxCrtErrno() != EAGAIN)) {
        Fail();
        break;
      }
      // Nothing more without waiting: hand out what there is.
      if (got < 0) break;
      chunkBuffer_->insert(chunkBuffer_->end(), piece, piece + got);
      if (!ReadChunkSize()) break;
    }
  }
  // Bytes handed out before a failure are still the caller's; the failure itself has been told.
  if (given == 0 && failed()) return -1;
  return static_cast<int32_t>(given);
}

int32_t CQxHTTP::ReadContent(void* buffer, uint32_t length) {
  if (busy_ || !buffer || headerEnd_ < 0) return 0;
  const int32_t got = ReadBody(static_cast<uint8_t*>(buffer), length);
  return got > 0 ? got : 0;
}

void CQxHTTP::ReadContentAsync(void* buffer, uint32_t length, uint32_t timeoutMs, QxHttpReadCallback callback,
                               void* userData) {
  bytesRead_ = 0;
  readCallback_ = callback;
  userData_ = userData;
  if (descriptor_ < 0 && headerEnd_ < 0) return;
  if (busy_) {
    QueueCompletion();
    return;
  }
  if (contentLength_ > 0 && !chunked_) {
    const uint32_t left = contentLength_ > received_ ? contentLength_ - received_ : 0;
    if (left < length) length = left;
  }
  const int32_t got = length > 0 ? ReadBody(static_cast<uint8_t*>(buffer), length) : 0;
  if (error_) return;  // a failure has told the callback already
  bytesRead_ = got > 0 ? static_cast<uint32_t>(got) : 0;
  if (!callback) return;
  asyncPending_ = true;
  if (bytesRead_ < length && descriptor_ >= 0 && !(chunked_ && lastChunkSeen_)) {
    pendingStart_ = static_cast<uint8_t*>(buffer);
    pendingDestination_ = pendingStart_ + bytesRead_;
    pendingRemaining_ = length - bytesRead_;
    readTimeoutMs_ = timeoutMs;
    if (timeoutMs) zyrTimerSetTimer(timeoutMs, onReadTimer, this);
    zyrSocketReadable(socket_, onBodyReadable, this);
  } else {
    QueueCompletion();
  }
}

void CQxHTTP::ContinueRead() {
  if (!asyncPending_ || completionQueued_) return;
  while (pendingRemaining_ > 0) {
    const int32_t errorBefore = error_;
    const int32_t got = ReadBody(pendingDestination_, pendingRemaining_);
    if (got < 0 || error_ != errorBefore) return;  // failed, and told
    if (got == 0) break;
    pendingDestination_ += got;
    pendingRemaining_ -= static_cast<uint32_t>(got);
    bytesRead_ += static_cast<uint32_t>(got);
    if (IsComplete() || descriptor_ < 0) break;
  }
  if (!asyncPending_ || completionQueued_) return;
  if (pendingRemaining_ > 0 && descriptor_ >= 0 && !(chunked_ && lastChunkSeen_)) {
    zyrSocketReadable(socket_, onBodyReadable, this);
    return;
  }
  asyncPending_ = false;
  zyrTimerCancelTimer(onReadTimer, this);
  if (readCallback_) readCallback_(static_cast<int32_t>(bytesRead_), userData_);
}

void CQxHTTP::OnCompletion() {
  completionQueued_ = false;
  asyncPending_ = false;
  if (readCallback_) readCallback_(static_cast<int32_t>(bytesRead_), userData_);
}

void CQxHTTP::OnReadTimeout() {
  if (!asyncPending_) return;
  timedOut_ = true;
  asyncPending_ = false;
  if (readCallback_) readCallback_(static_cast<int32_t>(bytesRead_), userData_);
}

void CQxHTTP::OnResponseTimeout() {
  // A whole answer is left alone, and so is one without a declared length that nobody reads on.
  if (descriptor_ < 0 || (!busy_ && IsComplete())) return;
  timedOut_ = true;
  Fail();
}

uint32_t CQxHTTP::ContentLength() const {
  if (contentLength_ > 0) return contentLength_;
  if (chunked_ && chunkRemaining_ >= 2) return received_ + chunkRemaining_ - 2;
  return received_;
}

bool CQxHTTP::IsComplete() const {
  return !asyncPending_ && received_ == ContentLength() && (!chunked_ || lastChunkSeen_);
}
