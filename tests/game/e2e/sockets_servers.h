// The loopback servers a whole-game test points the game at: the game-server peer with the test
// CA's certificate, its settings for the game, and the store identity the game's store extension
// takes from its environment.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "peer.h"

namespace e2e {

// A peer that answers a login with these pairs and verifies tickets with the store service.
inline gsp::Options PeerOptions(const std::string& storeAddress, const gsp::KeyValues& login) {
  gsp::Options options;
  options.certFile = std::string(VARNOK_TEST_CA_DIR) + "/localhost.pem";
  options.keyFile = std::string(VARNOK_TEST_CA_DIR) + "/localhost.key";
  options.login = login;
  options.storeService = storeAddress;
  options.maxSeconds = 150;
  return options;
}

// The settings that point the game at a game-server peer of the test CA on loopback.
inline std::string GameServerSettings(uint16_t port) {
  return "\n[ZYR]\nGameServerHost = \"localhost\"\nGameServerPort = " + std::to_string(port) +
         "\nGameServerCaFile = \"raw://" VARNOK_TEST_CA_DIR "/test-ca.pem\"\n";
}

// The store identity of the game's store extension, served by the store service at address.
inline std::vector<std::string> StoreEnvironment(const std::string& address, const std::string& user = "76561197960265731",
                                                 const std::string& persona = "Ann") {
  return {"VARNOK_STORE_SERVICE=" + address, "VARNOK_STORE_USER_ID=" + user, "VARNOK_STORE_PERSONA=" + persona,
          "VARNOK_STORE_RUNNING=1"};
}

}  // namespace e2e
