// The sprite GUI's share of a headless frame: DrawGui with drawing off, so only its update runs
// (group fades, belief counter, slot looks, panels, press animations, timers, hover, hub lobby),
// with the power bar and its information panel open, the belief counter moving and a chat log of
// forty messages for the message panel to rebuild.
#include <benchmark/benchmark.h>

#include "frame/boot_data.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/world.h"
#include "frame/svc_graphics.h"
#include "fuzz_on_files.h"
#include "gui/god_powers.h"
#include "gui/gui_main_draw.h"
#include "gui/gui_tables.h"
#include "gx/gx.h"
#include "online/player_profile.h"
#include "settlements/wallet.h"

namespace {

void bench_gui_frame(benchmark::State& state) {
  testsupport::TempFolder* folder = harness::bindOnFiles();
  QxCrtStart();
  GameResetAll();
  if (!WorldCreate()) state.SkipWithError("no world");
  GameGxView.flags |= QXGX_FLAG_SKIP_QUADS;
  gFrame.ScreenWidth = 1280;
  gFrame.ScreenHeight = 720;
  gBootTables.hudConfig[0] = HudConfigRow{1.0f, 1.0f, 1.5f};
  gFrame.FrameTime = 1.0f / 30.0f;
  for (int32_t g : {12, 13, 28}) GuiGroups[g].target = 1.0f;
  for (int i = 0; i < 40; ++i) AddChatMessage("a message of the chat log");
  DrawGui(gFrame.FrameTime);
  int frame = 0;
  for (auto _ : state) {
    // The wallet moves every few frames, so the counter and its tick keep working.
    if (++frame % 8 == 0) AddBeliefRaw(500);
    DrawGui(gFrame.FrameTime);
  }
  state.SetLabel("headless, bar and info panel open");
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(folder);
}
BENCHMARK(bench_gui_frame)->Unit(benchmark::kMicrosecond);

}  // namespace
