// The development-host link: a TCP connection to a tool on the developer's own machine that pushes
// data files, resource groups, particle systems, effect scripts and tunable values into the
// running game; the game sends keep-alives and status codes back. A development aid: it stays off
// (no socket, no pushes taken) unless the setting "DevLinkHost" names a host, and only a loopback
// address (127.x.y.z) is ever connected to. The "Debug Server" dialog edits the host.
#pragma once
#include <cstdint>

struct ShaderTechniqueRef;

constexpr uint16_t DEVLINK_DEFAULT_PORT = 9191;
constexpr uint32_t DEVLINK_CHUNK_BYTES = 1048576;                    // a block chunk's data, but the last
constexpr uint32_t DEVLINK_RECEIVE_BYTES = DEVLINK_CHUNK_BYTES + 16;  // one whole chunk message
constexpr uint32_t DEVLINK_BLOCK_MAX = 16u << 20;                     // largest block taken
constexpr int DEVLINK_GROUPS_MAX = 32;                                // engine groups of one push
constexpr int DEVLINK_WARNINGS_MAX = 256;
constexpr int DEVLINK_RECONNECT_FRAMES = 50;
constexpr int DEVLINK_KEEPALIVE_FRAMES = 100;

// Message types (the header's high byte; the low 24 bits are the whole message's length).
enum DevLinkMessageType : uint32_t {
  DEVLINK_KEEPALIVE = 0,
  DEVLINK_STATUS = 1,  // game to host: a status code; host to game: a text-handler message
  DEVLINK_FILE = 2,
  DEVLINK_BLOCK_HANDLER = 3,
  DEVLINK_BLOCK_GROUP = 4,
  DEVLINK_BLOCK_PARTICLES = 5,
  DEVLINK_OLD_SCRIPT = 6,
  DEVLINK_SCRIPT = 7,
  DEVLINK_TUNABLE = 8,
};

// True when the setting "DevLinkHost" names a host: the development aids (the link, the tunable
// edit box) act only then.
bool IsDevelopmentSettingOn();

// Once a frame from GameMain: connects, keeps alive, receives and dispatches.
void DevLinkUpdate();
// Sets the host text (at most 15 characters) and port; the host counts only while the development
// setting is on and it is a loopback address with non-zero first and last octets.
void SetDevLinkHost(const char* hostText, uint16_t port);
// The host text as set (empty when none).
const char* GetDevLinkHost();

// The handlers of received messages: text messages of the types the link does not handle itself,
// and finished binary blocks of type 3. Each returns 1 when it took the message.
using DevLinkTextHandler = int32_t (*)(const uint8_t* message, uint32_t size);
using DevLinkBlockHandler = int32_t (*)(uint32_t size, const uint8_t* data);
void SetDevLinkTextHandler(DevLinkTextHandler handler);
void SetDevLinkBlockHandler(DevLinkBlockHandler handler);

// Closes the connection; the next frames connect again (to the host set by then).
void DevLinkClose();
// -1 without a valid host, else 1 when connected and 0 when not.
int32_t IsDevLinkConnected();
// A status message: -1 without a valid host, 0 when not connected, 1 when sent.
int32_t DevLinkSendStatus(int32_t code);
// 1 when a socket exists and the message was handed to the sender, else 0.
int32_t DevLinkSendMessage(const uint8_t* message, uint32_t size);
// A request to the host: the message word (type and length, as every message starts) and one value;
// nothing when the host is not connected.
void SendDevHostRequest(uint32_t messageWord, int32_t value);

// Applies a finished block of type 4 (a resource group) or 5 (a particle system); false when the
// push is refused (a 33rd group).
bool DevLinkReceiveBlock(uint32_t type, uint32_t size, const uint8_t* data);
// Once a frame from the effect sequencer's update: the groups of the push before last go three
// frames after a new push began.
void ReleaseReceivedGroups();
// The technique that received models get; none leaves them as they come.
void SetReceivedModelTechnique(ShaderTechniqueRef* ref);
// Engine groups held for the current push and waiting for release.
int DevLinkHeldGroups();
// The number-th group of the current push (1 = first), whose models an effect script's SHOWGEO
// command draws; null when the push holds fewer.
class CQxResGroup;
CQxResGroup* GetReceivedModelGroup(int32_t number);

// On-screen warnings (AddWarningMessage is in svc_world_draw.h): a text listed once, at most 256.
void ClearWarningMessages();
int WarningMessageCount();
const char* WarningMessageText(int index);
void DrawWarningMessages();

// Feeds received bytes through the frame reader and dispatcher as the socket would; false when
// they break the format (the link would drop the connection). For the frame reader's tests.
bool DevLinkFeed(const uint8_t* data, uint32_t size);

// The "Debug Server" dialog: opened from the menu, fed pointer events while open (event 0 press,
// 1 release, others position only), updated and drawn once a frame while in use; closing it with
// OK writes "dsConfig.txt" and reconnects to the new host.
void OpenDevHostDialog();
bool IsDevHostDialogOpen();
void DevHostDialogPointer(int32_t event, float x, float y);
void UpdateDevHostDialog();
// The dialog's four octets: the host's when it opened, the digits' once OK closed it.
void GetDevHostDialogOctets(int32_t* octets);
