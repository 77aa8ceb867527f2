// The game's one connection to its game server: TCP wrapped in TLS, driven from the application
// thread by a state machine that takes one step a frame (GameServerUpdate). Over it the game logs
// in with the player's store identity and receives the server's settings; later layers fetch data
// files, get transactions authorised and exchange purchase messages through GameServerSend and the
// message callbacks.
//
// Framing: every message, both ways, is a u32 little-endian length and that many body bytes; the
// body starts with the message id (0..518 in 10 bits). A length of 0 or above the maximum resets
// the connection before anything is allocated.
//
// TLS: 1.2 or later; the server's certificate is verified against the CA file the settings name and
// must be issued for the host connected to (the name also goes out as SNI); a shard redirect is
// checked the same way. A failed check resets
// the connection and nothing is sent on it. Without a readable CA file no connection is made.
//
// Connects that fail (refused, timed out, or a handshake that does not finish within 4 seconds)
// close their socket and are retried after a back-off of 1 second, doubling to 10. While connects
// fail, the last contact with the server stays where it was, so with "off" clear a server that
// cannot be reached warns the HUD after 11 seconds and ends the game after more than 15 (through
// the game's quit request and its normal shut-down, with exit code 1).
//
// Settings ([ZYR]): "GameServerHost" (empty or absent: no server), "GameServerPort" (46000),
// "GameServerCaFile" (a file path of the game's file system, e.g. "raw:///etc/varnok/ca.pem"),
// "GameServerMaxMessage" (bytes, 16 MiB).
#pragma once
#include <cstdint>

#include "online/bit_stream.h"

enum LinkState : int32_t {
  LINK_CONNECTING = 0,
  LINK_IDLE = 1,
  LINK_START_CONNECT = 2,
  LINK_ONLINE = 3,
  LINK_START_TLS = 4,
  LINK_RESET = 5,
  LINK_GO_OFFLINE = 6,
  LINK_LOGIN = 7,
  LINK_LARGE_SEND = 8,
  LINK_TLS_HANDSHAKE = 9,
};

constexpr uint16_t GAME_SERVER_DEFAULT_PORT = 46000;
constexpr uint32_t GAME_SERVER_DEFAULT_MAX_MESSAGE = 16u * 1024 * 1024;
constexpr int GAME_SERVER_HOST_MAX = 128;
constexpr uint32_t GAME_SERVER_READ_CHUNK = 16384;
constexpr int32_t GAME_SERVER_CONNECT_TIMEOUT_S = 4;
constexpr int32_t GAME_SERVER_WARN_AFTER_S = 11;
constexpr int32_t GAME_SERVER_BAIL_AFTER_S = 15;
constexpr int32_t GAME_SERVER_QUIET_AFTER_S = 10;
constexpr int32_t GAME_SERVER_IDLE_DROP_S = 20;
constexpr int32_t GAME_SERVER_BACKOFF_FIRST_MS = 1000;
constexpr int32_t GAME_SERVER_BACKOFF_MAX_MS = 10000;
constexpr int32_t GAME_SERVER_BAIL_EXIT_CODE = 1;
// The HUD multiplayer panel's event: the network is being lost.
constexpr int32_t HUD_EVENT_NETWORK_LOST = 4;

// A message callback: (always 0, a reader over the message at bit 0).
using GameServerMessageCallback = void (*)(int32_t, BitStream* reader);

// Reads the settings; last contact = now; state LINK_IDLE; current host = configured host.
void StartGameServerLink();
// The per-frame step; yieldFirst begins it with zyrDeviceYield(0), for loops that wait on the server.
void GameServerUpdate(bool yieldFirst);
// Online: the message goes out now (or, when the TLS layer cannot take it all, over the next
// frames). Otherwise it is queued and sent after the next login, one a frame, in order.
void GameServerSend(const uint8_t* body, uint32_t length);
void SendBitStream(const BitStream* stream);
// Callbacks of one id run in the order they were added, each reading from bit 0.
void AddMessageCallback(int32_t id, GameServerMessageCallback callback);
void CallMessageCallbacks(int32_t id, BitStream* reader);
// A source of received bytes: reads up to size bytes into the buffer and gives the count, or one
// of the codes below.
constexpr int GAME_SERVER_SOURCE_CLOSED = 0;
constexpr int GAME_SERVER_SOURCE_NOTHING = -1;  // nothing waiting now
constexpr int GAME_SERVER_SOURCE_ERROR = -2;
using GameServerByteSource = int (*)(uint8_t* buffer, int size, void* context);
// The online read step and the dispatch of a completed message over another source than the TLS
// connection: the framing and the handlers exactly as a live link runs them, for tests and fuzzing.
void GameServerReceiveStep(GameServerByteSource source, void* context);
// Says goodbye on a live link, closes the socket and frees the TLS objects.
void ShutdownGameServerLink();

bool IsGameServerConnected();
// True when a game-server host is configured at all.
bool IsGameServerConfigured();
// True when no host is configured, or the server has been silent for more than 10 seconds.
bool IsGameServerQuiet();
bool UseLocalAssets();
bool IsShopEnabled();
// True exactly when the text is not null and starts with 't'.
bool ParseServerBool(const char* text);
// The flags' place in the save: high word rand(), low word rand() with bits 0x800 ("off"), 0x20
// ("sta") and 0x4000 ("ass") replaced by the flags.
uint64_t PackServerFlags();
// Unless settings have come from the server in this run.
void RestoreServerFlags(uint32_t lowWord);

// For the layers above and for tests.
LinkState GetGameServerLinkState();
const char* GetGameServerCurrentHost();
bool GameServerSettingsReceived();
bool GameServerOfflineAllowed();   // "off"
bool GameServerStayOffline();      // "sta"
uint32_t GameServerQueuedCount();
// The socket descriptor, -1 when none.
int32_t GameServerSocket();
// Milliseconds of the current connect back-off, 0 when connects are not failing.
int32_t GameServerBackoffMs();
