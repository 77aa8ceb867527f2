// The card book's tests: a movie with the book, its two pages of four slots, the commandments,
// the preface's typing lines and sixteen index lines, the card-get examiner, the population bar's
// book icon and the card info panel, each registered at the movie's first advance; page flips
// answer "AnimEvent_Faded" as the movie would. A recording sound extension keeps every posted
// event, and a few Rewards and era rows make the book's content.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "frame/boot_data.h"
#include "hud/scrapbook.h"
#include "qxcrt/bind.h"
#include "render/sound.h"
#include "sound/sound_slots.h"
#include "support/sound_events.h"
#include "support/test_table.h"

namespace hudtest {

const std::string kBook = "root.mov_Book";
const std::string kLeft = kBook + ".mov_Content_L";
const std::string kRight = kBook + ".mov_Content_R";
const std::string kBookExaminer = "root.mov_Examiner";
const std::string kCardGet = kBookExaminer + ".obj_CardGet";
const std::string kCardInfo = "root.mov_CardInfo";
const char* const kSlotClips[4] = {"mov_EmptySlot_TL", "mov_EmptySlot_TR", "mov_EmptySlot_BL", "mov_EmptySlot_BR"};

inline std::string textLine(const std::string& path) { return "text " + path + " w=80 h=20\n"; }
inline std::string clipWithContent(const std::string& path) { return "clip " + path + "\n" + textLine(path + ".content"); }
inline std::string coords(const std::string& path, int x, int y) {
  return "clip " + path + " x=" + std::to_string(x) + " y=" + std::to_string(y) + "\nfunction " + path +
         " FETCH_GlobalCoords returns=coords\n";
}

inline std::string pageLines(const std::string& content, const char* labels, int x) {
  std::string s = "clip " + content + " x=" + std::to_string(x) + " labels=" + labels + "\n";
  s += clipWithContent(content + ".txt_CardsTitle") + clipWithContent(content + ".txt_PageNum");
  for (int k = 0; k < 4; ++k) {
    const std::string slot = content + "." + kSlotClips[k];
    s += "clip " + slot + " x=" + std::to_string(10 + 100 * (k % 2)) + " y=" + std::to_string(10 + 150 * (k / 2)) +
         " labels=FRAME_Slot_Empty,FRAME_Slot_Shown\n";
    s += "clip " + slot + ".mov_BuyCard\nclip " + slot + ".mov_BuyCard.txt_BuyBubble\n";
    for (const char* t : {"txt_Counter", "txt_CardID", "txt_GemCost"}) s += textLine(slot + ".mov_BuyCard.txt_BuyBubble." + t);
    s += clipWithContent(slot + ".txt_CardCount") + clipWithContent(slot + ".txt_CardID");
    s += "clip " + slot + ".mov_Categories\n" + clipWithContent(slot + ".mov_Categories.txt_Category");
    s += coords(slot + ".obj_Anchor", 20, 30);
    s += cardClipLines(slot + ".obj_Card");
  }
  return s;
}

// The whole HUD movie of the book's tests.
inline std::string bookMovie() {
  std::string s = "movie 1\nstage 1280 720\n";
  s += "clip " + kBook + " labels=FRAME_CLOSED\n";
  s += "clip " + kBook + ".gfx_PageL\nclip " + kBook + ".gfx_PageL.mov_LittleCorner\n";
  s += "clip " + kBook + ".gfx_PageR\nclip " + kBook + ".gfx_PageR.mov_LittleCorner\n";
  s += pageLines(kLeft, "FRAME_PREFACE,FRAME_CURRENT_ERA,FRAME_PREV_ERA,FRAME_CARDS", 0);
  s += pageLines(kRight, "FRAME_INDEX,FRAME_CARDS,FRAME_CARDS_ERA", 640);
  s += "clip " + kLeft + ".obj_commandments labels=FRAME_HIDDEN,FRAME_SHOWN,ANIM_SHOW\n";
  s += "clip " + kLeft + ".obj_commandments.txt_Commandments\n";
  for (const char* t : {"txt_CommTitle", "txt_Comm01", "txt_Comm02", "txt_Comm03"})
    s += clipWithContent(kLeft + ".obj_commandments.txt_Commandments." + t);
  s += clipWithContent(kLeft + ".txt_EraBlurb");
  s += "clip " + kLeft + ".mov_Blurb labels=FRAME_OFF,FRAME_ON,ANIM_TYPING\n";
  for (int k = 1; k <= 4; ++k) s += clipWithContent(kLeft + ".mov_Blurb.txt_Typing_0" + std::to_string(k));
  s += clipWithContent(kRight + ".txt_EraCounter");
  s += "clip " + kRight + ".txt_Index labels=FRAME_OFF,FRAME_ON,ANIM_TYPING\n";
  for (int k = 1; k <= 16; ++k) {
    const std::string line = kRight + ".txt_Index.txt_index_" + std::to_string(k / 10) + std::to_string(k % 10);
    s += "clip " + line + " labels=FRAME_CHAPTER,FRAME_SUBCHAPTER\n";
    s += clipWithContent(line + ".txt_IndexNum") + clipWithContent(line + ".txt_IndexContent");
  }
  // The card-get examiner.
  s += "clip " + kBookExaminer + " w=600 h=400\nclip " + kCardGet + "\n";
  s += coords(kBookExaminer + ".anchor_NewCardTarget", 100, 200);
  s += coords(kBookExaminer + ".anchor_AdvanceTarget", 300, 200);
  s += coords(kBookExaminer + ".anchor_ElementTarget", 500, 200);
  for (int k = 1; k <= 5; ++k) s += "clip " + kBookExaminer + ".obj_Back" + std::to_string(k) + "\n";
  for (const char* tween : {"obj_TweenCard", "obj_TweenElem"}) {
    const std::string t = kBookExaminer + "." + tween;
    s += "clip " + t + "\nclip " + t + ".mov_AnimWrapper\nclip " + t + ".mov_AnimWrapper.mov_CardForAnim\n";
    s += cardClipLines(t + ".mov_AnimWrapper.mov_CardForAnim.obj_Card");
  }
  // The population bar with the book icon the new cards fly to.
  s += "clip root.mov_PopBar x=1000 y=600\n" + coords("root.mov_PopBar.anchor_BookIcon", 100, 50);
  // The card info panel.
  s += "clip " + kCardInfo + "\nclip " + kCardInfo + ".mov_Wrapper\nclip " + kCardInfo + ".mov_Wrapper.mov_ImageWrapper\n";
  s += "clip " + kCardInfo + ".mov_Wrapper.mov_ImageWrapper.obj_CardImage\n";
  for (const char* t : {"txt_Title", "txt_Data", "txt_Description"}) s += clipWithContent(kCardInfo + ".mov_Wrapper." + t);
  // Registration, the HUD's hand-shake and the page flips' fade events.
  s += "on advance call=OBJ_HUD string=Register clip=root\n";
  s += "on advance call=OBJ_Scrapbook string=Register clip=" + kBook + "\n";
  s += "on advance call=OBJ_CardGet string=RegisterCardExaminer clip=" + kBookExaminer + "\n";
  s += "on advance call=OBJ_Population string=Register clip=root.mov_PopBar\n";
  s += "on advance call=OBJ_CardInfo string=Register clip=" + kCardInfo + "\n";
  s += "on invoke root StartLoadStep call=OBJ_HUD string=Load_Complete\n";
  for (const char* flip : {"ANIM_FlipRight", "ANIM_FlipLeft"})
    s += "on invoke " + kBook + " " + flip + " call=OBJ_Scrapbook string=AnimEvent_Faded\n";
  return s;
}

class BookTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    testsupport::g_postedSoundEvents = &sounds;
    // Only the extension look-up is bound over the world's table.
    testsupport::TestTable table(false);
    table.set("zyrExtGetHash", &testsupport::soundEventsExtGetHash);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
  }
  void TearDown() override {
    testsupport::g_postedSoundEvents = nullptr;
    CardTest::TearDown();
  }

  Scrapbook& book() { return hud.scrapbook; }
  // A card of an era ("Age Available" = era + 1).
  static RewardRow& eraCard(int row, const char* name, int32_t number, int32_t type, int32_t era) {
    RewardRow& r = card(row, name, number, type);
    r.ageAvailable = era + 1;
    return r;
  }
  // An era row of the table with its name, blurb and period texts "<name> Period Name k".
  void eraRow(const std::string& name) {
    eraTexts.push_back(name);
    for (int k = 1; k <= 4; ++k) {
      eraTexts.push_back("Period Name " + std::to_string(k));
      eraTexts.push_back(name + " Period Blurb " + std::to_string(k));
    }
    eraTexts.push_back(name + " Blurb");
  }
  // Fills gBootTables.eras from the texts eraRow collected (their storage is fixed by then).
  void takeEras() {
    size_t i = 0;
    int row = 0;
    while (i < eraTexts.size()) {
      EraRow& r = gBootTables.eras[row++];
      r.name = eraTexts[i++].data();
      for (int k = 0; k < 4; ++k) {
        r.periodName[k] = eraTexts[i++].data();
        r.periodBlurb[k] = eraTexts[i++].data();
      }
      r.blurb = eraTexts[i++].data();
    }
    gBootTables.eraCount = row;
  }

  // Frames of dt until the condition holds; false after maxSeconds.
  template <typename F>
  bool runUntil(F done, float maxSeconds, float dt = 0.05f) {
    for (float t = 0; t <= maxSeconds; t += dt) {
      if (done()) return true;
      frame(dt);
    }
    return done();
  }
  // A call of the movie to the book or its card-get view.
  void command(const char* object, const char* text) {
    const movie::Value args[] = {movie::Value(text)};
    hud.OnFlashCallback(movie(), object, args, 1);
  }
  void command(const char* object, const char* text, const char* argument) {
    const movie::Value args[] = {movie::Value(text), movie::Value(argument)};
    hud.OnFlashCallback(movie(), object, args, 2);
  }
  // The names of the invokes and frame moves made on the clip, in order.
  std::vector<std::string> steps(const std::string& target) const {
    std::vector<std::string> out;
    if (movie())
      for (const movie::MovieCall& c : movie()->GetCallLog())
        if ((c.op == "Invoke" || c.op == "GotoAndStop" || c.op == "GotoAndPlay") && target == c.target.c_str())
          out.emplace_back(c.name.c_str());
    return out;
  }
  // The last text set on the field, unquoted; "" when none was.
  std::string textAt(const std::string& path) const {
    const std::string t = textOf(path);
    return t.size() >= 2 && t.front() == '"' && t.back() == '"' ? t.substr(1, t.size() - 2) : t;
  }
  // The arguments of the last invoke of the function on the clip; "" when none.
  std::string argsOf(const std::string& target, const std::string& function) const {
    std::string last;
    if (movie())
      for (const movie::MovieCall& c : movie()->GetCallLog())
        if (c.op == "Invoke" && target == c.target.c_str() && function == c.name.c_str()) last = c.args.c_str();
    return last;
  }

  std::vector<uint32_t> sounds;
  std::vector<std::string> eraTexts;
};

// True when every item of want appears in have in that order (others may lie between).
inline bool inOrder(const std::vector<std::string>& have, const std::vector<std::string>& want) {
  size_t i = 0;
  for (const std::string& h : have)
    if (i < want.size() && h == want[i]) ++i;
  return i == want.size();
}

}  // namespace hudtest
