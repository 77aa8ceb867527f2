// Effect scripts served from memory for tests of the effects' users: every "VFX/Scripts/<name>.txt"
// the game reads is answered with a script (by default one that shows a flare forever, so its
// instances keep running), and the paths asked for are kept in order. Also what instances run.
//
//   testsupport::ServedVfxScripts served;           // before the boot loads its scripts
//   world().bootWorld();
//   EXPECT_EQ(served.paths.size(), 35u);
//   EXPECT_EQ(testsupport::RunningVfxInstances(GetBootVfx("VFX/Scripts/MSC_Flies.txt")), 1);
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qxcrt/qxcrt.h"
#include "render/sequencer.h"
#include "render/vfx_script.h"

namespace testsupport {

class ServedVfxScripts {
 public:
  explicit ServedVfxScripts(std::string text = "SHOWFLARE=\n") : text_(std::move(text)) {
    current() = this;
    SetVfxFileReader(&read);
  }
  ~ServedVfxScripts() {
    SetVfxFileReader(nullptr);
    current() = nullptr;
  }
  ServedVfxScripts(const ServedVfxScripts&) = delete;
  ServedVfxScripts& operator=(const ServedVfxScripts&) = delete;

  std::map<std::string, std::string> texts;  // a path's own text
  std::vector<std::string> paths;            // every script read, in order

 private:
  static ServedVfxScripts*& current() {
    static ServedVfxScripts* served = nullptr;
    return served;
  }
  static char* read(const char* path, uint32_t* size) {
    ServedVfxScripts* self = current();
    if (!self || std::strncmp(path, "VFX/Scripts/", 12) != 0) return nullptr;
    self->paths.emplace_back(path);
    const auto own = self->texts.find(path);
    const std::string& text = own != self->texts.end() ? own->second : self->text_;
    auto* copy = static_cast<char*>(qxcrt::malloc(text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    if (size) *size = static_cast<uint32_t>(text.size());
    return copy;
  }
  std::string text_;
};

// Live instances (the live script's preview left out), of one script or of any.
inline int RunningVfxInstances(int32_t script = -1) {
  int n = 0;
  for (int32_t i = 0; i < GetSequenceInstanceHigh(); ++i) {
    const SequenceInstance* inst = GetSequenceInstance(i);
    if (inst && inst->scriptIndex != SEQUENCER_LIVE_SCRIPT && (script < 0 || inst->scriptIndex == script)) ++n;
  }
  return n;
}

// The scripts of the live instances in slot order (the preview left out): with nothing deleted, the
// last is the newest.
inline std::vector<int32_t> RunningVfxScripts() {
  std::vector<int32_t> scripts;
  for (int32_t i = 0; i < GetSequenceInstanceHigh(); ++i) {
    const SequenceInstance* inst = GetSequenceInstance(i);
    if (inst && inst->scriptIndex != SEQUENCER_LIVE_SCRIPT) scripts.push_back(inst->scriptIndex);
  }
  return scripts;
}

}  // namespace testsupport
