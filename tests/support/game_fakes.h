// The recorder of the calls between the game's modules (game/frame/seam_recorder.h). While a
// GameFakes lives, every call the game reports comes here: the fakes keep each call's name and
// number arguments in order, and a service that still asks SeamOverride answers with the value a
// test chose for that name (its own answer when the test chose none). A TestWorld owns one
// (world().fakes()).
//
// Beyond fixed answers a test can script a service with a function of the call's numbers
// (answerWith), keep a busy service out of the log (quiet), and use the ready-made fakes below:
// an effect sequencer that runs out of instances after 1,024, scripted card picks, item limits as
// the ledger keeps them, and a
// match gate that drops everything a sender sends outside a match.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "frame/svc_multiplayer.h"
#include "frame/seam_recorder.h"
#include "multiplayer/session.h"

namespace testsupport {

class GameFakes;
inline GameFakes* g_fakes = nullptr;

class GameFakes {
 public:
  struct Call {
    std::string name;
    std::vector<double> args;
  };

  GameFakes() {
    // Scenery asks for the walkability of each cell under every tree it places or moves, millions
    // of times a boot, a level start or a chunk's load, and no test reads those calls: logging them
    // was most of such a test's time under the sanitizers. A test may still answer them.
    quiet_.insert("TreeRockType");
    g_fakes = this;
    gSeamRecorder = &record;
  }
  ~GameFakes() {
    gSeamRecorder = nullptr;
    g_fakes = nullptr;
  }
  GameFakes(const GameFakes&) = delete;
  GameFakes& operator=(const GameFakes&) = delete;

  using Answer = std::function<double(const std::vector<double>& args)>;

  // From now on the service of that name answers value.
  void answer(const std::string& name, double value) {
    answerWith(name, [value](const std::vector<double>&) { return value; });
  }
  // From now on the service of that name answers what the function makes of the call's numbers.
  void answerWith(const std::string& name, Answer function) {
    answers_[name] = std::move(function);
    ++generation_;
  }
  void forget(const std::string& name) {
    answers_.erase(name);
    ++generation_;
  }
  // From now on a call of that name first runs the action (which may change the answers), as a
  // service's side effect would happen.
  void onCall(const std::string& name, std::function<void()> action) {
    actions_[name] = std::move(action);
    ++generation_;
  }
  // Calls of that name are answered but not logged (services asked thousands of times a frame).
  void quiet(const std::string& name) {
    quiet_.insert(name);
    ++generation_;
  }
  // The names are quiet for as long as it lives; those that were quiet before stay so.
  class QuietWhile {
   public:
    QuietWhile(GameFakes& fakes, std::initializer_list<const char*> names) : fakes_(fakes) {
      for (const char* name : names)
        if (fakes_.quiet_.insert(name).second) added_.push_back(name);
      ++fakes_.generation_;
    }
    ~QuietWhile() {
      for (const std::string& name : added_) fakes_.quiet_.erase(name);
      ++fakes_.generation_;
    }
    QuietWhile(const QuietWhile&) = delete;
    QuietWhile& operator=(const QuietWhile&) = delete;

   private:
    GameFakes& fakes_;
    std::vector<std::string> added_;
  };

  // Senders ("Send...") are logged only while a match runs (FakeMatch turns it on).
  void setMatchRunning(bool running) { matchRunning_ = running; }
  bool matchRunning() const { return matchRunning_; }
  // The payloads of a sender's calls in order.
  std::vector<std::vector<double>> sent(const std::string& name) const { return argsOf(name); }
  std::vector<std::vector<double>> argsOf(const std::string& name) const {
    std::vector<std::vector<double>> out;
    for (const Call& c : log_)
      if (c.name == name) out.push_back(c.args);
    return out;
  }

  // ---- ready-made fakes ----
  // PickRandomCard answers the ids in order, then 0; NewCardController::QueueCard is logged.
  void scriptCards(std::vector<uint32_t> ids) {
    cardScript_ = std::move(ids);
    answerWith("PickRandomCard", [this](const std::vector<double>&) {
      if (cardScript_.empty()) return 0.0;
      const double id = cardScript_.front();
      cardScript_.erase(cardScript_.begin());
      return id;
    });
  }
  std::vector<uint32_t> queuedCards() const {
    std::vector<uint32_t> out;
    for (const auto& args : argsOf("NewCardController::QueueCard")) out.push_back(static_cast<uint32_t>(args[0]));
    return out;
  }
  int calls(const std::string& name) const {
    int n = 0;
    for (const Call& c : log_) n += c.name == name;
    return n;
  }
  // The arguments of the latest call of that name (empty when none).
  std::vector<double> lastArgs(const std::string& name) const {
    for (auto it = log_.rbegin(); it != log_.rend(); ++it)
      if (it->name == name) return it->args;
    return {};
  }
  const std::deque<Call>& log() const { return log_; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Call& c : log_) out.push_back(c.name);
    return out;
  }
  void clear() { log_.clear(); }

 private:
  // A booting world reports millions of calls, so each one costs what it must and no more: a
  // name's route (quiet or not, its action, its answer) is looked up once and kept by the name's
  // address until the answers, actions or quiet names change; the numbers are copied once for the
  // log and once more only when a scripted answer reads them; and the log never moves.
  struct Route {
    const char* pointer = nullptr;
    std::string name;  // the name at that address when the route was made
    uint64_t generation = 0;
    bool quiet = false;
    const std::function<void()>* action = nullptr;
    const Answer* answer = nullptr;
  };
  static constexpr size_t kRoutes = 64;

  const Route& routeOf(const char* name) {
    Route& r = routes_[(reinterpret_cast<uintptr_t>(name) >> 3) % kRoutes];
    if (r.pointer == name && r.generation == generation_ && r.name == name) return r;
    r.pointer = name;
    r.name = name;
    r.generation = generation_;
    r.quiet = quiet_.count(name) > 0;
    auto action = actions_.find(name);
    r.action = action == actions_.end() ? nullptr : &action->second;
    auto answer = answers_.find(name);
    r.answer = answer == answers_.end() ? nullptr : &answer->second;
    return r;
  }

  static bool isSender(const char* name) { return std::strncmp(name, "Send", 4) == 0; }

  static bool record(const SeamCall& call, double* answer) {
    GameFakes& f = *g_fakes;
    if (isSender(call.name) && !f.matchRunning_) return false;
    const Route& route = f.routeOf(call.name);
    if (!route.quiet)
      f.log_.push_back(Call{call.name, std::vector<double>(call.args, call.args + call.argCount)});
    // The action may change the answers: the answer is looked up after it.
    if (route.action) (*route.action)();
    const Answer* scripted = f.routeOf(call.name).answer;
    if (!scripted) return false;
    *answer = (*scripted)(std::vector<double>(call.args, call.args + call.argCount));
    return true;
  }

  std::map<std::string, Answer, std::less<>> answers_;
  std::map<std::string, std::function<void()>, std::less<>> actions_;
  std::set<std::string, std::less<>> quiet_;
  std::deque<Call> log_;  // grows without moving what it holds
  uint64_t generation_ = 1;  // changes with every change of the answers, actions or quiet names
  Route routes_[kRoutes];
  bool matchRunning_ = false;
  std::vector<uint32_t> cardScript_;
};

// A running match for as long as it lives: the session says a game runs with the local player's
// number (player 1 hosts), side s belongs to player s + 1, and the senders' payloads are logged.
// Needs the multiplayer session linked.
class FakeMatch {
 public:
  FakeMatch(GameFakes& fakes, int32_t localPlayerNr) : fakes_(fakes) {
    SetMultiplayerGameRunning(true);
    SetLocalPlayerNr(localPlayerNr);
    fakes_.setMatchRunning(true);
    fakes_.answerWith("GetPlayerNrForOwner", [](const std::vector<double>& args) {
      const double side = args.at(0);
      return side == 0 || side == 1 ? side + 1 : -1.0;
    });
  }
  ~FakeMatch() {
    SetMultiplayerGameRunning(false);
    fakes_.setMatchRunning(false);
    fakes_.forget("GetPlayerNrForOwner");
  }
  FakeMatch(const FakeMatch&) = delete;
  FakeMatch& operator=(const FakeMatch&) = delete;

 private:
  GameFakes& fakes_;
};

// Out-of-range fields for the entry points that apply another player's events: each names a field
// and a value no sender of ours makes. A receiver test runs its event once per field it carries.
struct BadField {
  const char* field;
  double value;
};
inline const std::vector<BadField>& BadEventFields() {
  static const std::vector<BadField> fields = {
      {"kind", 9},     {"row", 99},   {"group", 4000}, {"player", 12},
      {"x", 5000},     {"y", 5000},   {"x", std::numeric_limits<double>::quiet_NaN()},
      {"y", std::numeric_limits<double>::quiet_NaN()}};
  return fields;
}
// Calls apply once for each bad field that the good event carries, with that field spoiled.
template <typename Apply>
void InjectBadFields(const std::map<std::string, double>& good, Apply apply) {
  for (const BadField& bad : BadEventFields()) {
    if (!good.count(bad.field)) continue;
    std::map<std::string, double> spoiled = good;
    spoiled[bad.field] = bad.value;
    apply(spoiled, bad);
  }
}

}  // namespace testsupport
