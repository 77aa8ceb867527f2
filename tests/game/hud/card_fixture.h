// Cards for the HUD's tests: a few rows of the Rewards table (elements and advance cards), the
// movie clips a card view binds, and what the movie was asked of one clip.
#pragma once
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/hashes.h"
#include "frame/world.h"
#include "frame/card_index.h"
#include "hud_fixture.h"
#include "online/acquisitions.h"

namespace hudtest {

// The clips and text fields a card view binds, under the clip at path.
inline std::string cardClipLines(const std::string& path) {
  std::string s = "clip " + path + " w=100 h=140\n";
  for (const char* field : {"txt_Number", "txt_Effect", "txt_Title"}) {
    s += "clip " + path + "." + field + "\n";
    s += "text " + path + "." + field + ".content w=80 h=20\n";
  }
  s += "clip " + path + ".mov_Description\nclip " + path + ".mov_Description.txt_DescriptionWrap\n";
  s += "clip " + path + ".mov_Description.txt_DescriptionWrap.txt_Description\n";
  s += "text " + path + ".mov_Description.txt_DescriptionWrap.txt_Description.content w=80 h=20\n";
  s += "clip " + path + ".mov_Hint\nclip " + path + ".mov_Hint.txt_Hint\n";
  s += "text " + path + ".mov_Hint.txt_Hint.txt_Content w=80 h=20\n";
  s += "clip " + path + ".mov_Used\nclip " + path + ".mov_Borders\nclip " + path + ".mov_Borders.obj_CardImage\n";
  s += "clip " + path + ".mov_Requirements\n";
  for (const char* thumb : {"mov_Thumbnail_01", "mov_Thumbnail_02", "mov_Thumbnail_03"}) {
    const std::string t = path + ".mov_Requirements." + thumb;
    s += "clip " + t + "\nclip " + t + ".obj_PrereqImage\nclip " + t + ".txt_CardID\n";
    s += "text " + t + ".txt_CardID.txt_Content w=20 h=20\n";
  }
  return s;
}

class CardTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    ASSERT_TRUE(WorldCreate());
  }
  void TearDown() override {
    WorldDestroy();
    HudTest::TearDown();
  }

  // A row of the table; advance cards list their elements with element().
  static RewardRow& card(int row, const char* name, int32_t number, int32_t type) {
    RewardRow& r = gBootTables.rewards[row];
    r.unlock = HashStringId(name);
    r.unlockName = const_cast<char*>(name);
    r.cardNum = number;
    r.typeId = type;
    r.name = const_cast<char*>(name);
    gBootTables.rewardsLoaded = 1;
    RebuildCardIndex();
    return r;
  }
  static void element(RewardRow& advance, int k, uint32_t element, int32_t count) {
    advance.element[k] = element;
    advance.elementCount[k] = count;
  }
  static void hold(uint32_t item, int32_t n) {
    if (n > 0) {
      ASSERT_TRUE(AcquireItem(item, n));
    }
  }

  // A call of the movie's log in plain strings.
  struct Call {
    std::string op, target, name, args;
  };
  // The calls of one kind the movie was asked on clips whose path ends with the suffix.
  std::vector<Call> calls(const std::string& op, const std::string& name, const std::string& targetSuffix = "") const {
    std::vector<Call> out;
    if (!movie()) return out;
    for (const movie::MovieCall& m : movie()->GetCallLog()) {
      Call c{m.op.c_str(), m.target.c_str(), m.name.c_str(), m.args.c_str()};
      if (c.op == op && c.name == name && c.target.size() >= targetSuffix.size() &&
          c.target.compare(c.target.size() - targetSuffix.size(), targetSuffix.size(), targetSuffix) == 0)
        out.push_back(c);
    }
    return out;
  }
  // The text last set on a field of the movie, "" when none was.
  std::string textOf(const std::string& path) const {
    std::string last;
    if (movie())
      for (const movie::MovieCall& c : movie()->GetCallLog())
        if (c.op == "SetText" && path == c.target.c_str()) last = c.args.c_str();
    return last;
  }
};

}  // namespace hudtest
