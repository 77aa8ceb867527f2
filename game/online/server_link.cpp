/*
 * Keeps one TLS link to a game server, moved on one state at a time by GameServerUpdate, with all
 * shared state in g_link. The usual path runs from idle through connect, TLS set-up, handshake and
 * login to online; failures close the socket and lead back to a new connect. Outgoing bodies pass
 * through GameServerSend, which frames them with a length or queues them until the link is online.
 * Incoming bytes gather in readStep, and a complete message goes to a built-in handler and then to
 * registered callbacks. StartGameServerLink must run first, because without its settings no
 * connect is tried.
 */
#include "online/server_link.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/svc_hud.h"
#include "frame/svc_online.h"
#include "multiplayer/session.h"
#include "online/data_files.h"
#include "online/server_messages.h"
#include "online/store_pump.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/sockets.h"
#include "qxcrt/zyr_api.h"
// After the runtime's headers: the host headers that wolfSSL pulls in define htons as a macro.
#include <wolfssl/options.h>
#include <wolfssl/ssl.h>
#include <wolfssl/error-ssl.h>

namespace {

constexpr int kSettingSize = 256;
constexpr uint32_t kCaFileMax = 1024 * 1024;
constexpr int kErrorTextSize = 256;
constexpr int kEinProgress = 115;

// An owned byte block from qxcrt::malloc. It has no destructor, so copying the struct copies just
// the pointer, and exactly one holder must release it with freeBuffer or qxcrt::free.
struct LinkBuffer {
  uint32_t length;
  uint8_t* bytes;
};

struct CallbackEntry {
  int32_t id;
  GameServerMessageCallback callback;
};

struct LinkRecord {
  LinkState state;
  // -1 while there is no socket. The TLS callbacks hold a pointer to this field and read it on
  // each call.
  int32_t socket;
  char configuredHost[GAME_SERVER_HOST_MAX];
  // The host the next connect goes to. It starts as the configured host and may be replaced by a
  // shard redirect.
  char currentHost[GAME_SERVER_HOST_MAX];
  uint16_t port;
  uint32_t maxMessage;
  uint8_t* caPem;  // the CA file's bytes, read at start
  uint32_t caPemLength;
  WOLFSSL_CTX* tlsContext;
  WOLFSSL* tls;
  // Seconds. Stands still while connecting, idle, in the handshake or failing to connect;
  // bailOutRule and IsGameServerQuiet measure the silence from here.
  int32_t lastContact;
  int32_t lastSend;
  int32_t lastUpdate;
  bool bailWarned;
  bool bailed;
  uint8_t header[4];
  // Counts the four header bytes as well as the body, so 104 means that 100 body bytes have
  // arrived.
  uint32_t receiveCount;
  uint32_t receiveLength;
  uint8_t* receiveBuffer;
  LinkBuffer currentMessage;
  // Bodies without their length header, oldest first, waiting for the link to be online. The queue
  // owns the bytes.
  ServerList<LinkBuffer>* sendQueue;
  LinkBuffer pendingSend;  // a whole frame whose TLS write is retried (LINK_LARGE_SEND)
  ServerList<CallbackEntry>* callbacks;
  bool flagOff;
  bool flagAss;
  bool flagSta;
  bool flagShop;
  // Once set, RestoreServerFlags no longer overrides what the server sent.
  bool settingsReceived;
  // Lets the link connect, and stay connected, although flagSta asks to stay offline.
  bool connectionNeeded;
  // Failed connects: while set, last contact is not refreshed and the next connect waits.
  bool connectFailing;
  int32_t backoffMs;
  int64_t retryAtMs;
  int64_t attemptStartMs;  // the connect's, then the handshake's start
};

// The values follow the field order of LinkRecord, so a field added or moved there needs the same
// change here. The four flags start true, which keeps an idle link from connecting until flagSta
// is cleared or a connection is marked as needed.
constexpr LinkRecord kLinkStart = {
    LINK_IDLE, -1, {}, {}, GAME_SERVER_DEFAULT_PORT, GAME_SERVER_DEFAULT_MAX_MESSAGE, nullptr, 0, nullptr, nullptr,
    0, 0, 0, false, false, {}, 0, 0, nullptr, {0, nullptr}, nullptr, {0, nullptr}, nullptr,
    true, true, true, true, false, false, false, 0, 0, 0};

LinkRecord g_link = kLinkStart;

int64_t nowMs() { return zyrTimerGetUTC(); }
int32_t nowSeconds() { return qxcrt::time(nullptr); }

void freeBuffer(LinkBuffer& b) {
  qxcrt::free(b.bytes);
  b = {0, nullptr};
}

// Call this before closeSocket: wolfSSL_shutdown sends its closing alert through tlsSend, which
// needs the descriptor to be open still.
void freeTls() {
  if (g_link.tls) {
    wolfSSL_shutdown(g_link.tls);
    wolfSSL_free(g_link.tls);
    g_link.tls = nullptr;
  }
  if (g_link.tlsContext) {
    wolfSSL_CTX_free(g_link.tlsContext);
    g_link.tlsContext = nullptr;
  }
}

void closeSocket() {
  if (g_link.socket < 0) return;
  // Bytes left unread (the server's session tickets, say) would make the close a reset, and a
  // reset can cost the server the last message written before it.
  uint8_t unread[512];
  // Ends at the first recv that yields no bytes, be it end of stream, an error or nothing waiting
  // on the non-blocking socket.
  while (qxcrt::recv(g_link.socket, unread, sizeof unread, 0) > 0) {
  }
  qxcrt::close(g_link.socket);
  g_link.socket = -1;
}

// Forgets a partly received message and a frame that was still being written.
void dropConnectionBuffers() {
  // Count and length go back to zero along with the buffer, so the first bytes of the next
  // connection are read as a fresh header rather than as the rest of an old body.
  qxcrt::free(g_link.receiveBuffer);
  g_link.receiveBuffer = nullptr;
  g_link.receiveCount = 0;
  g_link.receiveLength = 0;
  if (g_link.pendingSend.bytes) {
    LogPrint(LOG_NETWORK, "Dropping a message of %u bytes that was still being sent.", g_link.pendingSend.length);
    freeBuffer(g_link.pendingSend);
  }
}

void clearQueue() {
  if (!g_link.sendQueue) return;
  // The list does not free what its entries point to, so each body is released before the list
  // itself.
  for (LinkBuffer& b : *g_link.sendQueue) freeBuffer(b);
  QxCrtDelete(g_link.sendQueue);
  g_link.sendQueue = nullptr;
}

// Everything owned is released before the record is overwritten, as the assignment would otherwise
// lose the pointers. Registered callbacks and settings go too, so both must be set up again
// afterwards.
void resetLink() {
  freeTls();
  closeSocket();
  dropConnectionBuffers();
  freeBuffer(g_link.currentMessage);
  clearQueue();
  QxCrtDelete(g_link.callbacks);
  qxcrt::free(g_link.caPem);
  g_link = kLinkStart;
}
GAME_RESET_HOOK(GameServerLink, resetLink);

// Leaves the live connection: a reset that follows an error. The goodbye that names the cause is
// dropped with a log line, as nothing can be sent any more.
void failLink(const char* goodbye) {
  // With the state already changed, GameServerSend does not write to the failed connection. The
  // TLS objects and the socket stay until GameServerUpdate runs its LINK_RESET step.
  g_link.state = LINK_RESET;
  dropConnectionBuffers();
  SendGoodbye(goodbye);
}

// A connect that did not lead to a working connection: close, and try again after the back-off.
void connectFailed(const char* why) {
  qxcrt::printf("connect to %s failed: %s\n", g_link.currentHost, why);
  freeTls();
  closeSocket();
  // The first failure waits GAME_SERVER_BACKOFF_FIRST_MS and each further one doubles the wait up
  // to the maximum: with a first wait of 1000 ms that gives 1000, 2000, 4000 and so on. A
  // completed handshake clears connectFailing, so the next series starts from the first wait
  // again.
  g_link.backoffMs = g_link.connectFailing ? g_link.backoffMs * 2 : GAME_SERVER_BACKOFF_FIRST_MS;
  if (g_link.backoffMs > GAME_SERVER_BACKOFF_MAX_MS) g_link.backoffMs = GAME_SERVER_BACKOFF_MAX_MS;
  g_link.connectFailing = true;
  g_link.retryAtMs = nowMs() + g_link.backoffMs;
  g_link.state = LINK_START_CONNECT;
}

void printTlsError(int result, int error) {
  char text[kErrorTextSize];
  wolfSSL_ERR_error_string_n(static_cast<unsigned long>(error), text, sizeof text);
  qxcrt::printf("TLS call returned %i, error %i\n", result, error);
  qxcrt::printf("Error: %s\n", text);
}

bool readSetting(const char* key, char* out) {
  // Emptied first, so that callers can test the text even when the look-up fails.
  out[0] = '\0';
  return zyrConfigGetString("ZYR", key, out) == 0;
}

void readSettings() {
  char text[kSettingSize];
  if (readSetting("GameServerHost", text) && std::strlen(text) < GAME_SERVER_HOST_MAX) {
    std::strcpy(g_link.configuredHost, text);
  } else {
    if (text[0] != '\0') LogPrint(LOG_NETWORK, "The game server host setting is too long; no server is used.");
    g_link.configuredHost[0] = '\0';
  }
  g_link.port = GAME_SERVER_DEFAULT_PORT;
  if (readSetting("GameServerPort", text) && text[0] != '\0') {
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    // The whole text must be a number: "8443" is taken, while "8443x" stops at the x and "70000"
    // is out of range, and both leave the default port in place.
    if (*end == '\0' && port > 0 && port < 65536) g_link.port = static_cast<uint16_t>(port);
    else LogPrint(LOG_NETWORK, "Ignoring the game server port \"%s\".", text);
  }
  g_link.maxMessage = GAME_SERVER_DEFAULT_MAX_MESSAGE;
  if (readSetting("GameServerMaxMessage", text) && text[0] != '\0') {
    char* end = nullptr;
    const unsigned long long max = std::strtoull(text, &end, 10);
    // The upper bound keeps a body length within a positive int, as needed by the casts in
    // readStep. It also rejects "-1", which strtoull wraps to a huge value.
    if (*end == '\0' && max > 0 && max < 0x7FFFFFFFull) g_link.maxMessage = static_cast<uint32_t>(max);
    else LogPrint(LOG_NETWORK, "Ignoring the game server message limit \"%s\".", text);
  }
  qxcrt::free(g_link.caPem);
  g_link.caPem = nullptr;
  g_link.caPemLength = 0;
  // Without a host the CA file is not needed, and startConnect refuses to run.
  if (g_link.configuredHost[0] == '\0') return;
  if (!readSetting("GameServerCaFile", text) || text[0] == '\0') {
    LogPrint(LOG_NETWORK, "No CA file is set for the game server; the link will not connect.");
    return;
  }
  qxcrt::FILE* file = qxcrt::fopen(text, "rb");
  if (!file) {
    LogPrint(LOG_NETWORK, "The game server's CA file \"%s\" cannot be read; the link will not connect.", text);
    return;
  }
  qxcrt::fseek(file, 0, SEEK_END);
  const long size = qxcrt::ftell(file);
  qxcrt::fseek(file, 0, SEEK_SET);
  // Accepts 1 to kCaFileMax - 1 bytes. A failed ftell gives -1 and so no buffer, which leaves got
  // at 0 and ends in the error branch below.
  auto* bytes = size > 0 && size < static_cast<long>(kCaFileMax) ? static_cast<uint8_t*>(qxcrt::malloc(size)) : nullptr;
  const size_t got = bytes ? qxcrt::fread(bytes, 1, static_cast<size_t>(size), file) : 0;
  qxcrt::fclose(file);
  // A short read is refused as well, since a truncated PEM file could lose some of its
  // certificates.
  if (got == 0 || got != static_cast<size_t>(size)) {
    LogPrint(LOG_NETWORK, "The game server's CA file \"%s\" is empty, too large or unreadable; the link will not connect.",
             text);
    qxcrt::free(bytes);
    return;
  }
  g_link.caPem = bytes;
  g_link.caPemLength = static_cast<uint32_t>(got);
}

// ---- TLS over the runtime's sockets -----------------------------------------------------------------

int tlsReceive(WOLFSSL*, char* buffer, int size, void* context) {
  const int descriptor = *static_cast<const int32_t*>(context);
  const ssize_t got = qxcrt::recv(descriptor, buffer, static_cast<size_t>(size), 0);
  if (got > 0) return static_cast<int>(got);
  if (got == 0) return WOLFSSL_CBIO_ERR_CONN_CLOSE;
  const int error = QxCrtErrno();
  if (error == EAGAIN || error == EWOULDBLOCK) return WOLFSSL_CBIO_ERR_WANT_READ;
  if (error == ECONNRESET) return WOLFSSL_CBIO_ERR_CONN_RST;
  return WOLFSSL_CBIO_ERR_GENERAL;
}

int tlsSend(WOLFSSL*, char* buffer, int size, void* context) {
  const int descriptor = *static_cast<const int32_t*>(context);
  const ssize_t sent = qxcrt::send(descriptor, buffer, static_cast<size_t>(size), 0);
  if (sent > 0) return static_cast<int>(sent);
  // A send of zero bytes counts as "try again"; errno is not set in that case and could hold an
  // old value.
  const int error = sent == 0 ? EAGAIN : QxCrtErrno();
  if (error == EAGAIN || error == EWOULDBLOCK) return WOLFSSL_CBIO_ERR_WANT_WRITE;
  if (error == ECONNRESET) return WOLFSSL_CBIO_ERR_CONN_RST;
  return WOLFSSL_CBIO_ERR_GENERAL;
}

// Both directions count for either call, because a TLS read may have to write first and a write
// may have to read.
bool isWant(int error) { return error == WOLFSSL_ERROR_WANT_READ || error == WOLFSSL_ERROR_WANT_WRITE; }

bool isClosed(int result, int error) {
  return result == 0 || error == WOLFSSL_ERROR_ZERO_RETURN || error == SOCKET_PEER_CLOSED_E;
}

// Makes the context and the connection: TLS 1.2 or later, the peer verified against the CA and its
// name checked against the host connected to.
bool makeTls() {
  // A failure further down returns with the objects made so far still in g_link; startTls then
  // calls connectFailed, which frees them.
  freeTls();
  if (!g_link.caPem) return false;
  wolfSSL_Init();
  g_link.tlsContext = wolfSSL_CTX_new(wolfSSLv23_client_method());
  if (!g_link.tlsContext) return false;
  if (wolfSSL_CTX_SetMinVersion(g_link.tlsContext, WOLFSSL_TLSV1_2) != WOLFSSL_SUCCESS) return false;
  wolfSSL_CTX_set_verify(g_link.tlsContext, WOLFSSL_VERIFY_PEER, nullptr);
  if (wolfSSL_CTX_load_verify_buffer(g_link.tlsContext, g_link.caPem, g_link.caPemLength, WOLFSSL_FILETYPE_PEM) !=
      WOLFSSL_SUCCESS) {
    LogPrint(LOG_NETWORK, "The game server's CA file holds no usable certificate.");
    return false;
  }
  wolfSSL_CTX_SetIORecv(g_link.tlsContext, tlsReceive);
  wolfSSL_CTX_SetIOSend(g_link.tlsContext, tlsSend);
  g_link.tls = wolfSSL_new(g_link.tlsContext);
  if (!g_link.tls) return false;
  // The callbacks get the address of the field, not its value. That is valid for the life of the
  // connection because g_link is a global that never moves.
  wolfSSL_SetIOReadCtx(g_link.tls, &g_link.socket);
  wolfSSL_SetIOWriteCtx(g_link.tls, &g_link.socket);
  // After a redirect this is the shard's name, so the shard's certificate must carry that name and
  // not the configured host's.
  const char* host = g_link.currentHost;
  if (wolfSSL_UseSNI(g_link.tls, WOLFSSL_SNI_HOST_NAME, host, static_cast<unsigned short>(std::strlen(host))) !=
          WOLFSSL_SUCCESS ||
      wolfSSL_check_domain_name(g_link.tls, host) != WOLFSSL_SUCCESS)
    return false;
  return true;
}

// Makes one attempt at the handshake and returns at once; while wolfSSL wants more data,
// GameServerUpdate calls this again until it succeeds, fails or runs out of time.
void handshakeStep() {
  const int result = wolfSSL_connect(g_link.tls);
  if (result == WOLFSSL_SUCCESS) {
    g_link.state = LINK_LOGIN;
    // From here on last contact is refreshed again, and a later lost connection starts its
    // back-off afresh.
    g_link.connectFailing = false;
    g_link.backoffMs = 0;
    return;
  }
  const int error = wolfSSL_get_error(g_link.tls, result);
  if (error == WOLFSSL_ERROR_WANT_READ) {
    qxcrt::printf("SSL_connect() want read\n");
  } else if (error == WOLFSSL_ERROR_WANT_WRITE) {
    qxcrt::printf("SSL_connect() want write\n");
  } else {
    qxcrt::printf("SSL_connect() => %i \n", result);
    qxcrt::printf("Error in SSL_connect(): %i / %i\n", result, error);
    printTlsError(result, error);
    // Nothing is sent on a connection whose server failed the check.
    SendGoodbye("Error in SSL Handshake!");
    connectFailed("TLS handshake");
    return;
  }
  if (nowMs() - g_link.attemptStartMs > GAME_SERVER_CONNECT_TIMEOUT_S * 1000) connectFailed("TLS handshake time-out");
}

void startTls() {
  g_link.state = LINK_TLS_HANDSHAKE;
  // The handshake gets its own full time limit; time spent on the TCP connect is not counted
  // against it.
  g_link.attemptStartMs = nowMs();
  // Goes straight on to the first handshake attempt when the set-up works, without waiting for
  // another update.
  if (!makeTls()) {
    connectFailed("TLS set-up");
    return;
  }
  handshakeStep();
}

// ---- connecting ----------------------------------------------------------------------------------

void startConnect() {
  // Returns without a state change, so a link lacking a host or a CA file stays where it is.
  if (g_link.configuredHost[0] == '\0' || !g_link.caPem) return;
  // The back-off is waited out here: each update comes back until retryAtMs is reached.
  if (g_link.connectFailing && nowMs() < g_link.retryAtMs) return;
  qxcrt::hostent* entry = qxcrt::gethostbyname(g_link.currentHost);
  if (!entry) {
    connectFailed("name look-up");
    return;
  }
  qxcrt::printf("For host \"%s\", we have %i addresses:\n", g_link.currentHost, entry->h_length);
  // The four bytes copied below must be an IPv4 address, so any other length is refused.
  if (entry->h_length != 4 || !entry->h_addr_list || !entry->h_addr_list[0]) {
    connectFailed("no IPv4 address");
    return;
  }
  qxcrt::sockaddr_in address{};
  address.sin_family = 2;
  // The parentheses stop a function-like htons macro from being expanded, so the runtime's own
  // function is called.
  address.sin_port = (qxcrt::htons)(g_link.port);
  std::memcpy(&address.sin_addr.s_addr, entry->h_addr_list[0], 4);
  qxcrt::printf("For host \"%s\", we have ip address %s:\n", g_link.currentHost, qxcrt::inet_ntoa(address.sin_addr));
  // Closes a socket left from an earlier attempt, whose descriptor would be lost by the assignment
  // below.
  closeSocket();
  g_link.socket = qxcrt::socket(2, 1, 0);
  if (g_link.socket == -1) {
    qxcrt::printf("Cannot make a new socket.\n");
    connectFailed("no socket");
    return;
  }
  int32_t on = 1;
  qxcrt::ioctl(g_link.socket, 1, &on);
  qxcrt::printf("connecting %i ... \n", g_link.socket);
  g_link.attemptStartMs = nowMs();
  if (qxcrt::connect(g_link.socket, reinterpret_cast<const qxcrt::sockaddr*>(&address), sizeof address) == 0) {
    // An immediate success takes the same route as a connect in progress: connectingStep finds the
    // socket writable and moves on.
    qxcrt::printf("connecting ... SSL NO ERROR ... \n");
  } else if (QxCrtErrno() == kEinProgress) {
    qxcrt::printf("ASYN connect in progress\n");
  } else {
    qxcrt::printf("ERROR %i connecting\n", QxCrtErrno());
    connectFailed("connect");
    return;
  }
  g_link.state = LINK_CONNECTING;
}

// Polls the pending connect with a zero time-out, so the game's update is not held up.
void connectingStep() {
  qxcrt::fd_set writable;
  qxcrt::QxFdZero(&writable);
  qxcrt::QxFdSet(g_link.socket, &writable);
  qxcrt::timeval zero{};
  if (qxcrt::select(g_link.socket + 1, nullptr, &writable, nullptr, &zero) > 0 &&
      qxcrt::QxFdIsSet(g_link.socket, &writable)) {
    int32_t error = 0;
    qxcrt::socklen_t length = sizeof error;
    // A refused connect makes the socket writable too, so the socket's own error value has to
    // decide between success and failure.
    qxcrt::getsockopt(g_link.socket, 1, 4, &error, &length);
    if (error == 0) {
      qxcrt::printf("connecting ... SSL2 ... \n");
      g_link.state = LINK_START_TLS;
    } else {
      connectFailed("refused");
    }
    return;
  }
  if (nowMs() - g_link.attemptStartMs > GAME_SERVER_CONNECT_TIMEOUT_S * 1000) {
    qxcrt::printf("connecting ... SSL cannot write to socket > 4 seconds \n");
    // The next try goes back to the configured host, so a redirect to a shard that does not answer
    // is not repeated for ever.
    std::strcpy(g_link.currentHost, g_link.configuredHost);
    connectFailed("time-out");
  }
}

// ---- sending -------------------------------------------------------------------------------------

// Writes a whole frame; false after a hard error (the link has been reset).
void writeFrame(LinkBuffer frame) {
  // Takes ownership of the frame: it is freed on success and on a hard error, and kept in
  // pendingSend when wolfSSL cannot finish the write yet.
  g_link.lastSend = nowSeconds();
  const int result = wolfSSL_write(g_link.tls, frame.bytes, static_cast<int>(frame.length));
  if (result == static_cast<int>(frame.length)) {
    freeBuffer(frame);
    if (g_link.state == LINK_LARGE_SEND) g_link.state = LINK_ONLINE;
    return;
  }
  const int error = wolfSSL_get_error(g_link.tls, result);
  if (isWant(error)) {
    qxcrt::printf(error == WOLFSSL_ERROR_WANT_READ ? "SSL_write() want read\n" : "SSL_write() want write\n");
    // Just the first unfinished attempt stores the frame; on a retry pendingSend already holds it.
    // wolfSSL expects the repeated write to get the same data and length, so the frame must stay
    // unchanged until then.
    if (g_link.state != LINK_LARGE_SEND) {
      LogPrint(LOG_NETWORK, "Sending a large packet and having to split it over multiple frames.");
      g_link.state = LINK_LARGE_SEND;
      g_link.pendingSend = frame;
    }
    return;
  }
  qxcrt::printf("ERROR writing message to socket\n");
  printTlsError(result, error);
  LogPrint(LOG_NETWORK, "A message of %u bytes was lost: the connection failed while it was sent.", frame.length - 4);
  // On a retry pendingSend points to this same frame. It is cleared before the free, as failLink
  // would otherwise free the bytes a second time through dropConnectionBuffers.
  if (g_link.pendingSend.bytes == frame.bytes) g_link.pendingSend = {0, nullptr};
  freeBuffer(frame);
  failLink("ERROR writing message to socket!");
}

// Repeats the unfinished write once per update. Until it completes the state is not LINK_ONLINE,
// so new messages are queued and cannot get in between the parts of this frame, and nothing is
// read.
void largeSendStep() {
  LogPrint(LOG_NETWORK, "Continuing large packet send:");
  if (!g_link.pendingSend.bytes) {
    g_link.state = LINK_ONLINE;
    return;
  }
  writeFrame(g_link.pendingSend);
  // writeFrame has freed the bytes, so the pointer is just forgotten here. After another partial
  // write the state is still LINK_LARGE_SEND and the frame is kept.
  if (g_link.state == LINK_ONLINE) g_link.pendingSend = {0, nullptr};
}

// ---- receiving -----------------------------------------------------------------------------------

bool readable() {
  // wolfSSL decrypts whole records, so it may hold bytes that select cannot see. If a record
  // brings 104 bytes and the header read takes 4, the other 100 are found by this test alone.
  if (wolfSSL_pending(g_link.tls) > 0) return true;
  qxcrt::fd_set set;
  qxcrt::QxFdZero(&set);
  qxcrt::QxFdSet(g_link.socket, &set);
  qxcrt::timeval zero{};
  return qxcrt::select(g_link.socket + 1, &set, nullptr, nullptr, &zero) > 0 && qxcrt::QxFdIsSet(g_link.socket, &set);
}

// Reads through the TLS connection: the byte source of a live link.
int tlsSource(uint8_t* buffer, int size, void*) {
  const int result = wolfSSL_read(g_link.tls, buffer, size);
  if (result > 0) return result;
  const int error = wolfSSL_get_error(g_link.tls, result);
  // Tested before the closed and error cases, since a plain wait also arrives as a negative
  // result.
  if (result < 0 && isWant(error)) return GAME_SERVER_SOURCE_NOTHING;
  if (isClosed(result, error)) return GAME_SERVER_SOURCE_CLOSED;
  qxcrt::printf("error %i \n", error);
  return GAME_SERVER_SOURCE_ERROR;
}

// Handles a read that delivered nothing; false when the link was reset.
bool readFailed(int result, bool body) {
  if (result == GAME_SERVER_SOURCE_NOTHING) return true;
  if (result == GAME_SERVER_SOURCE_CLOSED) {
    qxcrt::printf("socket was closed.\n");
    failLink("Socket was closed!");
    return false;
  }
  qxcrt::printf(body ? "ERROR reading message body from socket not a graceful socket close\n"
                     : "ERROR reading message size from socket not a graceful socket close\n");
  failLink("ERROR reading message size from socket not a graceful socket close!");
  return false;
}

// One read: header bytes until the length is known, then body bytes; a complete body becomes the
// current message.
void readStep(GameServerByteSource source, void* context) {
  // The source is called once per step, even when the header is complete and the body is waiting,
  // so a message takes at least two steps.
  if (g_link.receiveCount < 4) {
    const int result = source(g_link.header + g_link.receiveCount, static_cast<int>(4 - g_link.receiveCount), context);
    if (result <= 0) {
      readFailed(result, false);
      return;
    }
    g_link.receiveCount += static_cast<uint32_t>(result);
    if (g_link.receiveCount < 4) return;
    // The length is little-endian and excludes the header: the bytes 2C 01 00 00 announce a body
    // of 0x12C = 300 bytes.
    const uint32_t length = static_cast<uint32_t>(g_link.header[0]) | static_cast<uint32_t>(g_link.header[1]) << 8 |
                            static_cast<uint32_t>(g_link.header[2]) << 16 |
                            static_cast<uint32_t>(g_link.header[3]) << 24;
    // Checked before the allocation, so a bad length cannot ask for a huge buffer. There is no way
    // to find the next header after one, hence the reset instead of skipping the message.
    if (length == 0 || length > g_link.maxMessage) {
      qxcrt::printf("Refusing a message length of %u bytes\n", length);
      LogPrint(LOG_NETWORK, "The server announced a message of %u bytes (at most %u); resetting the connection.",
               length, g_link.maxMessage);
      failLink("Bad message length!");
      return;
    }
    // The extra byte holds the zero written after the body once it is complete; it is not part of
    // the message length.
    g_link.receiveBuffer = static_cast<uint8_t*>(qxcrt::malloc(static_cast<size_t>(length) + 1));
    if (!g_link.receiveBuffer) {
      LogPrint(LOG_NETWORK, "No memory for a message of %u bytes; resetting the connection.", length);
      failLink("Out of memory!");
      return;
    }
    g_link.receiveLength = length;
    return;
  }
  const uint32_t received = g_link.receiveCount - 4;
  // With a length of 300 and a receiveCount of 104, 100 body bytes are in and 200 are still asked
  // for, at most GAME_SERVER_READ_CHUNK at a time.
  uint32_t ask = g_link.receiveLength - received;
  if (ask > GAME_SERVER_READ_CHUNK) ask = GAME_SERVER_READ_CHUNK;
  const int result = source(g_link.receiveBuffer + received, static_cast<int>(ask), context);
  if (result <= 0) {
    readFailed(result, true);
    return;
  }
  g_link.receiveCount += static_cast<uint32_t>(result > static_cast<int>(ask) ? ask : result);
  if (g_link.receiveCount - 4 < g_link.receiveLength) return;
  g_link.receiveBuffer[g_link.receiveLength] = 0;
  freeBuffer(g_link.currentMessage);
  // The buffer changes owner here, so receiveBuffer must be cleared without being freed.
  g_link.currentMessage = {g_link.receiveLength, g_link.receiveBuffer};
  g_link.receiveBuffer = nullptr;
  g_link.receiveLength = 0;
  g_link.receiveCount = 0;
}

// ---- handlers ------------------------------------------------------------------------------------

void applySettings(const ServerList<ServerKeyValue>& pairs) {
  for (const ServerKeyValue& kv : pairs) {
    qxcrt::printf("Recv kv : %s => %s\n", kv.key, kv.value);
    const bool value = ParseServerBool(kv.value);
    if (std::strcmp(kv.key, "off") == 0) g_link.flagOff = value;
    else if (std::strcmp(kv.key, "ass") == 0) g_link.flagAss = value;
    else if (std::strcmp(kv.key, "sta") == 0) g_link.flagSta = value;
    else if (std::strcmp(kv.key, "shop") == 0) g_link.flagShop = value;
  }
  // Done after the loop so that the order of the pairs does not matter: "sta" true followed by
  // "off" false still ends with both set. An idle link does not refresh last contact, so without
  // flagOff bailOutRule would end a game that stays offline on purpose.
  if (g_link.flagSta) {
    g_link.flagOff = true;
    g_link.flagAss = true;
  }
  g_link.settingsReceived = true;
  qxcrt::printf("<<< END >>>\n");
}

// A shard host is a plain host name: letters, digits, dots and dashes.
bool plainHostName(const char* host) {
  if (host[0] == '\0') return false;
  for (const char* c = host; *c; ++c) {
    const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '.' ||
                    *c == '-';
    if (!ok) return false;
  }
  return true;
}

// Runs the built-in handler of the id; false when the message is malformed and must be dropped.
bool builtInHandler(int32_t id, BitStream& reader) {
  switch (id) {
    case MESG_USERSTATE: {
      MsgUserState m;
      // The message is parsed just to check its form; its use is left to the callbacks.
      return ReadServerMessage(reader, m);
    }
    case MESG_REJOIN_SHARD: {
      MsgRejoinShard m;
      if (!ReadServerMessage(reader, m)) return false;
      if (!plainHostName(m.shardHost)) {
        LogPrint(LOG_NETWORK, "Ignoring a shard redirect to an unusable host name.");
        return true;
      }
      // Kept even when this is already the right shard, so a later reconnect returns to it.
      std::strcpy(g_link.currentHost, m.shardHost);
      if (m.onRightShard) {
        qxcrt::printf("Rejoin Shard : ON RIGHT SHARD\n");
      } else {
        qxcrt::printf("Rejoin Shard : NEED TO JOIN SHARD %s\n", m.shardHost);
        SendGoodbye("Rejoining shard!");
        // The LINK_RESET step closes this connection, and the connect that follows uses the new
        // host.
        g_link.state = LINK_RESET;
      }
      return true;
    }
    case MESG_ASSET_HASH:
      return HandleAssetHashAnswer(reader);
    case MESG_ASSET_DATA:
      return HandleAssetData(reader);
    case MESG_KICK:
      qxcrt::printf("Clan Server kicking client\n");
      RequestGameQuit(0);
      return true;
    case MESG_LOGIN_RESPONSE: {
      MsgLoginResponse m;
      if (!ReadServerMessage(reader, m)) return false;
      qxcrt::printf("Login response:\n");
      applySettings(m.pairs);
      return true;
    }
    case MESG_ASSET_HASH_LIST:
      return HandleAssetHashList(reader);
    case MESG_CORE_SETTINGS: {
      MsgCoreSettings m;
      if (!ReadServerMessage(reader, m)) return false;
      qxcrt::printf("Core Settings:\n");
      applySettings(m.pairs);
      return true;
    }
    default:
      // Ids without a built-in handler count as well formed, which lets callbacks handle them.
      return true;
  }
}

void dispatchMessage() {
  LinkBuffer message = g_link.currentMessage;
  // The message is taken out of g_link before any handler runs, so a handler that resets the link
  // cannot free the bytes the reader is using.
  g_link.currentMessage = {0, nullptr};
  if (!message.bytes) {
    if (message.length != 0) qxcrt::printf("Why do we have a NULL in our message?\n");
    return;
  }
  BitStream reader(static_cast<const uint8_t*>(message.bytes), message.length);
  int32_t id = 0;
  reader.ReadRanged(&id, 0, SERVER_MESSAGE_ID_MAX);
  if (reader.Failed() || !builtInHandler(id, reader)) {
    qxcrt::printf("Dropping a malformed message %i of %u bytes\n", id, message.length);
    LogPrint(LOG_NETWORK, "Dropped a malformed message (id %i, %u bytes).", id, message.length);
  } else {
    // Callbacks run after the built-in handler, so they see settings that the same message has
    // changed.
    CallMessageCallbacks(id, &reader);
  }
  freeBuffer(message);
}

void onlineStep(int32_t now) {
  if (readable()) readStep(tlsSource, nullptr);
  // The state is tested again after each step, since the read may have reset the link and a
  // handler may have asked for another shard.
  if (g_link.state == LINK_ONLINE && g_link.currentMessage.bytes) dispatchMessage();
  if (g_link.state == LINK_ONLINE && g_link.flagSta && now - g_link.lastSend > GAME_SERVER_IDLE_DROP_S &&
      !g_link.connectionNeeded) {
    // The goodbye comes before the state change because GameServerSend writes only while the link
    // is online.
    SendGoodbye("Staying offline when possible!");
    g_link.state = LINK_GO_OFFLINE;
  }
}

void loginStep() {
  const uint64_t id = GetPlayerId64();
  // Stays in LINK_LOGIN and asks again at the next update until a player id is available.
  if (id == 0) {
    qxcrt::printf("can't login yet, no LocalPlayerID\n");
    return;
  }
  // Set before SendLogin: in any other state GameServerSend would queue the message instead of
  // writing it.
  g_link.state = LINK_ONLINE;
  LogPrint(LOG_NETWORK, "Logging in with ID %" PRIx64 " / %" PRIi64, id, static_cast<int64_t>(id));
  const char* persona = GetStorePersonaName();
  SendLogin(id, persona ? persona : "");
}

void bailOutRule(int32_t now) {
  if (g_link.configuredHost[0] == '\0' || now - g_link.lastContact < GAME_SERVER_WARN_AFTER_S || g_link.flagOff) {
    // Clearing this once contact is back, or once offline play is allowed, lets a later loss raise
    // the warning again.
    g_link.bailWarned = false;
    return;
  }
  if (!g_link.bailWarned) {
    g_link.bailWarned = true;
    LogPrint(LOG_NETWORK, "Bailing soon as we've lost network.");
    MultiplayerPanelQueueEvent(HUD_EVENT_NETWORK_LOST);
  }
  // bailed is not cleared when contact returns, so the quit is requested once until the link
  // record is reset.
  if (now - g_link.lastContact > GAME_SERVER_BAIL_AFTER_S && !g_link.bailed) {
    g_link.bailed = true;
    LogPrint(LOG_NETWORK, "Bailing now as things went wrong.");
    qxcrt::printf("bailing now. Bye\n");
    RequestGameQuit(GAME_SERVER_BAIL_EXIT_CODE);
  }
}

// While connectFailing is set even LINK_START_CONNECT does not count as contact; otherwise endless
// retries would hide a lost network from bailOutRule.
bool refreshesContact(LinkState state) {
  return state != LINK_CONNECTING && state != LINK_IDLE && state != LINK_TLS_HANDSHAKE && !g_link.connectFailing;
}

}  // namespace

// ---- the interface ------------------------------------------------------------------------------

void StartGameServerLink() {
  readSettings();
  // The silence is measured from now; left at zero, it would look as if contact had been missing
  // for decades.
  g_link.lastContact = nowSeconds();
  g_link.lastUpdate = g_link.lastContact;
  g_link.state = LINK_IDLE;
  std::strcpy(g_link.currentHost, g_link.configuredHost);
}

void GameServerUpdate(bool yieldFirst) {
  const int32_t now = nowSeconds();
  // A pause of more than 3 seconds between updates means the game itself stood still. With updates
  // at 100 and 104 the clock restarts at 104, so the pause is not taken for a lost network.
  if (now - g_link.lastUpdate > 3) g_link.lastContact = now;
  g_link.lastUpdate = now;
  if (yieldFirst) zyrDeviceYield(0);
  if (refreshesContact(g_link.state)) g_link.lastContact = now;
  bailOutRule(now);

  // One queued message goes out per update. If its write is unfinished, the state becomes
  // LINK_LARGE_SEND and the rest stay queued.
  if (g_link.state == LINK_ONLINE && g_link.sendQueue && !g_link.sendQueue->empty()) {
    const LinkBuffer oldest = g_link.sendQueue->front();
    g_link.sendQueue->erase(g_link.sendQueue->begin());
    GameServerSend(oldest.bytes, oldest.length);
    // GameServerSend has copied the body into its own frame or queue entry, so this copy is
    // released whatever the outcome.
    qxcrt::free(oldest.bytes);
  }

  switch (g_link.state) {
    case LINK_CONNECTING:
      connectingStep();
      break;
    case LINK_IDLE:
      if (g_link.flagSta && !g_link.connectionNeeded) break;
      startConnect();
      break;
    case LINK_START_CONNECT:
      startConnect();
      break;
    case LINK_ONLINE:
      onlineStep(now);
      break;
    case LINK_START_TLS:
      startTls();
      break;
    case LINK_RESET:
      if (!g_link.connectFailing) g_link.lastContact = now;
      freeTls();
      closeSocket();
      // After the loss of a working link connectFailing is not set, so the next update tries to
      // connect without a wait.
      g_link.state = LINK_START_CONNECT;
      break;
    case LINK_GO_OFFLINE:
      freeTls();
      closeSocket();
      g_link.state = LINK_IDLE;
      break;
    case LINK_LOGIN:
      loginStep();
      break;
    case LINK_LARGE_SEND:
      largeSendStep();
      break;
    case LINK_TLS_HANDSHAKE:
      handshakeStep();
      break;
  }
}

// The caller keeps ownership of the body, which is copied on both the queueing and the sending
// path.
void GameServerSend(const uint8_t* body, uint32_t length) {
  if (!body || length == 0 || length > g_link.maxMessage) {
    LogPrint(LOG_NETWORK, "Refusing to send a message of %u bytes.", length);
    return;
  }
  if (g_link.state != LINK_ONLINE) {
    LogPrint(LOG_NETWORK, "Queueing a message for later %016" PRIx64, HashBuffer64(body, static_cast<int>(length)));
    auto* copy = static_cast<uint8_t*>(qxcrt::malloc(length));
    if (!copy) {
      LogPrint(LOG_NETWORK, "No memory to queue a message of %u bytes; it is lost.", length);
      return;
    }
    std::memcpy(copy, body, length);
    if (!g_link.sendQueue) g_link.sendQueue = QxCrtNew<ServerList<LinkBuffer>>();
    if (!g_link.sendQueue) {
      qxcrt::free(copy);
      LogPrint(LOG_NETWORK, "No memory to queue a message of %u bytes; it is lost.", length);
      return;
    }
    g_link.sendQueue->push_back({length, copy});
    return;
  }
  // The state alone does not prove that there is a connection: ShutdownGameServerLink frees the
  // TLS objects and leaves the state as it is.
  if (!g_link.tls) return;
  // Header and body go out as one frame, so a retried write can never split or lose half of it.
  const uint64_t frameLength = uint64_t{length} + 4;
  auto* frame = static_cast<uint8_t*>(qxcrt::malloc(frameLength));
  if (!frame) {
    LogPrint(LOG_NETWORK, "No memory to send a message of %u bytes; it is lost.", length);
    return;
  }
  // Same little-endian layout that readStep expects: a length of 300 becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<uint8_t>(length >> (8 * i));
  std::memcpy(frame + 4, body, length);
  writeFrame({static_cast<uint32_t>(frameLength), frame});
}

// Runs the receive path on bytes from a given source, without a TLS connection. Unlike onlineStep
// it dispatches in any state but LINK_RESET.
void GameServerReceiveStep(GameServerByteSource source, void* context) {
  readStep(source, context);
  if (g_link.state != LINK_RESET && g_link.currentMessage.bytes) dispatchMessage();
}

void SendBitStream(const BitStream* stream) { GameServerSend(stream->Buffer(), stream->GetByteCount()); }

void AddMessageCallback(int32_t id, GameServerMessageCallback callback) {
  qxcrt::printf("adding a callback for message %i.\n", id);
  if (!g_link.callbacks) g_link.callbacks = QxCrtNew<ServerList<CallbackEntry>>();
  // Duplicates are kept: a callback added twice for one id is called twice.
  if (g_link.callbacks) g_link.callbacks->push_back({id, callback});
}

void CallMessageCallbacks(int32_t id, BitStream* reader) {
  if (!g_link.callbacks) return;
  bool any = false;
  for (const CallbackEntry& entry : *g_link.callbacks) any = any || entry.id == id;
  if (!any) return;
  qxcrt::printf("calling callbacks for %i.\n", id);
  for (const CallbackEntry& entry : *g_link.callbacks) {
    if (entry.id != id) continue;
    qxcrt::printf("calling a single callback %i.\n", id);
    // Each callback starts at the beginning of the message, so it reads the id again itself and
    // does not depend on how far others have read.
    reader->SetPosition(0);
    entry.callback(0, reader);
  }
}

void ShutdownGameServerLink() {
  // Comes first, while the TLS connection that could carry it still exists. The send queue,
  // callbacks and CA bytes are left for resetLink.
  SendGoodbye("Game shutdown!");
  freeTls();
  closeSocket();
  dropConnectionBuffers();
}

// False while a large frame is still being written, although the connection is up then.
bool IsGameServerConnected() { return g_link.state == LINK_ONLINE; }
bool IsGameServerConfigured() { return g_link.configuredHost[0] != '\0'; }

bool IsGameServerQuiet() {
  // Without a configured server there is nothing to hear from, so the link counts as quiet.
  if (g_link.configuredHost[0] == '\0') return true;
  return nowSeconds() - g_link.lastContact > GAME_SERVER_QUIET_AFTER_S;
}

bool UseLocalAssets() { return g_link.flagAss; }
bool IsShopEnabled() { return g_link.flagShop; }
void SetServerConnectionNeeded(int32_t flag) { g_link.connectionNeeded = flag != 0; }

// Looks at the first letter alone: "true" and "t" are true, while "True", "1", an empty text and
// null are false.
bool ParseServerBool(const char* text) { return text && text[0] == 't'; }

// Hides nothing but three flags among random bits: the low word carries them at 0x800, 0x20 and
// 0x4000. A random low word of 0x12345FFF is cleared to 0x123417DF, and with flagOff and flagSta
// set it becomes 0x12341FFF. flagShop is not included.
uint64_t PackServerFlags() {
  const uint64_t high = static_cast<uint32_t>(qxcrt::rand());
  uint32_t low = static_cast<uint32_t>(qxcrt::rand()) & ~(0x800u | 0x4000u | 0x20u);
  if (g_link.flagOff) low |= 0x800;
  if (g_link.flagSta) low |= 0x20;
  if (g_link.flagAss) low |= 0x4000;
  return high << 32 | low;
}

// Takes the low word made by PackServerFlags and ignores its random bits. It must run before the
// server's settings arrive to have an effect.
void RestoreServerFlags(uint32_t lowWord) {
  if (g_link.settingsReceived) return;
  g_link.flagOff = (lowWord & 0x800) != 0;
  g_link.flagAss = (lowWord & 0x4000) != 0;
  g_link.flagSta = (lowWord & 0x20) != 0;
}

LinkState GetGameServerLinkState() { return g_link.state; }
const char* GetGameServerCurrentHost() { return g_link.currentHost; }
bool GameServerSettingsReceived() { return g_link.settingsReceived; }
bool GameServerOfflineAllowed() { return g_link.flagOff; }
bool GameServerStayOffline() { return g_link.flagSta; }
uint32_t GameServerQueuedCount() { return g_link.sendQueue ? static_cast<uint32_t>(g_link.sendQueue->size()) : 0; }
int32_t GameServerSocket() { return g_link.socket; }
int32_t GameServerBackoffMs() { return g_link.connectFailing ? g_link.backoffMs : 0; }
