// The store service as one of the relay program's services: the loopback server of
// store_service.h behind the program's service interface.
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "relay_service.h"
#include "store_service.h"

namespace {

class StoreRelayService : public RelayService, public RoomGuard {
 public:
  bool admits(std::string_view room, std::string_view ticket) const override {
    return server_.service().admitsToRoom(room, ticket);
  }
  // "--store-lobby-seed N": lobby serials count up from N instead of being drawn at random, for
  // tests that name lobby ids.
  bool option(const std::string& option, const char* value, std::string* why) override {
    if (option != "lobby-seed") return RelayService::option(option, value, why);
    char* end = nullptr;
    errno = 0;
    const unsigned long long first = std::strtoull(value ? value : "", &end, 0);
    if (!value || !*value || *value == '-' || errno || *end || first == 0 || first > UINT32_MAX) {
      *why = "--store-lobby-seed takes a serial from 1 to 4294967295";
      return false;
    }
    server_.service().seedLobbySerials(static_cast<uint32_t>(first));
    return true;
  }
  const char* name() const override { return server_.name(); }
  uint16_t defaultPort() const override { return server_.defaultPort(); }
  bool start(uint16_t port) override { return server_.start(port); }
  uint16_t port() const override { return server_.port(); }
  void collect(std::vector<pollfd>* entries, int64_t nowMs) override { server_.collect(entries, nowMs); }
  void handle(const pollfd* entries, size_t count, int64_t nowMs) override { server_.handle(entries, count, nowMs); }
  bool control(const std::vector<std::string>& words, int64_t nowMs, std::string* reply) override {
    return server_.control(words, nowMs, reply);
  }
  void stop() override { server_.stop(); }

 private:
  StoreServer server_;
};

}  // namespace

std::unique_ptr<RelayService> MakeStoreService(const RoomGuard** guard) {
  auto service = std::make_unique<StoreRelayService>();
  *guard = service.get();
  return service;
}
