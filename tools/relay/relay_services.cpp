// The services of the relay program. To host another one, declare its Make function here and
// append it to the list; nothing else in the program changes.
#include "relay_service.h"

std::unique_ptr<RelayService> MakeRoomService();
std::unique_ptr<RelayService> MakeStoreService();

std::vector<std::unique_ptr<RelayService>> MakeRelayServices() {
  std::vector<std::unique_ptr<RelayService>> services;
  services.push_back(MakeRoomService());
  services.push_back(MakeStoreService());
  return services;
}
