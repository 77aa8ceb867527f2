// The game-server peer as a program, for trying the game against a server by hand:
//
//   varnok_game_server_peer --cert FILE --key FILE [--port N] [--max-seconds N]
//                           [--login KEY=VALUE]... [--fault NAME [--bad-length N]]
//                           [--file NAME=PATH]... [--store ADDRESS] [--store-app N]
//                           [--award ITEM=COUNT]... [--info COUNTRY,CURRENCY]
//
// It listens on 127.0.0.1 (port 46000 unless given), answers logins with the --login pairs, serves
// the --file data files under their names (announcing them after each login), authorises the
// ledger by replaying its records with the game's own rules, verifies the store tickets it is
// handed, opens store orders and has them authorised by the store service at --store (the
// relay's "store" service, 127.0.0.1:port), finalises them with the --award items (item names
// such as GENERIC_GEM; none given: the order fails), answers the store information request with
// --info (default GB,GBP), prints every message it decodes and ends after --max-seconds (default
// 600). Faults:
// header-then-close, one-byte-per-write, bad-length, short-body, bad-class-name, silence,
// never-accept, no-tls. The build makes the certificates with make-test-ca.sh into
// build/test_ca ("test-ca.pem" the CA, "localhost", "other-name", "untrusted"); no key is
// committed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "peer.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: varnok_game_server_peer --cert FILE --key FILE [--port N] [--max-seconds N]\n"
               "       [--login KEY=VALUE]... [--fault NAME [--bad-length N]] [--file NAME=PATH]...\n"
               "       [--store ADDRESS] [--store-app N] [--award ITEM=COUNT]... [--info COUNTRY,CURRENCY]\n");
  return 2;
}

bool faultNamed(const std::string& name, gsp::Fault* out) {
  const std::pair<const char*, gsp::Fault> names[] = {
      {"header-then-close", gsp::Fault::HeaderThenClose}, {"one-byte-per-write", gsp::Fault::OneBytePerWrite},
      {"bad-length", gsp::Fault::BadLength},              {"short-body", gsp::Fault::ShortBody},
      {"bad-class-name", gsp::Fault::BadClassName},       {"silence", gsp::Fault::Silence},
      {"never-accept", gsp::Fault::NeverAccept},          {"no-tls", gsp::Fault::NoTlsAfterAccept}};
  for (const auto& [text, fault] : names)
    if (name == text) {
      *out = fault;
      return true;
    }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  gsp::Options options;
  std::vector<std::pair<std::string, gsp::Bytes>> files;
  options.port = 46000;
  options.maxSeconds = 600;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (arg == "--cert") options.certFile = value;
    else if (arg == "--key") options.keyFile = value;
    else if (arg == "--port") options.port = static_cast<uint16_t>(std::strtoul(value.c_str(), nullptr, 10));
    else if (arg == "--max-seconds") options.maxSeconds = std::atoi(value.c_str());
    else if (arg == "--bad-length") options.badLength = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
    else if (arg == "--fault") {
      if (!faultNamed(value, &options.fault)) return usage();
    } else if (arg == "--file") {
      const size_t eq = value.find('=');
      if (eq == std::string::npos) return usage();
      std::ifstream in(value.substr(eq + 1), std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", value.substr(eq + 1).c_str());
        return 1;
      }
      files.emplace_back(value.substr(0, eq),
                         gsp::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    } else if (arg == "--store") {
      options.storeService = value;
    } else if (arg == "--store-app") {
      options.storeAppId = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (arg == "--award") {
      const size_t eq = value.find('=');
      if (eq == std::string::npos) return usage();
      options.purchaseItems.emplace_back(gsp::ItemHash(value.substr(0, eq)),
                                         static_cast<uint32_t>(std::strtoul(value.c_str() + eq + 1, nullptr, 10)));
    } else if (arg == "--info") {
      const size_t comma = value.find(',');
      if (comma == std::string::npos) return usage();
      options.infoCountry = value.substr(0, comma);
      options.infoCurrency = value.substr(comma + 1);
    } else if (arg == "--login") {
      const size_t eq = value.find('=');
      if (eq == std::string::npos) return usage();
      options.login.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else {
      return usage();
    }
  }
  if (options.certFile.empty() || options.keyFile.empty() || options.maxSeconds <= 0) return usage();
  options.purchaseSuccess = !options.purchaseItems.empty();
  gsp::Peer peer;
  if (!peer.Start(options)) return 1;
  for (const auto& [name, bytes] : files) peer.SetFile(name, bytes);
  std::printf("game server peer on 127.0.0.1:%u for %d seconds\n", peer.Port(), options.maxSeconds);
  std::fflush(stdout);
  size_t shown = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(options.maxSeconds);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto log = peer.Log();
    for (; shown < log.size(); ++shown) {
      std::printf("%s\n", log[shown].c_str());
      if (!files.empty() && log[shown].rfind("LOGIN_V2", 0) == 0) peer.SendHashList();
    }
    std::fflush(stdout);
  }
  peer.Stop();
  return 0;
}
