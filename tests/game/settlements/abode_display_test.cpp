// How abodes and temples show themselves, on recorded draws: the flag pole's pop and overshoot, the
// top piece, no flag on the local totem's abode, the belief ball only outside a settlement and only
// for the local player, the names' bubble and fade, a temple whose build time is 0, the story
// temple's mission label, and the speech bubble's pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/bitmap_font.h"
#include "frame/frame_state.h"
#include "frame/resource_tables.h"
#include "frame/world.h"
#include "level/names.h"
#include "population/follower_draw.h"
#include "settlements/abode.h"
#include "settlements/building_display.h"
#include "settlements/temple.h"
#include "support/draw_recorder.h"
#include "support/font_file.h"
#include "game/settlements/abode_fixture.h"

namespace {

using testsupport::DrawRecording;

// Filled by SetUp and read by testRow. It sits at namespace scope because testRow is a plain
// function, with no fixture to read from.
std::map<int32_t, CQxResource*> g_rows;
CQxResource* noPart(const Building&, int32_t, int32_t) { return nullptr; }
// A row the test did not register comes back as null; the technique and texture arguments play no
// part.
CQxResource* testRow(int32_t index, ShaderTechniqueRef*, CQxTexture*) {
  const auto it = g_rows.find(index);
  return it == g_rows.end() ? nullptr : it->second;
}
constexpr BuildingModelSource kRows{noPart, testRow};

constexpr int32_t kFlag = 40, kPole = 41, kTop = 42;

class AbodeDisplay : public testsupport::GameTest {
 protected:
  // The recorder comes first, since the models put into g_rows are made by it.
  void SetUp() override {
    rec_ = std::make_unique<DrawRecording>();
    g_rows.clear();
    for (int32_t row : {kFlag, kPole, kTop, 1476, 1477}) g_rows[row] = rec_->model();
    gBuildingModelSource = &kRows;
    w_ = std::make_unique<testsupport::AbodeWorld>(world());
  }
  // Tests that loaded no font pass here too, as deleting null does nothing. The rows are cleared
  // because their models came from the recorder that has just gone.
  void TearDown() override {
    delete gFrame.NormalFont;
    gFrame.NormalFont = nullptr;
    w_.reset();
    rec_.reset();
    g_rows.clear();
  }
  // The font belongs to gFrame until TearDown deletes it. A failed ASSERT here leaves only this
  // helper, not the test that called it.
  void loadFont() {
    world().folder().write("test.font", testsupport::SampleFontFile().bytes());
    gFrame.NormalFont = new BitmapFont("test.font", 1.0f);
    ASSERT_TRUE(gFrame.NormalFont->Loaded());
  }
  // Puts the eye depth units before the point along -y, so the point lies at the centre of the
  // view and exactly that far away.
  static void lookFrom(float x, float y, float z, float depth) {
    const float eye[4] = {x, y - depth, z, 0}, at[4] = {x, y, z, 0};
    DrawRecording::lookAt(eye, at);
  }
  // Compares only the low 24 bits, so faded text still counts, while the white bubble behind it
  // does not.
  static int blackGlyphs() {
    int n = 0;
    for (const auto& q : DrawRecording::quads()) n += (q.colour & 0xFFFFFFu) == 0;
    return n;
  }

  std::unique_ptr<DrawRecording> rec_;
  std::unique_ptr<testsupport::AbodeWorld> w_;
};

TEST_F(AbodeDisplay, ThePolePopsOutOfTheRoofOvershootsAndSettles) {
  Abode* a = w_->found(100.5f, 100.5f, 2, 1);
  ASSERT_NE(a, nullptr);
  struct Case {
    float fullness;
    float rise;  // of the pole above its rest point; NAN: not drawn
  };
  // At 0.1 the pole is 0.72 x 3 = 2.16 below its rest point, at 0.4 it stands 0.24 above it, and
  // from 0.5 on it rests.
  const Case cases[] = {{0.0f, NAN},   {0.0003f, NAN}, {0.1f, (0.28f - 1) * 3}, {0.4f, 0.24f},
                        {0.45f, 0.18f}, {0.5f, 0.0f},  {0.8f, 0.0f},            {1.0f, 0.0f}};
  for (const Case& c : cases) {
    a->m_fullness = c.fullness;
    rec_->clear();
    a->DrawFlag(0);
    // NAN equals nothing, itself included, so the "not drawn" mark can only be told by isnan.
    if (std::isnan(c.rise)) {
      EXPECT_TRUE(rec_->models().empty()) << c.fullness;
      continue;
    }
    ASSERT_EQ(rec_->count(g_rows[kPole]), 1) << c.fullness;
    EXPECT_NEAR(rec_->last(g_rows[kPole])->matrix.tz - a->Z(), c.rise, 1e-4f) << c.fullness;
    ASSERT_EQ(rec_->count(g_rows[kFlag]), 1) << c.fullness;
  }
  // The top piece belongs to the transparent pass.
  a->m_fullness = 0.3f;
  rec_->clear();
  a->DrawFlag(1);
  EXPECT_EQ(rec_->count(g_rows[kTop]), 1);
  // One model in all: the flag and the pole are not drawn a second time in pass 1.
  EXPECT_EQ(rec_->models().size(), 1u);

  // The local player's totem stands on it: no flag at all.
  G->totems[0].buildingKind = 1;
  // AbodeWorld sets the player's allegiance to 0, hence totem 0. The fullness is still 0.3, which
  // has just drawn the top piece, so only the totem can explain the empty recording.
  G->totems[0].building = a;
  rec_->clear();
  a->DrawFlag(0);
  a->DrawFlag(1);
  EXPECT_TRUE(rec_->models().empty());
}

TEST_F(AbodeDisplay, TheBeliefBallIsTheLocalPlayersOutsideASettlement) {
  Abode* a = w_->found(100.5f, 100.5f, 2, 1);
  testsupport::AbodeWorld::complete(a);
  a->building.m_belief = 60;
  a->m_settlement = -1;
  a->DrawLabel();
  EXPECT_EQ(rec_->primitives().size(), 1u) << "the ball";

  struct Case {
    int32_t settlement, owner;
    float belief;
  };
  // Each case breaks one condition of the drawn one above (no settlement, owner 0, belief 60):
  // first the settlement, then the owner, then the belief.
  for (const Case& c : {Case{3, 0, 60}, Case{-1, 1, 60}, Case{-1, 0, 10}}) {
    a->m_settlement = c.settlement;
    a->building.m_Allegiance = c.owner;
    a->building.m_belief = c.belief;
    rec_->clear();
    a->DrawLabel();
    EXPECT_TRUE(rec_->primitives().empty()) << c.settlement << "/" << c.owner << "/" << c.belief;
  }
}

TEST_F(AbodeDisplay, NamesShowInABubbleThatFadesAndBeyondTheEndIsNotDrawn) {
  loadFont();
  Abode* a = w_->found(100.5f, 100.5f, 2, 1);
  a->m_settlement = -1;
  ASSERT_TRUE(AddName(3, "Ada", 1));
  // A name made of format specifiers must come out as its six characters and never be used as a
  // format string.
  ASSERT_TRUE(AddName(4, "%s%n%x", 1));
  // The second entry carries a trait in the bits from NAME_TRAIT_SHIFT up; its name must still be
  // found by the id below them.
  a->building.m_names = {3, 4 | (1u << NAME_TRAIT_SHIFT), 99};  // 99: in no pool, left out
  const float z = a->Z() + HouseNameDisplayZOffset;
  struct Case {
    float depth;
    int32_t alpha;
  };
  // At 55 the alpha is half of 255, cut down to 127. An alpha of -1 marks the distance at which
  // nothing is drawn.
  for (const Case& c : {Case{20, 255}, Case{55, 127}, Case{60, -1}}) {
    lookFrom(a->X(), a->Y(), z, c.depth);
    rec_->clear();
    a->DrawLabel();
    const std::vector<testsupport::DrawnQuad> q = DrawRecording::quads();
    if (c.alpha < 0) {
      EXPECT_TRUE(q.empty()) << c.depth;
      continue;
    }
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q[0].colour, static_cast<uint32_t>(c.alpha) << 24 | 0xFFFFFFu) << "the bubble, white";
    EXPECT_EQ(blackGlyphs(), 3 + 6) << "both names as their characters, the unknown id left out";
  }
  // Behind the eye: projected, the bubble would land mirrored on the screen.
  const float eye[4] = {a->X(), a->Y() + 20, z, 0}, away[4] = {a->X(), a->Y() + 40, z, 0};
  // The eye is 20 units past the abode and looks away from it. In front of the camera that same
  // distance gives full alpha, so only the direction hides the names.
  DrawRecording::lookAt(eye, away);
  rec_->clear();
  a->DrawLabel();
  EXPECT_TRUE(DrawRecording::quads().empty()) << "no names for an abode behind the camera";
}

TEST_F(AbodeDisplay, ATempleWithNoBuildTimeBuildsOverATenthOfASecond) {
  Temple* t = AllocTemple();
  ASSERT_NE(t, nullptr);
  t->building.Init(0, 200, 200, 10, 0, 2, 1.0f, nullptr, nullptr, 0, 0.0f);
  auto* model = rec_->model();
  t->building.m_model = model;
  t->building.m_state = TEMPLE_BUILDING;
  // A share of the build time would divide by zero here.
  t->m_buildTime = 0;
  struct Case {
    float elapsed, sunk;
  };
  // The temple starts 2.5 below its place. After 0.05 s, half of the tenth, 1.25 is left; later
  // the progress is held at 0.999, which leaves 2.5 x 0.001 = 0.0025.
  for (const Case& c : {Case{0.0f, 2.5f}, Case{0.05f, 1.25f}, Case{0.5f, 0.0025f}}) {
    t->m_buildElapsed = c.elapsed;
    rec_->clear();
    t->Render(0);
    ASSERT_EQ(rec_->count(model), 1) << c.elapsed;
    EXPECT_NEAR(rec_->last(model)->matrix.tz, 10 - c.sunk, 1e-4f) << c.elapsed;
  }
}

TEST_F(AbodeDisplay, TheStoryTemplesMissionLabelShowsItsNumberOfTheMissions) {
  loadFont();
  Temple* t = AllocTemple();
  t->building.Init(0, 200, 200, 10, 0, 2, 1.0f, nullptr, nullptr, 0, 0.0f);
  t->building.m_kind = TEMPLE_STORY;
  t->building.m_state = TEMPLE_COMPLETE;
  // The mission index counts from 0, so an answer of 1 is shown as 2.
  world().fakes().answer("FindCurrentMission", 1);
  world().fakes().answer("GetMissionCount", 12);
  lookFrom(200, 200, 10 + TempleInfoDisplayZOffset, 20);
  t->DrawLabel();
  // The four are 2, /, 1 and 2; the spaces add no black quad.
  EXPECT_EQ(blackGlyphs(), 4) << "\"2 / 12\" under the title";
  // The camera looks straight at the label's point, which therefore projects to the middle of the
  // 720-pixel height.
  EXPECT_NEAR(DrawRecording::quads()[0].y, 360.0f, 0.5f) << "the bubble's top at the projected point";
  rec_->clear();
  t->building.m_state = TEMPLE_BUILDING;
  t->DrawLabel();
  EXPECT_TRUE(DrawRecording::quads().empty()) << "only a complete story temple";
}

TEST_F(AbodeDisplay, TheSpeechBubbleIsFiveColumnsOverThreeRowsAndATail) {
  DrawSpeechBubble(100, 50, 200, 40, 20, 200);
  const std::vector<testsupport::DrawnQuad> q = DrawRecording::quads();
  // Fifteen quads row by row, five to a row, so q[5] opens the middle row; the tail comes last as
  // q[15].
  ASSERT_EQ(q.size(), 16u);
  // At the 720-pixel screen (scale 0.5625): corners of 9 pixels, rows of 9, 44.5 - 18 and 9.
  EXPECT_NEAR(q[0].w, 9.0f, 0.01f);
  EXPECT_NEAR(q[0].h, 9.0f, 0.01f);
  EXPECT_NEAR(q[2].w, 18.0f, 0.01f) << "the tail column is two corners wide";
  // The 200 pixels of width less two corners of 9 and the tail column of 18 leave 164, shared by
  // two stretched columns of 82.
  EXPECT_NEAR(q[1].w, (200 - 36) / 2.0f, 0.01f);
  EXPECT_NEAR(q[5].h, 44.5f - 18, 0.01f);
  EXPECT_NEAR(q[15].y, 50 + 44.5f, 0.01f) << "the tail hangs below the middle";
  EXPECT_NEAR(q[15].h, 20.0f, 0.01f);
  for (const auto& quad : q) EXPECT_EQ(quad.colour, 200u << 24 | 0xFFFFFFu);
}

}  // namespace
