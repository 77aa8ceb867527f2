// Recording fakes of the game's neighbour services. While a GameFakes lives, every null form of a
// service (game/frame/svc_*_null.cpp) reports its call here: the fakes keep each call's name and
// number arguments in order, and answer with the value a test chose for that name, or with the
// service's absent answer when the test chose none. A TestWorld owns one (world().fakes()).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "frame/svc_null.h"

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
    g_fakes = this;
    gSeamRecorder = &record;
  }
  ~GameFakes() {
    gSeamRecorder = nullptr;
    g_fakes = nullptr;
  }
  GameFakes(const GameFakes&) = delete;
  GameFakes& operator=(const GameFakes&) = delete;

  // From now on the service of that name answers value.
  void answer(const std::string& name, double value) { answers_[name] = value; }
  void forget(const std::string& name) { answers_.erase(name); }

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
  const std::vector<Call>& log() const { return log_; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Call& c : log_) out.push_back(c.name);
    return out;
  }
  void clear() { log_.clear(); }

 private:
  static bool record(const SeamCall& call, double* answer) {
    GameFakes& f = *g_fakes;
    f.log_.push_back(Call{call.name, std::vector<double>(call.args, call.args + call.argCount)});
    auto it = f.answers_.find(call.name);
    if (it == f.answers_.end()) return false;
    *answer = it->second;
    return true;
  }

  std::map<std::string, double> answers_;
  std::vector<Call> log_;
};

}  // namespace testsupport
