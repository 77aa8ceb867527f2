// A listener that writes every callback down as one line, so a test compares what a client saw
// with a list, and the clients a test drives with their services.
#pragma once
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "room_client/room_client.h"

namespace roomtest {

inline std::string narrow(const room::Text& text) {
  char buffer[2048];
  room::Narrow(text, buffer, sizeof buffer);
  return buffer;
}

// "key=value" for each entry, in the table's order; texts quoted, numbers in decimal.
inline std::string describe(const room::Hashtable& table) {
  std::string out;
  for (const room::Hashtable::Entry& e : table.entries()) {
    if (!out.empty()) out += ",";
    out += narrow(e.key) + "=";
    switch (e.value.type()) {
      case room::ValueType::Text: out += "\"" + narrow(e.value.text()) + "\""; break;
      case room::ValueType::Int32: out += std::to_string(e.value.int32()); break;
      case room::ValueType::Float: out += std::to_string(e.value.float32()) + "f"; break;
      case room::ValueType::Double: out += std::to_string(e.value.float64()); break;
      case room::ValueType::Bytes: out += std::to_string(e.value.bytes().size()) + "bytes"; break;
      case room::ValueType::None: out += "none"; break;
    }
  }
  return out;
}

class RecordingListener : public room::Listener {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> debug;

  // The calls since the last take.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }

  void debugReturn(int level, const room::Text& text) override { debug.push_back(narrow(text)); }
  void connectionErrorReturn(int code) override { calls.push_back("connectionError " + std::to_string(code)); }
  void clientErrorReturn(int code) override { calls.push_back("clientError " + std::to_string(code)); }
  void warningReturn(int code) override { calls.push_back("warning " + std::to_string(code)); }
  void serverErrorReturn(int code) override { calls.push_back("serverError " + std::to_string(code)); }
  void joinRoomEventAction(int nr, const room::Player& player) override {
    calls.push_back("joined " + std::to_string(nr));
  }
  void leaveRoomEventAction(int nr) override { calls.push_back("left " + std::to_string(nr)); }
  void customEventAction(int nr, uint8_t code, const room::Hashtable& content) override {
    calls.push_back("event " + std::to_string(nr) + " " + std::to_string(code) + " " + describe(content));
  }
  void connectReturn(int error, const room::Text& text) override {
    calls.push_back("connect " + std::to_string(error));
  }
  void disconnectReturn() override { calls.push_back("disconnect"); }
  void createRoomReturn(int nr, const room::Hashtable& props, const room::Hashtable&, int error,
                        const room::Text&) override {
    calls.push_back("create " + std::to_string(nr) + " " + std::to_string(error) + " " + describe(props));
  }
  void joinRoomReturn(int nr, const room::Hashtable& props, const room::Hashtable&, int error,
                      const room::Text&) override {
    calls.push_back("join " + std::to_string(nr) + " " + std::to_string(error));
  }
  void joinRandomRoomReturn(int nr, const room::Hashtable& props, const room::Hashtable&, int error,
                            const room::Text&) override {
    calls.push_back("joinRandom " + std::to_string(nr) + " " + std::to_string(error) + " " + describe(props));
  }
  void leaveRoomReturn(int error, const room::Text&) override { calls.push_back("leave " + std::to_string(error)); }
  void gotQueuedReturn() override { calls.push_back("queued"); }
  void joinLobbyReturn() override { calls.push_back("joinLobby"); }
  void leaveLobbyReturn() override { calls.push_back("leaveLobby"); }
};

// A client with its own recording listener.
struct Peer {
  RecordingListener listener;
  room::Client client{listener, L"app", L"1.0", L"test client"};
};

// Services every peer until the condition holds or five seconds pass (a bound for a broken run,
// never a timing the test relies on); whether it held.
inline bool serviceUntil(const std::vector<Peer*>& peers, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    for (Peer* p : peers) p->client.service();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Whether the calls hold this line.
inline bool saw(const RecordingListener& l, const std::string& line) {
  for (const std::string& c : l.calls)
    if (c == line) return true;
  return false;
}

}  // namespace roomtest
