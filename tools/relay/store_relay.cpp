// The store service as one of the relay program's services: the loopback server of
// store_service.h behind the program's service interface.
#include <memory>

#include "relay_service.h"
#include "store_service.h"

namespace {

class StoreRelayService : public RelayService {
 public:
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

std::unique_ptr<RelayService> MakeStoreService() { return std::make_unique<StoreRelayService>(); }
