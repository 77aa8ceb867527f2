#include "app/config_fetch.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/data_tables.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/svc_online.h"
#include "http/http.h"
#include "online/data_files.h"
#include "online/server_link.h"
#include "online/store_pump.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

constexpr int kSettingSize = 256;  // the loader's longest setting value and its zero
constexpr int64_t kHashResendMs = 2000;
constexpr int64_t kAssetResendMs = 10000;
constexpr int32_t kWaitYieldMs = 10;
constexpr int32_t kUrlPollMs = 100;
constexpr int kHostMax = 128;
constexpr char kHttpScheme[] = "http://";
constexpr char kServerConfigName[] = "config.csv";

struct ConfigHttp {
  CQxHTTP* http;  // made on first use
  char* body;     // CONFIG_HTTP_BODY_SIZE bytes, made on first use
  int32_t received;
  int32_t state;
};
ConfigHttp g_http{};

void resetConfigHttp() {
  if (g_http.http) {
    g_http.http->Cancel();
    QxCrtDelete(g_http.http);
  }
  qxcrt::free(g_http.body);
  g_http = ConfigHttp{};
}
GAME_RESET_HOOK(ConfigHttp, resetConfigHttp);

bool fileExists(const char* path) { return zyrFileCheckExists(path); }

// ---- HTTP -----------------------------------------------------------------------------------------

void configHttpBody(int32_t, void*) {
  CQxHTTP* http = g_http.http;
  if (http->Error() || http->TimedOut()) {
    g_http.state = CONFIG_HTTP_FAILED;
    return;
  }
  const auto received = static_cast<int32_t>(http->ContentReceived());
  if (http->IsComplete() && received < CONFIG_HTTP_BODY_SIZE) {
    g_http.body[received] = 0;
    g_http.received = received;
    LogPrint(LOG_CONFIG, "GotData final %d (%d %d) [%s]", received, received,
             static_cast<int32_t>(http->ContentLength()), g_http.body);
    g_http.state = CONFIG_HTTP_COMPLETE;
    return;
  }
  // The buffer is full and the body goes on: the load fails rather than read a cut file.
  LogPrint(LOG_CONFIG, "HTTP data too big for buffer - %d %d (%d)", received, CONFIG_HTTP_BODY_SIZE - 1,
           static_cast<int32_t>(http->ContentLength()));
  http->Cancel();
  g_http.state = CONFIG_HTTP_FAILED;
}

void configHttpHeaders(CQxHTTP* http, void*) {
  if (http->Error()) {
    g_http.state = CONFIG_HTTP_FAILED;
    return;
  }
  const auto boundMs = static_cast<uint32_t>(ConfigFetchBoundMs());
  http->ReadContentAsync(g_http.body, CONFIG_HTTP_BODY_SIZE - 1, boundMs, &configHttpBody, nullptr);
}

bool startConfigHttpRead(const char* url) {
  g_http.state = CONFIG_HTTP_FAILED;
  g_http.received = 0;
  if (!g_http.body) g_http.body = static_cast<char*>(qxcrt::malloc(CONFIG_HTTP_BODY_SIZE));
  if (!g_http.http) g_http.http = QxCrtNew<CQxHTTP>();
  if (!g_http.body || !g_http.http) return false;
  g_http.body[0] = 0;
  g_http.state = CONFIG_HTTP_IN_FLIGHT;
  if (g_http.http->Get(url, &configHttpHeaders, nullptr) != 0) g_http.state = CONFIG_HTTP_FAILED;
  return true;
}

// The number after "<title>" of an HTML page; -1 without a title.
int htmlTitleNumber(const char* body) {
  const char* title = std::strstr(body, "<title>");
  return title ? static_cast<int>(std::strtol(title + 7, nullptr, 10)) : -1;
}

// Hands the body's pieces to the handler: pieces end at "\n", "\r" and ";", runs of them count as
// one, and each piece goes on with "\n" after it unless it begins with "#".
void handleBodyLines(ConfigLineHandler handler) {
  char line[CONFIG_LINE_SIZE];
  int index = 0;
  const char* p = g_http.body;
  while (*p) {
    while (*p == '\n' || *p == '\r' || *p == ';') ++p;
    if (!*p) break;
    size_t length = std::strcspn(p, "\n\r;");
    const size_t piece = length;
    if (length > CONFIG_LINE_MAX) length = CONFIG_LINE_MAX;
    std::memcpy(line, p, length);
    line[length] = '\n';
    line[length + 1] = 0;
    p += piece;
    if (line[0] != '#' && handler) handler(index++, line);
  }
}

// ---- waiting on the server ----------------------------------------------------------------------

struct Deadline {
  int64_t endMs;
  bool passed() const { return zyrTimerGetMs() >= endMs; }
};

Deadline startDeadline() { return Deadline{zyrTimerGetMs() + ConfigFetchBoundMs()}; }

// One step of the link while a fetch waits on it, yielding to the system layer first.
void pumpLink() {
  GameServerUpdate(true);
  zyrDeviceYield(kWaitYieldMs);
}

// Pumps the link until the server's hash answer arrives, asking again every 2 seconds. 0 when the
// bound passed first.
uint64_t waitForHashReply(const char* path, const Deadline& deadline) {
  ClearLastAssetHash();
  if (!RequestAssetHash(path)) return 0;
  int64_t askedAt = zyrTimerGetMs();
  for (;;) {
    const uint64_t reply = GetLastAssetHash();
    if (reply != 0) {
      ClearLastAssetHash();
      return reply;
    }
    if (deadline.passed()) return 0;
    pumpLink();
    if (zyrTimerGetMs() - askedAt > kHashResendMs) {
      RequestAssetHash(path);
      askedAt = zyrTimerGetMs();
    }
  }
}

// Asks for the file and waits until its answer has been handled, asking again every 10 seconds.
// The link writes the answer beside the copy in use and puts it in place only once its hash is the
// expected one, so whatever ends the wait leaves a whole file there.
void download(const char* path, uint64_t expected, const Deadline& deadline) {
  if (!RequestAsset(path)) return;
  MarkAssetRequestPending(path, expected);
  int64_t requestedAt = zyrTimerGetMs();
  while (IsAssetRequestPending()) {
    if (deadline.passed()) {
      qxcrt::printf("Network: no file %s in time\n", path);
      ClearAssetRequestPending();
      return;
    }
    pumpLink();
    if (zyrTimerGetMs() - requestedAt > kAssetResendMs) {
      RequestAsset(path);
      requestedAt = zyrTimerGetMs();
    }
  }
  if (GetAssetAnswer() == ASSET_ANSWER_WRONG_HASH) {
    QxCrtErrorShow("Hash of file still doesn't match. What went wrong here?");
  }
}

}  // namespace

int64_t ConfigFetchBoundMs() {
  char text[kSettingSize] = {};
  long seconds = CONFIG_FETCH_SECONDS_DEFAULT;
  if (zyrConfigGetString("ZYR", "DataFileFetchSeconds", text) == 0 && text[0]) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end != text && value >= 0) seconds = value;
  }
  return static_cast<int64_t>(seconds) * 1000;
}

bool IsConfigUrlAllowed(const char* url) {
  if (!url || std::strncmp(url, kHttpScheme, sizeof kHttpScheme - 1) != 0) return false;
  const char* host = url + sizeof kHttpScheme - 1;
  const size_t authority = std::strcspn(host, "/?#");
  // A user part could make the host that is checked differ from the one that is reached.
  if (std::memchr(host, '@', authority)) return false;
  const size_t hostLength = std::strcspn(host, ":/?#");
  if (hostLength == 0 || hostLength >= kHostMax) return false;
  char list[kSettingSize] = {};
  if (zyrConfigGetString("ZYR", "ConfigUrlHosts", list) != 0) return false;
  for (char* entry = list; *entry;) {
    entry += std::strspn(entry, ", \t");
    const size_t length = std::strcspn(entry, ", \t");
    if (length == hostLength && qxcrt::strncasecmp(entry, host, length) == 0) return true;
    entry += length;
  }
  return false;
}

int32_t GetConfigHttpState() { return g_http.state; }

bool ReadConfigUrl(const char* url, ConfigLineHandler handler) {
  if (!IsConfigUrlAllowed(url)) {
    LogPrint(LOG_CONFIG, "Not reading %s: its host is not one of ConfigUrlHosts", url);
    g_http.state = CONFIG_HTTP_FAILED;
    return false;
  }
  if (!startConfigHttpRead(url)) return false;
  const Deadline deadline = startDeadline();
  while (g_http.state == CONFIG_HTTP_IN_FLIGHT) {
    if (deadline.passed()) {
      LogPrint(LOG_CONFIG, "No answer from %s in time", url);
      g_http.http->Cancel();
      g_http.state = CONFIG_HTTP_FAILED;
      break;
    }
    zyrDeviceYield(kUrlPollMs);
  }
  if (g_http.state != CONFIG_HTTP_COMPLETE || g_http.received <= 0) return false;
  if (qxcrt::strncasecmp(g_http.body, "<html>", 6) == 0) {
    if (htmlTitleNumber(g_http.body) != 404) return false;
    if (handler) handler(0, "");
    return true;
  }
  handleBodyLines(handler);
  return true;
}

bool FetchDataFileFromServer(const char* path, const char* receivedPath) {
  // Nobody to ask: the file is whatever is at hand.
  if (!IsGameServerConfigured()) return true;
  if (!HasServerAssetHash(path)) return true;
  if (UseLocalAssets() && (fileExists(receivedPath) || std::strcmp(path, kServerConfigName) != 0)) return true;

  const Deadline deadline = startDeadline();
  while (!IsGameServerConnected()) {
    // A link that stays offline when it can ("sta", its state until a server says otherwise)
    // connects only when asked: without the mark this wait would see it idle until it gave up. The
    // store pump clears the mark every step, so it is set again before each.
    SetServerConnectionNeeded(1);
    SteamUpdate(1);
    if (IsGameServerQuiet() || deadline.passed()) {
      SetServerConnectionNeeded(0);
      return !IsGameServerQuiet();
    }
    zyrDeviceYield(kWaitYieldMs);
  }

  if (fileExists(receivedPath)) {
    const uint64_t local = HashFile64(receivedPath);
    if (local == GetServerAssetHash(path)) return true;
    qxcrt::printf("Network: getting file hash %s\n", path);
    const uint64_t reply = waitForHashReply(path, deadline);
    if (reply == 0) {
      // No answer within the bound: the copy at hand is read.
    } else if (reply == local) {
      qxcrt::printf("hashes match (%016" PRIx64 " vs %016" PRIx64 ")\n", local, reply);
    } else if (reply == ASSET_HASH_NONE) {
      // An error answer is no reason to lose the copy at hand.
      qxcrt::printf("file doesn't exist according to server (%016" PRIx64 " vs %016" PRIx64 ")\n", local, reply);
    } else {
      qxcrt::printf("hashes don't match (%016" PRIx64 " vs %016" PRIx64 ")\n", local, reply);
      download(path, reply, deadline);
    }
  } else {
    SetServerConnectionNeeded(1);
    qxcrt::printf("Network: getting file %s\n", path);
    // Checked against the server's list, or else against the hash its answer carries.
    download(path, 0, deadline);
  }

  MarkTableLoaded(GetCurrentTable());
  SetServerConnectionNeeded(0);
  return true;
}
