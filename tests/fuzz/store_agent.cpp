// Fuzz target of the store session agent's handlers: the bytes are a sequence of records of the
// six kinds with arbitrary fields, handed to the agent as the platform would, with no platform
// interface present. The extension log must stay terminated inside its buffer, the marks must
// follow the records, and nothing may touch memory outside the agent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "steam_agent.h"
#include "store/store_slots.h"
#include "vantlet.h"

namespace {

struct Bytes {
  const uint8_t* data;
  size_t size;
  template <typename T>
  T take() {
    T value{};
    const size_t n = size < sizeof value ? size : sizeof value;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VantletReset();
  zyrFn table[STORE_SLOT_COUNT];
  VantletBuildTable(table);
  auto takeLog = reinterpret_cast<VantletTakeLogFn>(table[STORE_SLOT_TAKE_LOG]);
  {
    SteamAgent agent;
    Bytes in{data, size};
    while (in.size > 0) {
      switch (in.take<uint8_t>() % 8) {
        case 0: {
          LobbyCreated_t r{in.take<int32_t>(), in.take<uint64_t>()};
          const bool ioFailure = in.take<uint8_t>() & 1;
          agent.OnLobbyCreated(&r, ioFailure);
          // The creation's result code alone decides: a failure is told as a failed join, a success
          // puts the agent in the lobby whatever the call's own flag says.
          if (r.result == 1 && (agent.currentLobby() != r.lobbyId || !agent.inLobby())) std::abort();
          if (r.result != 1 && !agent.joinFailed()) std::abort();
          break;
        }
        case 1: {
          LobbyEnter_t r{in.take<uint64_t>(), in.take<uint32_t>()};
          agent.OnLobbyEnter(&r, in.take<uint8_t>() & 1);
          if (r.response != 1 && !agent.joinFailed()) std::abort();
          break;
        }
        case 2: {
          GameLobbyJoinRequested_t r{in.take<uint64_t>(), in.take<uint64_t>()};
          agent.OnGameLobbyJoinRequested(&r);
          uint64_t f = 0, l = 0;
          if (in.take<uint8_t>() & 1) {
            if (!agent.TakeJoinRequest(&f, &l) || f != r.friendId || l != r.lobbyId) std::abort();
          }
          break;
        }
        case 3: {
          LobbyDataUpdate_t r{in.take<uint64_t>(), in.take<uint64_t>(), in.take<uint8_t>()};
          agent.OnLobbyDataUpdate(&r);
          break;
        }
        case 4: {
          LobbyChatUpdate_t r{in.take<uint64_t>(), in.take<uint64_t>(), in.take<uint64_t>(), in.take<uint32_t>()};
          agent.OnLobbyChatUpdate(&r);
          break;
        }
        case 5: {
          MicroTxnAuthorizationResponse_t r{in.take<uint32_t>(), in.take<uint64_t>(), in.take<uint8_t>()};
          agent.OnMicroTxnAuthorizationResponse(&r);
          const uint64_t popped = reinterpret_cast<VantletPopAuthorizedOrderFn>(table[STORE_SLOT_POP_AUTHORIZED_ORDER])();
          const bool queued = r.authorized && r.appId == StoreAppId();
          if (queued ? popped != r.orderId : popped != 0) std::abort();
          break;
        }
        case 6:
          agent.LeaveLobby();
          if (agent.inLobby() || agent.currentLobby() != 0) std::abort();
          break;
        default:
          if (std::strlen(takeLog(0, 0, 0)) >= VANTLET_LOG_SIZE) std::abort();
          break;
      }
    }
  }
  if (std::strlen(takeLog(0, 0, 0)) >= VANTLET_LOG_SIZE) std::abort();
  VantletReset();
  return 0;
}
