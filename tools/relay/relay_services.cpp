// The services of the relay program. To host another one, declare its Make function here and
// append it to the list; nothing else in the program changes.
#include "relay_service.h"

// The store service guards the rooms named after its lobbies; *guard receives its guard.
std::unique_ptr<RelayService> MakeStoreService(const RoomGuard** guard);
// guard: who may enter a room named after a lobby; without one the room service admits anyone.
std::unique_ptr<RelayService> MakeRoomService(const RoomGuard* guard);

std::vector<std::unique_ptr<RelayService>> MakeRelayServices() {
  const RoomGuard* guard = nullptr;
  std::unique_ptr<RelayService> store = MakeStoreService(&guard);
  std::vector<std::unique_ptr<RelayService>> services;
  services.push_back(MakeRoomService(guard));
  services.push_back(std::move(store));
  return services;
}
