/*
 * Runs a frame-driven link that takes framed messages from a socket and applies them to the
 * running game. DevLinkUpdate opens the socket, waits out a countdown, connects, and once
 * connected moves bytes into one receive buffer, from which whole messages are dispatched by type.
 * Large blocks arrive as chunks, are joined in a second buffer and end in DevLinkReceiveBlock,
 * which keeps the engine groups alive until a later block retires them. All of this shares g_link.
 * A format violation returns false up the call chain, and the caller then throws away the buffered
 * bytes and the half-built block.
 */
#include "frame/dev_link.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/bitmap_font.h"
#include "frame/config_files.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/resource_tables.h"
#include "frame/svc_render.h"
#include "render/sequencer.h"
#include "frame/svc_world_draw.h"
#include "frame/tunables.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "resources/resmanager.h"

namespace {

constexpr uint32_t kHeaderBytes = 4;
// The type and length word, the block's total size at byte 4, this chunk's data size at 8, the
// chunk count at 12 and the chunk index at 14.
constexpr uint32_t kChunkHeaderBytes = 16;
constexpr uint32_t kTunableNameBytes = 32;
// 4 + 32 + 4 = 40 bytes: header, fixed-width name, one float.
constexpr uint32_t kTunableMessageBytes = kHeaderBytes + kTunableNameBytes + 4;
constexpr int kHostTextMax = 15;
constexpr int kSettingBytes = 256;  // the configuration's longest value
constexpr int kReleaseFrames = 3;
constexpr int kTechniqueRefs = 64;  // refs made for techniques no table names, over the whole run
// Socket errors that only say "not yet": would block, in progress, already in progress.
constexpr uint32_t kWouldBlock = 1000;
// Errors 1000 to 1002 leave a connection attempt pending; any other error closes the socket.
constexpr uint32_t kInProgressLast = 1002;

struct DevLinkState {
  bool settingRead;
  bool allowed;  // the development setting names a host
  char hostText[kHostTextMax + 1];
  uint16_t port;
  // Set only by validateHost; while it is false DevLinkUpdate does nothing beyond reading the
  // setting.
  bool hostValid;
  zyrInetAddress address;
  zyrSocket socket;
  int32_t connected;  // -1 never tried, 1 connected, 0 not
  // Raised by the connect callback and acted on by the next DevLinkUpdate, which closes the socket
  // there.
  bool connectFailed;
  // Frames left before the next connect call.
  int32_t countdown;
  int32_t keepAlive;
  DevLinkTextHandler textHandler;
  DevLinkBlockHandler blockHandler;
  uint8_t* receive;  // DEVLINK_RECEIVE_BYTES, made when the link first connects
  // Bytes waiting at the front of the receive buffer; a message cut short stays here until its
  // rest comes.
  uint32_t held;
  // The block being received in chunks.
  uint8_t* block;
  uint32_t blockTotal;
  uint32_t blockType;
  // Total, type and count come from chunk 0, and each later chunk must repeat them.
  uint16_t blockChunks;
  // Engine groups of the current push, and of the one before, waiting for release.
  CQxResGroup* groups[DEVLINK_GROUPS_MAX];
  int groupCount;
  CQxResGroup* releasing[DEVLINK_GROUPS_MAX];
  int releasingCount;
  int releaseCountdown;
  // Something was applied since the groups were last rotated, so the next block starts a new push.
  bool pushApplied;
  ShaderTechniqueRef* receivedTechnique;
  // Storage for the refs handed to RegisterVfxTechnique by address, so a slot must not move or be
  // reused for another hash.
  ShaderTechniqueRef techniqueRefs[kTechniqueRefs];
  int techniqueRefCount;
  // Heap copies owned by this list; ClearWarningMessages frees them.
  char* warnings[DEVLINK_WARNINGS_MAX];
  int warningCount;
};
DevLinkState g_link;

// Builds the little-endian value byte by byte, so the pointer needs no alignment and the machine's
// byte order does not matter.
uint32_t read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void write32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Destroys the groups and empties the list through the count alone; the stale pointers stay in the
// array but are no longer read. Without a manager the list is only emptied.
void destroyGroups(CQxResGroup** groups, int* count) {
  CQxResManager* manager = QxResManager();
  for (int i = 0; i < *count; ++i)
    if (manager) manager->DestroyGroup(groups[i]);
  *count = 0;
}

void freeBlock() {
  qxcrt::free(g_link.block);
  g_link.block = nullptr;
  g_link.blockTotal = 0;
}

// Everything g_link owns has to be released before it is overwritten, since the pointers are lost
// then. Clearing settingRead also makes the next update read the configuration again. The port and
// the "never tried" state are not zero, so they are set afterwards.
void ResetDevLink() {
  if (g_link.socket) zyrSocketClose(g_link.socket);
  qxcrt::free(g_link.receive);
  qxcrt::free(g_link.block);
  destroyGroups(g_link.groups, &g_link.groupCount);
  destroyGroups(g_link.releasing, &g_link.releasingCount);
  ClearWarningMessages();
  g_link = {};
  g_link.port = DEVLINK_DEFAULT_PORT;
  g_link.connected = -1;
}
GAME_RESET_HOOK(DevLink, ResetDevLink);

// The host counts only under the development setting, and only on this machine: a link that
// pushes files, tunables and resources into the game must never reach out to another one.
bool validateHost() {
  // Starts from invalid, so that each early return below leaves the link off.
  g_link.hostValid = false;
  if (!g_link.allowed || g_link.hostText[0] == '\0') return false;
  uint32_t address = 0;
  // Names are not looked up: "localhost" fails here because its first character is not a digit.
  const bool dotted = g_link.hostText[0] >= '0' && g_link.hostText[0] <= '9';
  if (!dotted || zyrInetAton(&address, g_link.hostText) != 0) {
    LogPrint(LOG_DEBUG_SERVER, "!!! Development host %s is not a numeric address", g_link.hostText);
    return false;
  }
  const uint8_t first = static_cast<uint8_t>(address), fourth = static_cast<uint8_t>(address >> 24);
  if (first == 0 || fourth == 0) return false;
  if (first != 127) {
    LogPrint(LOG_DEBUG_SERVER, "!!! Development host %s is not a loopback address", g_link.hostText);
    return false;
  }
  g_link.address = {};
  g_link.address.address = address;
  g_link.address.port = zyrInetHtons(g_link.port);
  g_link.hostValid = true;
  return true;
}

void readSetting() {
  if (g_link.settingRead) return;
  // Set before the read, so a missing setting is not looked up again each frame.
  g_link.settingRead = true;
  char text[kSettingBytes] = {};
  if (zyrConfigGetString("ZYR", "DevLinkHost", text) != 0 || text[0] == '\0') return;
  g_link.allowed = true;
  char port[kSettingBytes] = {};
  uint16_t portNumber = g_link.port;
  if (zyrConfigGetString("ZYR", "DevLinkPort", port) == 0) {
    const long value = std::strtol(port, nullptr, 10);
    // A port that is not a number, or is outside 1 to 65535, leaves the current one: "70000" and
    // "abc" are both ignored.
    if (value > 0 && value < 65536) portNumber = static_cast<uint16_t>(value);
  }
  // Must come after allowed is set, because validateHost refuses any host without it.
  SetDevLinkHost(text, portNumber);
}

int32_t onConnect(void*, void* systemData, void*) {
  // The callback's system data points to a result code, where 0 means connected; a null pointer
  // counts as failure.
  const bool ok = systemData && *static_cast<const int32_t*>(systemData) == 0;
  g_link.connected = ok ? 1 : 0;
  g_link.connectFailed = !ok;
  return 0;
}

void connect() {
  // Only makes the socket. The countdown of 50 starts falling in the same DevLinkUpdate, so the
  // connect call itself comes in the 51st.
  g_link.socket = zyrSocketCreate(0, 0);
  g_link.countdown = DEVLINK_RECONNECT_FRAMES;
}

// A violation of the message format, or a connection that is gone: the rest of what came is
// dropped with the connection, which the next frames make again.
void dropConnection() {
  DevLinkClose();
  // Half a message from the old connection must not be joined to the first bytes of the new one.
  g_link.held = 0;
  freeBlock();
}

// Copies one chunk to its place in the block, and hands the block on when the chunk with the last
// index arrives. A block of 2,500,000 bytes comes as three chunks: two of 1,048,576 bytes and one
// of 402,848, the last at offset 2 * 1,048,576 = 2,097,152. False means a broken format or no
// memory, and costs the connection.
bool applyChunk(uint32_t type, const uint8_t* message, uint32_t length) {
  if (length < kChunkHeaderBytes) return false;
  const uint32_t total = read32(message + 4);
  const uint32_t size = read32(message + 8);
  const uint16_t count = read16(message + 12);
  const uint16_t index = read16(message + 14);
  // Worked out in 64 bits, because an index up to 65535 times 1 MiB does not fit in 32 and a
  // wrapped offset would pass the range check below.
  const uint64_t offset = static_cast<uint64_t>(index) * DEVLINK_CHUNK_BYTES;
  if (count == 0 || index >= count || total > DEVLINK_BLOCK_MAX || size > length - kChunkHeaderBytes ||
      offset + size > total)
    return false;
  if (index == 0) {
    if (g_link.block) {
      LogPrint(LOG_DEBUG_SERVER, "Recv error: binary block buffer non-null - probably going to cause a problem");
      freeBlock();
    }
    // An empty block still gets one byte, so that a null pointer always means a failed allocation
    // or no block in progress.
    g_link.block = static_cast<uint8_t*>(qxcrt::malloc(total ? total : 1));
    if (!g_link.block) return false;
    g_link.blockTotal = total;
    g_link.blockType = type;
    g_link.blockChunks = count;
  } else if (!g_link.block || total != g_link.blockTotal || type != g_link.blockType || count != g_link.blockChunks) {
    // The range check above used this message's own total; only its match with the first chunk's
    // total ties that check to the size really allocated.
    return false;
  }
  std::memcpy(g_link.block + offset, message + kChunkHeaderBytes, size);
  if (index + 1 != count) return true;
  bool ok = true;
  if (type == DEVLINK_BLOCK_HANDLER) {
    // The block is freed right after this call, so the handler has to copy what it wants to keep.
    if (g_link.blockHandler) g_link.blockHandler(total, g_link.block);
  } else {
    ok = DevLinkReceiveBlock(type, total, g_link.block);
  }
  freeBlock();
  return ok;
}

// One whole message; false when it breaks the format.
bool dispatch(uint8_t* message, uint32_t length) {
  const uint32_t type = read32(message) >> 24;
  switch (type) {
    case DEVLINK_FILE: {
      // The terminator must lie inside the message, or the string searches below would run on into
      // the bytes that follow it.
      auto* end = static_cast<uint8_t*>(std::memchr(message + kHeaderBytes, 0, length - kHeaderBytes));
      if (!end) return false;
      char* path = reinterpret_cast<char*>(message + kHeaderBytes);
      char* dollar = std::strchr(path, '$');
      if (!dollar) return false;
      // Every "$" of the run becomes a terminator, which ends the path and leaves text at the
      // content: "a.txt$$body" gives the path "a.txt" and the text "body".
      char* text = dollar;
      while (*text == '$') *text++ = '\0';
      // The path only picks a registered file by its ending: a push never names a file of its own.
      ApplyPushedFile(path, text, nullptr);
      return true;
    }
    case DEVLINK_BLOCK_HANDLER:
    case DEVLINK_BLOCK_GROUP:
    case DEVLINK_BLOCK_PARTICLES:
      return applyChunk(type, message, length);
    case DEVLINK_OLD_SCRIPT:
      // Accepted and ignored; returning false here would drop the connection.
      return true;
    case DEVLINK_SCRIPT: {
      if (!std::memchr(message + kHeaderBytes, 0, length - kHeaderBytes)) return false;
      ParseVfxScript(SEQUENCER_LIVE_SCRIPT, reinterpret_cast<const char*>(message + kHeaderBytes));
      // The next block then counts as a new push and retires the groups held now.
      g_link.pushApplied = true;
      return true;
    }
    case DEVLINK_TUNABLE: {
      if (length < kTunableMessageBytes) return false;
      const char* name = reinterpret_cast<const char*>(message + kHeaderBytes);
      // The name must end within its own 32 bytes, not merely somewhere in the message.
      if (!std::memchr(name, 0, kTunableNameBytes)) return false;
      float value;
      // Copied rather than read through a cast pointer, since a message can start at any byte of
      // the buffer.
      std::memcpy(&value, message + kHeaderBytes + kTunableNameBytes, sizeof value);
      SetConstant(name, value);
      return true;
    }
    default:
      // Takes every type without a case above, keep-alives and unknown types included. The handler
      // is not tested here: DevLinkUpdate and DevLinkFeed do so before they dispatch.
      if (type == DEVLINK_STATUS && length < kHeaderBytes + 1) return false;
      g_link.textHandler(message, length);
      return true;
  }
}

// Every whole message at the start of the buffer; the rest moves to the front. False on a violation.
bool dispatchReceived() {
  uint32_t at = 0;
  bool ok = true;
  while (g_link.held - at >= kHeaderBytes) {
    const uint32_t header = read32(g_link.receive + at);
    // The length counts the header too: the word 0x08000028 is type 8 with 40 bytes in all. A
    // length under 4 is refused, as it could not even cover the header, and 0 would never advance
    // the loop.
    const uint32_t length = header & 0xFFFFFFu;
    if (length < kHeaderBytes || length > DEVLINK_RECEIVE_BYTES) {
      LogPrint(LOG_DEBUG_SERVER, "!!! Bad message length %u from the development host", length);
      ok = false;
      break;
    }
    // An incomplete message waits for more bytes. Since no accepted length exceeds the buffer, a
    // full buffer always holds at least one whole message, so waiting cannot block it for good.
    if (length > g_link.held - at) break;
    if (!dispatch(g_link.receive + at, length)) {
      LogPrint(LOG_DEBUG_SERVER, "!!! Bad message of type %u from the development host", header >> 24);
      ok = false;
      break;
    }
    at += length;
  }
  if (!ok) return false;
  // The leftover can overlap its new place, which memmove allows and memcpy does not.
  std::memmove(g_link.receive, g_link.receive + at, g_link.held - at);
  g_link.held -= at;
  return true;
}

bool makeReceiveBuffer() {
  if (!g_link.receive) g_link.receive = static_cast<uint8_t*>(qxcrt::malloc(DEVLINK_RECEIVE_BYTES));
  return g_link.receive != nullptr;
}

void receive() {
  if (!makeReceiveBuffer()) return;
  const uint32_t room = DEVLINK_RECEIVE_BYTES - g_link.held;
  zyrSocketGetError();
  // Without a text handler nothing is dispatched and the buffer can fill up. The receive is then
  // skipped, and the zero that results must not be taken for a closed connection, hence the test
  // of room below.
  const int32_t got = room ? zyrSocketRecv(g_link.socket, g_link.receive + g_link.held, room, 0) : 0;
  if (got < 0) {
    if (zyrSocketGetError() == kWouldBlock) return;
    LogPrint(LOG_DEBUG_SERVER, "!!! Connection dropped");
    dropConnection();
    return;
  }
  if (got == 0 && room) {
    // The host closed its end: without this the link would read nothing for ever.
    LogPrint(LOG_DEBUG_SERVER, "!!! Connection dropped");
    dropConnection();
    return;
  }
  g_link.held += static_cast<uint32_t>(got);
}

// Loops until every byte is out, going on after a partial send. When the socket would block it
// yields and tries again, so the calling frame waits meanwhile.
int32_t send(const uint8_t* data, uint32_t length) {
  uint32_t sent = 0;
  while (sent < length) {
    zyrSocketGetError();
    const int32_t n = zyrSocketSend(g_link.socket, data + sent, length - sent, 0);
    if (n >= 0) {
      sent += static_cast<uint32_t>(n);
      continue;
    }
    if (zyrSocketGetError() != kWouldBlock) {
      LogPrint(LOG_DEBUG_SERVER, "!!! Send failed: %s", zyrSocketGetErrorString());
      return 0;
    }
    zyrDeviceYield(50);
  }
  return 1;
}

// The technique received under the hash: a table's enum id of that name hash, or -1.
int shaderEnumOfHash(uint32_t hash) {
  const ResourceKindTable* table = GetResourceKindTable(RESOURCE_SHADER);
  // A miss gives -1, which sends the technique down the path for hashes outside the table.
  if (!table || !table->nameHashes) return -1;
  for (int i = 0; i < table->enumCount; ++i)
    if (table->nameHashes[i] == hash) return i;
  return -1;
}

void applyReceivedTechnique(uint32_t hash, CQxResource* technique) {
  const int enumId = shaderEnumOfHash(hash);
  LogPrint(LOG_VISULISER, "Shader received - %x %d", hash, enumId);
  ShaderTechniqueRef* ref = nullptr;
  if (enumId >= 0) {
    ref = GetShaderTechnique(enumId, nullptr);
    // Comes before SetShaderTechniqueRef, while the ref still names the old technique the variants
    // are to be searched for.
    if (ref) ReplaceTechniqueInVariants(ref->technique, technique);
  } else {
    // A hash pushed before finds its registered ref again, so repeated pushes use up no new slot.
    // Once all 64 slots are taken, a technique with a new hash is dropped.
    ref = FindVfxTechnique(hash);
    if (!ref && g_link.techniqueRefCount < kTechniqueRefs) {
      ref = &g_link.techniqueRefs[g_link.techniqueRefCount++];
      *ref = {};
    }
  }
  if (!ref) return;
  SetShaderTechniqueRef(ref, technique);
  RegisterVfxTechnique(hash, ref);
}

// The data is a 4-byte name hash followed by the group itself. A group that cannot be loaded or
// holds no known class is logged and still returns true, which keeps the connection; only a full
// group list returns false.
bool receiveGroup(const uint8_t* data, uint32_t size) {
  CQxResManager* manager = QxResManager();
  CQxResGroup* group = nullptr;
  if (size > 4 && manager) group = manager->LoadGroupFromMemory(const_cast<uint8_t*>(data + 4), size - 4);
  if (!group) {
    LogPrint(LOG_VISULISER, "Unable to extract resource group from recvd data");
    return true;
  }
  const char* className = "CQxModel";
  // The first class found decides, in the order model, texture, technique; resources of the other
  // classes in the same group are loaded but not applied.
  CQxResList* list = group->GetList(className);
  if (!list) list = group->GetList(className = "CQxTexture");
  if (!list) list = group->GetList(className = "CQxGxShaderTechnique");
  if (!list) {
    LogPrint(LOG_VISULISER, "Unable to extract model resources from recvd data");
    manager->DestroyGroup(group);
    return true;
  }
  if (g_link.groupCount == DEVLINK_GROUPS_MAX) {
    LogPrint(LOG_DEBUG_SERVER, "!!! More than %d resource groups in one push", DEVLINK_GROUPS_MAX);
    manager->DestroyGroup(group);
    return false;
  }
  // From here the list owns the group. It has to outlive this call, because the resources
  // registered below belong to it.
  g_link.groups[g_link.groupCount++] = group;
  const uint32_t hash = read32(data);
  for (int i = 0; i < list->m_resources.Length(); ++i) {
    CQxResource* resource = list->m_resources[i];
    if (!resource) continue;
    if (std::strcmp(className, "CQxModel") == 0) {
      if (g_link.receivedTechnique) ApplyTechniqueToModel(resource, g_link.receivedTechnique->technique, true);
    } else if (std::strcmp(className, "CQxTexture") == 0) {
      RegisterVfxTexture(hash, reinterpret_cast<CQxTexture*>(resource), 0);
    } else {
      applyReceivedTechnique(hash, resource);
    }
  }
  return true;
}

void receiveParticles(const uint8_t* data, uint32_t size) {
  // The first four bytes are the system's key, the rest its data. Bad data is only logged and does
  // not break the connection.
  const uint32_t key = size >= 4 ? read32(data) : 0;
  if (size < 4 || !LoadParticleSystem(key, data + 4, size - 4)) {
    LogPrint(LOG_VISULISER, "Unable to extract particle system from recvd data");
    return;
  }
  if (ParticleSystemEmitterCount(key) == 0) AddWarningMessage("No emitters found in particle system");
  LogPrint(LOG_VISULISER, "RecvdEmitters===");
  ListParticleEmitters();
  LogPrint(LOG_VISULISER, "===");
}

// The warning as drawn: characters the font lacks (above 125, and every multi-byte sequence) as "#".
void drawableText(const char* text, char* out, size_t outSize) {
  // Each multi-byte sequence gives one "#", as only its lead byte is written: the two bytes C3 A9
  // become "#", and "~" (126) does too. Text is cut to outSize - 1 characters, so outSize must be
  // at least 1.
  size_t n = 0;
  for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p && n + 1 < outSize; ++p) {
    if (*p >= 0x80 && (*p & 0xC0) == 0x80) continue;  // continuation byte of a sequence already shown
    out[n++] = *p > 125 ? '#' : static_cast<char>(*p);
  }
  out[n] = '\0';
}

}  // namespace

bool IsDevelopmentSettingOn() {
  readSetting();
  return g_link.allowed;
}

// Text over 15 characters is cut before it is checked. A connection already open is left alone;
// after DevLinkClose the next attempt uses the new address.
void SetDevLinkHost(const char* hostText, uint16_t port) {
  std::snprintf(g_link.hostText, sizeof g_link.hostText, "%s", hostText ? hostText : "");
  g_link.port = port;
  validateHost();
}

const char* GetDevLinkHost() { return g_link.hostText; }

void SetDevLinkTextHandler(DevLinkTextHandler handler) { g_link.textHandler = handler; }
void SetDevLinkBlockHandler(DevLinkBlockHandler handler) { g_link.blockHandler = handler; }

void DevLinkClose() {
  if (g_link.socket) zyrSocketClose(g_link.socket);
  g_link.socket = 0;
  // Only a live connection turns to 0, so -1 still means that no attempt has finished.
  if (g_link.connected == 1) g_link.connected = 0;
  g_link.connectFailed = false;
}

// Each call takes the link at most one stage further: make the socket, count down, ask to connect,
// then exchange data. onConnect decides when the last stage begins.
void DevLinkUpdate() {
  readSetting();
  if (!g_link.hostValid) return;
  if (!g_link.socket) {
    connect();
    if (!g_link.socket) return;
  }
  if (g_link.connectFailed) {
    // A refused attempt leaves the socket unusable: the next try starts on a new one.
    DevLinkClose();
    return;
  }
  if (g_link.connected != 1) {
    if (g_link.countdown > 0) {
      --g_link.countdown;
      return;
    }
    zyrSocketGetError();
    if (zyrSocketConnect(g_link.socket, &g_link.address, onConnect, nullptr) != 0) {
      g_link.countdown = DEVLINK_RECONNECT_FRAMES;
      const uint32_t error = zyrSocketGetError();
      // A pending attempt keeps its socket and is asked again after 50 frames; any other error
      // closes it, and the next call makes a new one.
      if (error < kWouldBlock || error > kInProgressLast) DevLinkClose();
    }
    return;
  }
  // Sends on the 101st connected frame, then counts from zero again.
  if (++g_link.keepAlive > DEVLINK_KEEPALIVE_FRAMES) {
    g_link.keepAlive = 0;
    uint8_t keepAlive[kHeaderBytes];
    write32(keepAlive, kHeaderBytes | DEVLINK_KEEPALIVE << 24);
    DevLinkSendMessage(keepAlive, sizeof keepAlive);
  }
  receive();
  // receive may just have dropped the connection, so the socket is tested again before
  // dispatching.
  if (g_link.socket && g_link.textHandler && !dispatchReceived()) dropConnection();
}

bool DevLinkFeed(const uint8_t* data, uint32_t size) {
  if (!makeReceiveBuffer() || !g_link.textHandler) return false;
  while (size > 0) {
    // Input larger than the free room goes through in pieces, each dispatched before the next is
    // copied. A message left incomplete at the end stays held for the next call, and the result is
    // still true.
    const uint32_t room = DEVLINK_RECEIVE_BYTES - g_link.held;
    const uint32_t n = size < room ? size : room;
    std::memcpy(g_link.receive + g_link.held, data, n);
    g_link.held += n;
    data += n;
    size -= n;
    if (!dispatchReceived()) {
      g_link.held = 0;
      freeBlock();
      return false;
    }
    // Ends the loop if a full buffer gave up no message, as the next piece would have no room and
    // the loop would never finish.
    if (n == room && g_link.held == DEVLINK_RECEIVE_BYTES) return false;
  }
  return true;
}

int32_t IsDevLinkConnected() {
  if (!g_link.hostValid) return -1;
  return g_link.connected == 1 ? 1 : 0;
}

int32_t DevLinkSendMessage(const uint8_t* message, uint32_t size) {
  if (!g_link.socket || !message) return 0;
  send(message, size);
  return 1;
}

namespace {
// A message of a word and one value, as statuses and requests are.
int32_t sendWordAndValue(uint32_t messageWord, int32_t value) {
  uint8_t message[8];
  write32(message, messageWord);
  write32(message + 4, static_cast<uint32_t>(value));
  return DevLinkSendMessage(message, sizeof message);
}
}  // namespace

int32_t DevLinkSendStatus(int32_t code) {
  if (!g_link.hostValid) return -1;
  if (g_link.connected != 1) return 0;
  // Length 8 with type 1 in the high byte gives 0x01000008, sent as the bytes 08 00 00 01.
  return sendWordAndValue(8u | DEVLINK_STATUS << 24, code);
}

void SendDevHostRequest(uint32_t messageWord, int32_t value) {
  // Eight bytes go out whatever the word says, so the caller's word must carry the length 8.
  if (g_link.hostValid && g_link.connected == 1) sendWordAndValue(messageWord, value);
}

bool DevLinkReceiveBlock(uint32_t type, uint32_t size, const uint8_t* data) {
  // First block since something was applied: old warnings go, and the current groups move to the
  // releasing list. This runs before the block is applied, so that its own group and warnings land
  // in the emptied lists.
  if (g_link.pushApplied) {
    g_link.pushApplied = false;
    ClearWarningMessages();
    // A push that comes before the last one's groups went takes them away at once.
    destroyGroups(g_link.releasing, &g_link.releasingCount);
    std::memcpy(g_link.releasing, g_link.groups, sizeof g_link.groups);
    // Ownership moves with the count: the pointers still in groups are no longer counted there, so
    // no group is destroyed twice.
    g_link.releasingCount = g_link.groupCount;
    g_link.groupCount = 0;
    g_link.releaseCountdown = kReleaseFrames;
  }
  LogPrint(LOG_VISULISER, "Received %d bytes of binary data of type %d", static_cast<int>(size), static_cast<int>(type));
  if (type == DEVLINK_BLOCK_GROUP) {
    if (!receiveGroup(data, size)) return false;
  } else if (type == DEVLINK_BLOCK_PARTICLES) {
    receiveParticles(data, size);
  }
  g_link.pushApplied = true;
  return true;
}

void ReleaseReceivedGroups() {
  if (g_link.releaseCountdown <= 0) return;
  // The countdown starts at 3, so the third call destroys the groups; at 0 the function does
  // nothing until a new rotation.
  if (--g_link.releaseCountdown == 0) destroyGroups(g_link.releasing, &g_link.releasingCount);
}

// Keeps the pointer, whose technique is read when a model arrives, so the ref must stay alive
// until it is replaced.
void SetReceivedModelTechnique(ShaderTechniqueRef* ref) { g_link.receivedTechnique = ref; }

int DevLinkHeldGroups() { return g_link.groupCount + g_link.releasingCount; }

CQxResGroup* GetReceivedModelGroup(int32_t number) {
  return number >= 1 && number <= g_link.groupCount ? g_link.groups[number - 1] : nullptr;
}

// Stores its own copy, so the caller's text may go away. A null, a repeated text, a full list or a
// failed allocation leaves the list unchanged.
void AddWarningMessage(const char* text) {
  if (!text || g_link.warningCount == DEVLINK_WARNINGS_MAX) return;
  for (int i = 0; i < g_link.warningCount; ++i)
    if (std::strcmp(g_link.warnings[i], text) == 0) return;
  const size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(qxcrt::malloc(length + 1));
  if (!copy) return;
  std::memcpy(copy, text, length + 1);
  g_link.warnings[g_link.warningCount++] = copy;
}

void ClearWarningMessages() {
  for (int i = 0; i < g_link.warningCount; ++i) qxcrt::free(g_link.warnings[i]);
  g_link.warningCount = 0;
}

int WarningMessageCount() { return g_link.warningCount; }

// The text belongs to the list and is valid only until the warnings are cleared.
const char* WarningMessageText(int index) {
  return index >= 0 && index < g_link.warningCount ? g_link.warnings[index] : nullptr;
}

void DrawWarningMessages() {
  char text[256];
  for (int i = 0; i < g_link.warningCount; ++i) {
    drawableText(g_link.warnings[i], text, sizeof text);
    // Lines start at y 60 and are 20 apart, so the fourth warning is at 120. The text goes in
    // through "%s", which keeps a percent sign in it from being read as a format.
    DrawTextFormatted(gFrame.NormalFont, 10, 60.0f + 20.0f * static_cast<float>(i), 0.5f, 0xFFC0FFC0u, 0, -1, "%s",
                      text);
  }
}
