// The store platform's client library as the store extension calls it, written for this project:
// initialisation and shut-down, callback pumping, the user, friends and matchmaking interfaces,
// and the callback and call-result binders. Records reach the binders only inside
// SteamAPI_RunCallbacks.
//
// Behind the calls a loopback connection to the store service (tools/relay) keeps the users, the
// lobbies and the pending records. The identity and the service come from the environment:
//   VARNOK_STORE_SERVICE   "127.0.0.1:<port>" (a loopback address only); unset: SteamAPI_Init fails
//   VARNOK_STORE_USER_ID   the user's 64-bit id (decimal or 0x hex); default 0x0110000100000001
//   VARNOK_STORE_PERSONA   the user's persona name; default "Player"
//   VARNOK_STORE_RUNNING   "0" makes SteamAPI_IsSteamRunning report false; default on
// The overlay has no UI: activating it is recorded by the service.
#pragma once
#include <cstdint>

typedef uint64_t SteamAPICall_t;  // 0: no call
typedef uint32_t HAuthTicket;     // 0: no ticket

enum ELobbyType : int32_t { k_ELobbyTypePrivate = 0, k_ELobbyTypeFriendsOnly = 1, k_ELobbyTypePublic = 2 };

// ---- records ------------------------------------------------------------------------------------

// A friend invites the user to a lobby.
struct GameLobbyJoinRequested_t {
  static constexpr int kCallbackId = 333;
  uint64_t lobbyId;
  uint64_t friendId;  // the friend through whom the user joins
};
struct LobbyDataUpdate_t {
  static constexpr int kCallbackId = 505;
  uint64_t lobbyId;
  uint64_t memberId;  // the lobby itself when the lobby's own data changed
  uint8_t success;
};
struct LobbyChatUpdate_t {
  static constexpr int kCallbackId = 506;
  uint64_t lobbyId;
  uint64_t userChanged;
  uint64_t makingChange;
  uint32_t stateChange;  // 0x1 entered, 0x2 left, 0x4 disconnected
};
struct MicroTxnAuthorizationResponse_t {
  static constexpr int kCallbackId = 152;
  uint32_t appId;
  uint64_t orderId;
  uint8_t authorized;
};
// Call results.
struct LobbyCreated_t {
  static constexpr int kCallbackId = 513;
  int32_t result;  // 1 = success
  uint64_t lobbyId;
};
struct LobbyEnter_t {
  static constexpr int kCallbackId = 504;
  uint64_t lobbyId;
  uint32_t response;  // 1 = success; 2 to 11 name the reason of a refusal
};

// ---- binders ------------------------------------------------------------------------------------

class CCallbackBase {
 public:
  virtual ~CCallbackBase() = default;
  // A callback record.
  virtual void Run(void* record) = 0;
  // A call result: the record of the completed call and whether it failed on the way.
  virtual void Run(void* record, bool ioFailure, SteamAPICall_t call) = 0;
  int CallbackId() const { return id_; }
  bool IsRegistered() const { return registered_; }

 protected:
  friend void SteamAPI_RegisterCallback(CCallbackBase*, int);
  friend void SteamAPI_UnregisterCallback(CCallbackBase*);
  int id_ = 0;
  bool registered_ = false;
};

void SteamAPI_RegisterCallback(CCallbackBase* callback, int id);
void SteamAPI_UnregisterCallback(CCallbackBase* callback);
void SteamAPI_RegisterCallResult(CCallbackBase* callback, SteamAPICall_t call);
void SteamAPI_UnregisterCallResult(CCallbackBase* callback, SteamAPICall_t call);

// Calls obj->handler(record) for every record of R's id while registered.
template <typename T, typename R>
class CCallback : public CCallbackBase {
 public:
  using Handler = void (T::*)(R*);
  CCallback() { id_ = R::kCallbackId; }
  ~CCallback() override { Unregister(); }
  CCallback(const CCallback&) = delete;
  CCallback& operator=(const CCallback&) = delete;
  void Register(T* obj, Handler handler) {
    obj_ = obj;
    handler_ = handler;
    SteamAPI_RegisterCallback(this, R::kCallbackId);
  }
  void Unregister() {
    if (registered_) SteamAPI_UnregisterCallback(this);
  }
  void Run(void* record) override {
    if (obj_ && handler_) (obj_->*handler_)(static_cast<R*>(record));
  }
  void Run(void* record, bool, SteamAPICall_t) override { Run(record); }

 private:
  T* obj_ = nullptr;
  Handler handler_ = nullptr;
};

// Holds one pending call: when the call completes, forgets it and calls obj->handler(record, ioFailure).
template <typename T, typename R>
class CCallResult : public CCallbackBase {
 public:
  using Handler = void (T::*)(R*, bool);
  CCallResult() { id_ = R::kCallbackId; }
  ~CCallResult() override { Cancel(); }
  CCallResult(const CCallResult&) = delete;
  CCallResult& operator=(const CCallResult&) = delete;
  void Set(SteamAPICall_t call, T* obj, Handler handler) {
    if (call_) SteamAPI_UnregisterCallResult(this, call_);
    call_ = call;
    obj_ = obj;
    handler_ = handler;
    if (call) SteamAPI_RegisterCallResult(this, call);
  }
  bool IsActive() const { return call_ != 0; }
  SteamAPICall_t Call() const { return call_; }
  void Cancel() {
    if (call_) SteamAPI_UnregisterCallResult(this, call_);
    call_ = 0;
  }
  void Run(void*) override {}
  void Run(void* record, bool ioFailure, SteamAPICall_t call) override {
    if (call != call_) return;
    call_ = 0;
    if (obj_ && handler_) (obj_->*handler_)(static_cast<R*>(record), ioFailure);
  }

 private:
  SteamAPICall_t call_ = 0;
  T* obj_ = nullptr;
  Handler handler_ = nullptr;
};

// ---- interfaces ---------------------------------------------------------------------------------

class ISteamUser {
 public:
  virtual ~ISteamUser() = default;
  virtual uint64_t GetSteamID() = 0;
  // Writes at most size bytes of a ticket the service issued; *length receives its byte count.
  virtual HAuthTicket GetAuthSessionTicket(void* ticket, int size, uint32_t* length) = 0;
};

class ISteamFriends {
 public:
  virtual ~ISteamFriends() = default;
  virtual const char* GetPersonaName() = 0;
  virtual void ActivateGameOverlay(const char* dialog) = 0;
};

class ISteamMatchmaking {
 public:
  virtual ~ISteamMatchmaking() = default;
  virtual SteamAPICall_t CreateLobby(ELobbyType type, int maxMembers) = 0;
  virtual SteamAPICall_t JoinLobby(uint64_t lobbyId) = 0;
  virtual void LeaveLobby(uint64_t lobbyId) = 0;
  virtual int GetNumLobbyMembers(uint64_t lobbyId) = 0;
  virtual bool SetLobbyData(uint64_t lobbyId, const char* key, const char* value) = 0;
  // "" when the key is not set; valid until the next call.
  virtual const char* GetLobbyData(uint64_t lobbyId, const char* key) = 0;
};

// ---- runtime ------------------------------------------------------------------------------------

// The client's warnings (a refused request with its reason, a lost link) go to standard error and,
// once a hook is set, to it as well: one line, without its end of line. Null removes the hook.
typedef void (*SteamAPIWarningMessageHook_t)(const char* text);
void SteamAPI_SetWarningMessageHook(SteamAPIWarningMessageHook_t hook);

bool SteamAPI_Init();
void SteamAPI_Shutdown();
bool SteamAPI_IsSteamRunning();
void SteamAPI_RunCallbacks();

// Null before a successful init, after shut-down, and (for the user) when the service offers none.
ISteamUser* SteamUser();
ISteamFriends* SteamFriends();
ISteamMatchmaking* SteamMatchmaking();
