#include "multiplayer/whiteboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "frame/svc_boot.h"
#include "frame/svc_multiplayer.h"
#include "frame/world.h"
#include "level/level_start.h"
#include "multiplayer/match_checkpoint.h"
#include "online/store_extension.h"
#include "online/store_pump.h"
#include "room_client/room_values.h"
#include "frame/game_log.h"
#include "frame/picking.h"
#include "multiplayer/net_events.h"
#include "multiplayer/session.h"
#include "qxcrt/qxcrt.h"

namespace {

template <typename T>
struct Entry {
  char key[kSessionTextMax];
  T value;
};
struct TextValue {
  char text[kSessionTextMax];
};
struct PlayerEntry {
  int32_t nr;
  SessionPlayer player;
};

struct WhiteBoardState {
  room::Vec<Entry<TextValue>>* texts;
  room::Vec<Entry<int32_t>>* ints;
  room::Vec<Entry<float>>* floats;
  room::Vec<PlayerEntry>* players;  // ascending numbers
  bool clockTaken;
  int64_t clockSecond;  // of the C library's time, when the host last announced
  bool gameStarted;
  bool fullLogged;
  // lastFrameTime holds this game's own clock (GetClockSeconds) at its last step: the session time
  // would not do, as a host's clock update that waited in the connection through a stop sets the
  // session time back by its age and so hides as much of the gap.
  bool frameSeen;
  double lastFrameTime;
  double silentSeconds;    // a gap of this game's own found and not yet taken, 0 when none
  bool silenceHeard;       // the other's events came meanwhile: it kept talking through the gap
  int32_t heardSinceStep;  // events of other players received since the last session step
};
constinit WhiteBoardState g_wb{};

template <typename T>
room::Vec<T>& made(room::Vec<T>*& list) {
  if (!list) list = QxCrtNew<room::Vec<T>>();
  return *list;
}

void copyText(char* out, const char* text) {
  std::snprintf(out, kSessionTextMax, "%s", text ? text : "");
}

template <typename T>
Entry<T>* findEntry(room::Vec<Entry<T>>* list, const char* key) {
  if (!list || !key) return nullptr;
  for (Entry<T>& e : *list)
    if (std::strncmp(e.key, key, kSessionTextMax - 1) == 0) return &e;
  return nullptr;
}

// The entry of a key, made when absent; null when the map is full.
template <typename T>
Entry<T>* entryFor(room::Vec<Entry<T>>*& list, const char* key) {
  if (Entry<T>* e = findEntry(list, key)) return e;
  room::Vec<Entry<T>>& l = made(list);
  if (l.size() >= kWhiteBoardEntriesMax) {
    if (!g_wb.fullLogged) LogPrint(kSessionLogChannel, "[%i] WhiteBoard full, dropping %s", GetLocalPlayerNr(), key);
    g_wb.fullLogged = true;
    return nullptr;
  }
  l.push_back(Entry<T>{});
  copyText(l.back().key, key);
  return &l.back();
}

void storeText(const char* key, const char* value) {
  if (Entry<TextValue>* e = entryFor(g_wb.texts, key)) copyText(e->value.text, value);
}
void storeInt(const char* key, int32_t value) {
  if (Entry<int32_t>* e = entryFor(g_wb.ints, key)) e->value = value;
}
void storeFloat(const char* key, float value) {
  if (Entry<float>* e = entryFor(g_wb.floats, key)) e->value = value;
}

void raiseWhiteBoard(const char* type, const char* key, const room::Value& value) {
  room::Hashtable table;
  table.put(L"WhiteBoard", room::Value(room::Widen(type)));
  table.put(L"key", room::Value(room::Widen(key)));
  table.put(L"value", value);
  RaiseNetworkEvent(table);
  LastSendTime() = GetSessionTime();
}

void freeState() {
  QxCrtDelete(g_wb.texts);
  QxCrtDelete(g_wb.ints);
  QxCrtDelete(g_wb.floats);
  QxCrtDelete(g_wb.players);
  g_wb = WhiteBoardState{};
}
GAME_RESET_HOOK(WhiteBoard, freeState);

SessionPlayer newPlayer() {
  SessionPlayer p{};
  p.allegiance = -1;
  p.lastMessageTime = GetSessionTime();
  p.active = true;
  return p;
}

// Session seconds as a whole number; a clock thrown far off by a peer is held to the int range.
int32_t wholeSeconds(double seconds) {
  if (!(seconds > -2e9)) return -2000000000;
  return seconds < 2e9 ? static_cast<int32_t>(seconds) : 2000000000;
}

// The most a host's session time can say: a century of seconds.
constexpr double kSessionTimeMax = 3.2e9;

}  // namespace

// ---- WhiteBoard ----------------------------------------------------------------------------------

void WhiteBoardSendString(const char* key, const char* value) {
  if (!key) return;
  raiseWhiteBoard("string", key, room::Value(room::Widen(value ? value : "")));
  LogPrint(kSessionLogChannel, "[%i] WhiteBoard String Send : %s -> %s", GetLocalPlayerNr(), key, value ? value : "");
  storeText(key, value);
}

void WhiteBoardSendInt(const char* key, int32_t value) {
  if (!key) return;
  raiseWhiteBoard("int", key, room::Value(value));
  LogPrint(kSessionLogChannel, "[%i] WhiteBoard Int Send : %s -> %i", GetLocalPlayerNr(), key, value);
  storeInt(key, value);
}

void WhiteBoardSendFloat(const char* key, float value) {
  if (!key) return;
  raiseWhiteBoard("float", key, room::Value(value));
  LogPrint(kSessionLogChannel, "[%i] WhiteBoard Float Send : %s -> %f", GetLocalPlayerNr(), key,
           static_cast<double>(value));
  storeFloat(key, value);
}

const char* WhiteBoardGetString(const char* key) {
  const Entry<TextValue>* e = findEntry(g_wb.texts, key);
  return e ? e->value.text : "";
}

int32_t WhiteBoardGetInt(const char* key) {
  const Entry<int32_t>* e = findEntry(g_wb.ints, key);
  return e ? e->value : 0;
}

float WhiteBoardGetFloat(const char* key) {
  const Entry<float>* e = findEntry(g_wb.floats, key);
  return e ? e->value : 0.0f;
}

void ClearWhiteBoard() {
  if (g_wb.texts) g_wb.texts->clear();
  if (g_wb.ints) g_wb.ints->clear();
  if (g_wb.floats) g_wb.floats->clear();
  g_wb.fullLogged = false;
}

void OnWhiteBoardEvent(int32_t sender, const room::Hashtable& table) {
  char type[kSessionTextMax] = "";
  char key[kSessionTextMax] = "";
  if (const room::Value* v = table.getValue(L"WhiteBoard")) room::Narrow(v->text(), type, sizeof type);
  if (const room::Value* v = table.getValue(L"key")) room::Narrow(v->text(), key, sizeof key);
  const room::Value* value = table.getValue(L"value");
  static const room::Value kNone;
  if (!value) value = &kNone;
  LogPrint(kSessionLogChannel, "[%i] WhiteBoard event recieved : %s -> %s", GetLocalPlayerNr(), type, key);
  if (std::strcmp(type, "string") == 0) {
    char text[kSessionTextMax];
    room::Narrow(value->text(), text, sizeof text);  // not a text: the empty text
    storeText(key, text);
    if (sender == GetHostPlayerNr() && std::strcmp(key, "HostName") == 0) copyText(FindOrAddPlayer(sender).name, text);
  } else if (std::strcmp(type, "int") == 0) {
    const int32_t n = value->int32();
    LogPrint(kSessionLogChannel, "[%i] WhiteBoard int udpate to %i", GetLocalPlayerNr(), n);
    storeInt(key, n);
    // Only the host sets the clock both sides count from.
    if (std::strcmp(key, "SessionStart") == 0) {
      if (sender == GetHostPlayerNr()) SetSessionClockBase(n);
      else LogPrint(kSessionLogChannel, "[%i] SessionStart from %i ignored: not the host", GetLocalPlayerNr(), sender);
    }
  } else if (std::strcmp(type, "float") == 0) {
    storeFloat(key, value->float32());
  }
}

// ---- players -------------------------------------------------------------------------------------

SessionPlayer* FindPlayer(int32_t nr) {
  if (!g_wb.players) return nullptr;
  for (PlayerEntry& e : *g_wb.players)
    if (e.nr == nr) return &e.player;
  return nullptr;
}

SessionPlayer& FindOrAddPlayer(int32_t nr) {
  if (SessionPlayer* p = FindPlayer(nr)) return *p;
  room::Vec<PlayerEntry>& list = made(g_wb.players);
  auto at = list.begin();
  while (at != list.end() && at->nr < nr) ++at;
  return list.insert(at, PlayerEntry{nr, newPlayer()})->player;
}

// The numbers of other players the map holds (record 0 is this game's before it has a number).
int32_t otherPlayerCount(int32_t local) {
  int32_t n = 0;
  if (g_wb.players)
    for (const PlayerEntry& e : *g_wb.players) n += e.nr != local && e.nr != 0;
  return n;
}

void AddPlayer(int32_t nr, const char* name) {
  const int32_t local = GetLocalPlayerNr();
  // A match has two players, this game and the one other the room seated first: a join under any
  // other number (a third connection in the room, or a number no room gives) would take a side's
  // place in the match, so it is refused.
  if (nr != local && (nr <= 0 || (!FindPlayer(nr) && otherPlayerCount(local) >= kMatchPlayers - 1))) {
    LogPrint(kSessionLogChannel, "[%i] Join from %i refused: the match has its %i players", local, nr,
             kMatchPlayers);
    return;
  }
  if (nr != local) {
    SessionPlayer& p = FindOrAddPlayer(nr);
    p.lastMessageTime = GetSessionTime();
    LogPrint(kSessionLogChannel, "[%i] Join from %i", local, nr);
    p.active = true;
  } else {
    LogPrint(kSessionLogChannel, "[%i] I Joined, so copy and remove player 0 into player %i", local, nr);
    const SessionPlayer before = FindOrAddPlayer(0);
    FindOrAddPlayer(nr) = before;
    if (nr != 0) RemovePlayer(0);
  }
  copyText(FindOrAddPlayer(nr).name, name);
  LogPrint(kSessionLogChannel, "[%i] AddPlayer %i \"%s\"", local, nr, FindOrAddPlayer(nr).name);
  if (WhiteBoardGetString("HostName")[0] != '\0') {
    char host[kSessionTextMax];
    copyText(host, WhiteBoardGetString("HostName"));
    WhiteBoardSendString("HostName", host);
  }
  if (IsHost()) AnnounceSessionClock();
  if (!IsHost()) {
    FindOrAddPlayer(nr).allegiance = 1;
    SessionPlayer& host = FindOrAddPlayer(GetHostPlayerNr());
    host.allegiance = 0;
    host.lastMessageTime = GetSessionTime();
    host.active = true;
  } else if (nr != local) {
    FindOrAddPlayer(nr).allegiance = 1;
  }
}

void RemovePlayer(int32_t nr) {
  if (!g_wb.players) return;
  for (auto it = g_wb.players->begin(); it != g_wb.players->end(); ++it) {
    if (it->nr != nr) continue;
    LogPrint(kSessionLogChannel, "[%i] RemovePlayer %i \"%s\"", GetLocalPlayerNr(), nr, it->player.name);
    g_wb.players->erase(it);
    return;
  }
}

void ClearSessionPlayers() {
  if (g_wb.players) g_wb.players->clear();
}

int32_t GetSessionPlayerCount() {
  int32_t scripted = 0;
  if (SeamOverride("GetSessionPlayerCount", &scripted)) return scripted;
  return g_wb.players ? static_cast<int32_t>(g_wb.players->size()) : 0;
}

int32_t GetActivePlayerCount() {
  int32_t n = 0;
  if (SeamOverride("GetActivePlayerCount", &n)) return n;
  if (g_wb.players)
    for (const PlayerEntry& e : *g_wb.players) n += e.player.active ? 1 : 0;
  return n;
}

bool IsPlayerActive(int32_t nr) {
  bool scripted = false;
  if (SeamOverride("IsPlayerActive", &scripted, nr)) return scripted;
  const SessionPlayer* p = FindPlayer(nr);
  return p && p->active;
}

int32_t GetPlayerNrForOwner(int32_t owner) {
  int32_t scripted = 0;
  if (SeamOverride("GetPlayerNrForOwner", &scripted, owner)) return scripted;
  if (g_wb.players)
    for (const PlayerEntry& e : *g_wb.players)
      if (e.player.allegiance == owner) return e.nr;
  return -1;
}

void SendPlayerGameState() {
  SeamNote("SendPlayerGameState");
  SessionPlayer& me = FindOrAddPlayer(GetLocalPlayerNr());
  me.gameState = 1;
  me.allegiance = IsHost() ? 0 : 1;
  room::Hashtable table;
  table.put(L"event", room::Value(L"PlayerGameState"));
  table.put(L"newValue", room::Value(int32_t{1}));
  RaiseNetworkEvent(table);
  LastSendTime() = GetSessionTime();
}

void MarkPlayerAlive(int32_t nr) {
  SessionPlayer* p = FindPlayer(nr);
  if (!p) return;
  if (nr != GetLocalPlayerNr()) ++g_wb.heardSinceStep;
  p->lastMessageTime = GetSessionTime();
  p->active = true;
}

// ---- session events ------------------------------------------------------------------------------

void AnnounceSessionClock() {
  room::Hashtable table;
  table.put(L"event", room::Value(L"Clock"));
  table.put(L"mybasetime", room::Value(GetSessionClockBase()));
  table.put(L"mysessiontime", room::Value(GetSessionTime()));
  RaiseNetworkEvent(table);
  LastSendTime() = GetSessionTime();
  WhiteBoardSendInt("targetmissionindex", WhiteBoardGetInt("targetmissionindex"));
  WhiteBoardSendInt("targetmissionindex:complexity", WhiteBoardGetInt("targetmissionindex:complexity"));
}

void OnSessionEvent(int32_t sender, const room::Hashtable& table) {
  char name[kSessionTextMax] = "";
  if (const room::Value* v = table.getValue(L"event")) room::Narrow(v->text(), name, sizeof name);
  LogPrint(kSessionLogChannel, "[%i] Event recieved : %s", GetLocalPlayerNr(), name);
  if (std::strcmp(name, "Clock") == 0) {
    if (IsHost()) return;
    // A guest counts from the host's clock only: any other sender could shift the match's times.
    if (sender != GetHostPlayerNr()) {
      LogPrint(kSessionLogChannel, "[%i] Clock from %i ignored: not the host", GetLocalPlayerNr(), sender);
      return;
    }
    const double sessionTime = NetworkEventGetDouble(table, "mysessiontime");
    if (!(std::fabs(sessionTime) < kSessionTimeMax)) return;
    const double oldBase = GetSessionClockBase();
    const double newBase = GetClockSeconds() - sessionTime;
    LogPrint(kSessionLogChannel, "[%i] Got Clock Update, changing from %f to %f", GetLocalPlayerNr(), oldBase, newBase);
    SetSessionClockBase(newBase);
  } else if (std::strcmp(name, "PlayerGameState") == 0) {
    if (SessionPlayer* p = FindPlayer(sender)) p->gameState = 1;
  }
}

// ---- load and start times ------------------------------------------------------------------------

void AnnounceGameLoadTime() { WhiteBoardSendFloat("GameLoadTime", static_cast<float>(GetSessionTime() + 5.0)); }
void ClearGameLoadTime() { WhiteBoardSendFloat("GameLoadTime", 0.0f); }

float GetGameLoadCountdown() {
  const float load = WhiteBoardGetFloat("GameLoadTime");
  if (!std::isfinite(load) || std::fabs(load) > 2e9f) return 6.0f;
  const int32_t t = static_cast<int32_t>(load);
  if (t == 0) return 6.0f;
  return static_cast<float>(int64_t{t} - wholeSeconds(GetSessionTime()));
}

bool CheckGameStart() {
  const float start = WhiteBoardGetFloat("GameStartTime");
  const int32_t t = std::isfinite(start) && std::fabs(start) < 2e9f ? static_cast<int32_t>(start) : 0;
  if (t != 0) {
    SetMultiplayerGameRunning(true);
    const int32_t now = wholeSeconds(GetSessionTime());
    if (now < t) return false;
    LogPrint(kSessionLogChannel, "[%i] Starting Game because time is %i compared to start time of %i",
             GetLocalPlayerNr(), now, t);
    return true;
  }
  if (IsHost()) {
    bool all = true;
    if (g_wb.players)
      for (const PlayerEntry& e : *g_wb.players) all = all && e.player.gameState >= 1;
    if (all) WhiteBoardSendFloat("GameStartTime", static_cast<float>(GetSessionTime() + 8.0));
  }
  return false;
}

// ---- the per-frame step --------------------------------------------------------------------------

void UpdateSession() {
  DrawSessionStatusLine();
  if (G && G->gameMode == 2) {
    if (!g_wb.gameStarted && CheckGameStart()) {
      g_wb.gameStarted = true;
      PlaceLocalInitialFollowers();
      RebuildRegionList();
    }
  } else {
    g_wb.gameStarted = false;
  }
  const double now = GetSessionTime();
  const int32_t local = GetLocalPlayerNr();
  // A gap in this game's own steps longer than the silence limit (the process stopped, as a closed
  // lid or a debugger does) while the other side kept talking means the other has heard nothing
  // from this game for as long, and has taken it for gone: the match is over for both. What the
  // other sent meanwhile waited in the connection and came in this step's network service, a
  // keep-alive every kKeepaliveSeconds at least; when it sent less, it was stopped too (the whole
  // machine was) and gave up on nobody.
  const double clock = GetClockSeconds();
  const double gap = clock - g_wb.lastFrameTime;
  if (IsMultiplayerGameRunning() && g_wb.frameSeen && gap > kSilenceSeconds) {
    LogPrint(kSessionLogChannel, "[%i] This game was silent for %i s; %i events of the other came meanwhile", local,
             wholeSeconds(gap), g_wb.heardSinceStep);
    g_wb.silentSeconds = gap;
    g_wb.silenceHeard = g_wb.heardSinceStep >= static_cast<int32_t>(kSilenceSeconds / kKeepaliveSeconds);
  }
  // The others' silence counts only time in which this game ran: a gap in its own steps (the
  // process stopped, or the whole machine with the other game in it) is not theirs, so a stop of
  // both games at once gives nobody up. What came during the gap was taken in this step's service.
  if (g_wb.frameSeen && gap > kStepGapSeconds && g_wb.players) {
    const double unheard = gap - kStepGapSeconds;
    for (PlayerEntry& e : *g_wb.players)
      if (e.nr != local) e.player.lastMessageTime = std::min(now, e.player.lastMessageTime + unheard);
  }
  g_wb.frameSeen = true;
  g_wb.lastFrameTime = clock;
  g_wb.heardSinceStep = 0;
  if (g_wb.players) {
    for (PlayerEntry& e : *g_wb.players) {
      if (!e.player.active || now - e.player.lastMessageTime <= kSilenceSeconds) continue;
      LogPrint(kSessionLogChannel, "[%i] No messages from player %i. Disconnected?", local, e.nr);
      e.player.active = false;
    }
  }
  if (now - LastSendTime() > kKeepaliveSeconds) {
    room::Hashtable table;
    table.put(L"event", room::Value(L"Keepalive"));
    RaiseNetworkEvent(table);
    LastSendTime() = now;
  }
  if (local != 0) {
    SessionPlayer& me = FindOrAddPlayer(local);
    me.lastMessageTime = now;
    me.active = true;
  }
  if (IsHost()) {
    const int64_t second = static_cast<int64_t>(qxcrt::time(nullptr));
    if (!g_wb.clockTaken) {
      g_wb.clockTaken = true;
      g_wb.clockSecond = second;
    } else if (second - g_wb.clockSecond > kClockAnnounceSeconds) {
      g_wb.clockSecond = second;
      AnnounceSessionClock();
    }
  }
  MatchCheckpointStep();
}

double TakeSessionSilence(bool* otherTalked) {
  const double seconds = g_wb.silentSeconds;
  if (otherTalked) *otherTalked = g_wb.silenceHeard;
  g_wb.silentSeconds = 0.0;
  g_wb.silenceHeard = false;
  return seconds;
}

void UpdateMultiplayerSession() {
  SeamNote("UpdateMultiplayerSession");
  UpdateSession();
}

// The frame's network step: the room client's service, inside which every received event is
// applied.
void ServiceNetworkSession() {
  SeamNote("ServiceNetworkSession");
  NetworkUpdate();
}
