// The engine's HTTP/1.1 client and its URI parser.
//
// One CQxHTTP object carries one request at a time: it resolves the host (or the proxy), connects
// a TCP socket of the C runtime, sends the request line, headers and body, receives the response
// headers, and then hands the body out, plain with a Content-Length, read until the connection
// closes, or chunked. Nothing blocks: each step continues from a system-layer callback (look-up
// finished, connected, writable, readable, timer) delivered on the application thread during its
// yields, so one object must be used from one thread. Only "http://" addresses are served.
//
// Proxies: configuration group "connection": "usehttpproxy" (default 1; 0 switches proxies off),
// "httpproxy" and "httpproxyport" (default 80); otherwise the system's proxy text, unless
// "httpproxiestoignore" lists it. "httpconnecttimeout" (ms, default 60000; 0 none) bounds the
// connect; "httpresponsetimeout" (ms, default 30000; 0 none) bounds the wait for the whole answer
// from the request's first byte sent: when it expires before the headers, or while the body is
// still awaited, the request fails with TimedOut() set. The user agent is
// "ZYR/<device strings 0, 2 and 9>" unless a "User-Agent" is set.
//
// Outside input is handled with care: the header block is capped at HTTP_HEADER_MAX bytes (a
// longer one fails the request), a header is matched only at the start of a line, its value is
// read after the colon and any spaces, a chunk-size line longer than HTTP_CHUNK_LINE_MAX fails the
// request, and header names or values holding CR or LF are refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qxcrt/qxcrt.h"
#include "zyr/zyr_types.h"

constexpr size_t HTTP_HEADER_MAX = 64 * 1024;
constexpr size_t HTTP_CHUNK_LINE_MAX = 1024;

class CQxURI : public QxCrtAllocated {
 public:
  enum Scheme : int32_t { HTTP = 0, HTTPS = 1, FTP = 2, FILE = 3, OTHER = 4 };

  CQxURI() = default;
  virtual ~CQxURI();
  CQxURI(const CQxURI&) = delete;
  CQxURI& operator=(const CQxURI&) = delete;

  // Keeps a copy of the text and parses it; false when no copy could be made.
  bool SetURI(const char* text);
  // Switch the copy between the host alone (terminated) and the full text.
  void TerminateHost();
  void RestoreSeparator();
  // The full text (the separator restored); the empty text without one.
  const char* GetFullURI();

  const char* Host() const { return host_; }
  const char* Path() const { return path_; }
  uint16_t Port() const { return port_; }
  int32_t GetScheme() const { return scheme_; }

 private:
  void Clear();

  char* text_ = nullptr;
  char* host_ = nullptr;
  char* path_ = nullptr;
  uint16_t port_ = 0;
  char savedSeparator_ = 0;
  char* separator_ = nullptr;
  int32_t scheme_ = OTHER;
};

// The request's pieces, kept in a namespace of their own so that the runtime's allocator finds
// only its own free for them.
namespace qxhttp {
struct Part {
  uint8_t* bytes;
  uint32_t size;
  uint32_t sent;
};
struct Header {
  char* name;
  char* value;
};
}  // namespace qxhttp

class CQxHTTP;
using QxHttpHeaderCallback = void (*)(CQxHTTP* request, void* userData);
using QxHttpReadCallback = void (*)(int32_t bytesRead, void* userData);

class CQxHTTP : public QxCrtAllocated {
 public:
  CQxHTTP();
  virtual ~CQxHTTP();
  CQxHTTP(const CQxHTTP&) = delete;
  CQxHTTP& operator=(const CQxHTTP&) = delete;

  // A header with exactly that name gets the value, or goes when the value is empty; otherwise the
  // pair is appended. False, with nothing changed, for a name or value holding CR or LF, an empty
  // name, or no memory.
  bool SetRequestHeader(const char* name, const char* value);
  // 0 when the request was started; non-zero when busy, not "http://", or without a host. The
  // outcome of a started request arrives through the callbacks and Error().
  int32_t Post(const char* uri, const void* body, uint32_t bodyLength, QxHttpHeaderCallback headerCallback,
               void* userData);
  int32_t Get(const char* uri, QxHttpHeaderCallback headerCallback, void* userData);
  int32_t Cancel();
  // Bytes copied; 0 while busy or without a socket.
  int32_t ReadContent(void* buffer, uint32_t length);
  // Reads what has arrived and, with a callback, continues until the length is filled, the content
  // ends or the time-out (ms, 0 none) fires; the callback receives the bytes read by this call.
  void ReadContentAsync(void* buffer, uint32_t length, uint32_t timeoutMs, QxHttpReadCallback callback,
                        void* userData);
  uint32_t ContentReceived() const { return received_; }
  uint32_t ContentLength() const;
  uint32_t ContentExpected() const { return headerEnd_ >= 0 ? contentLength_ : 0; }
  bool IsComplete() const;
  // A response header's value (as received) into out; false when absent or it does not fit.
  bool GetHeader(const char* name, char* out, size_t size) const;
  // The three-digit status of the response's status line; 0 before the headers or without one.
  int32_t StatusCode() const;

  int32_t Error() const { return error_; }
  bool TimedOut() const { return timedOut_; }
  bool Busy() const { return busy_; }
  CQxURI& URI() { return uri_; }

  // ---- the steps, reached from system-layer callbacks ----
  void OnLookupDone(const zyrInetAddress* result);
  void OnConnected(bool ok);
  void SendMore();
  void ReceiveHeaders();
  void ContinueRead();
  void OnCompletion();
  void OnReadTimeout();
  void OnResponseTimeout();
  void Fail();

  // Takes response bytes as if they had come from the socket: the header block first (the request
  // must not be waiting on a socket), then what follows it stays buffered for ReadContent. False
  // when the bytes fail the request.
  bool FeedResponse(const void* bytes, size_t size);

 private:
  using Part = qxhttp::Part;
  using Header = qxhttp::Header;

  bool AppendPart(const void* bytes, uint32_t size);
  void ClearParts();
  void SendRequest();
  bool ParseHeaders();
  bool ReadChunkSize();
  int32_t ReadRaw(uint8_t* destination, uint32_t length);
  int32_t ReadBody(uint8_t* destination, uint32_t length);
  int32_t ReadChunkTrailer();
  void ContentEnded(uint32_t total);
  void CloseSocket();
  void QueueCompletion();
  bool Chunked() const { return chunked_; }

  CQxURI uri_;
  int32_t descriptor_ = -1;
  zyrSocket socket_ = 0;
  zyrInetAddress address_{};
  bool busy_ = false;
  uint32_t chunkRemaining_ = 0;
  bool lastChunkSeen_ = false;
  bool chunkHeaderNeeded_ = false;
  bool chunked_ = false;
  int32_t proxyPort_ = 80;
  char proxyHost_[129] = {};
  bool proxyCheckPending_ = false;
  bool viaProxy_ = false;
  bool proxyOff_ = false;
  int32_t error_ = 0;
  bool timedOut_ = false;
  QxHttpReadCallback readCallback_ = nullptr;
  QxHttpHeaderCallback headerCallback_ = nullptr;
  uint32_t sendPosition_ = 0;  // the read position within the header buffer once sending is done
  int32_t headerEnd_ = -1;
  std::vector<uint8_t, qxcrt::Allocator<uint8_t>>* headerBuffer_ = nullptr;
  std::vector<uint8_t, qxcrt::Allocator<uint8_t>>* chunkBuffer_ = nullptr;
  uint32_t chunkReadPosition_ = 0;
  uint32_t pendingRemaining_ = 0;
  uint8_t* pendingDestination_ = nullptr;
  uint8_t* pendingStart_ = nullptr;
  uint32_t contentLength_ = 0;
  uint32_t received_ = 0;
  uint32_t bytesRead_ = 0;
  bool asyncPending_ = false;
  uint32_t readTimeoutMs_ = 0;
  int32_t connectTimeoutMs_ = 0;
  bool completionQueued_ = false;
  uint32_t requestSize_ = 0;
  uint32_t sentTotal_ = 0;
  std::vector<Part, qxcrt::Allocator<Part>>* parts_ = nullptr;
  uint32_t currentPart_ = 0;
  std::vector<Header, qxcrt::Allocator<Header>>* headers_ = nullptr;
  void* userData_ = nullptr;
  bool closeAtEnd_ = false;  // the response said "Connection: Close"
};

// Forgets the module-wide look-up queue (a new run of the module).
void QxHttpReset();
