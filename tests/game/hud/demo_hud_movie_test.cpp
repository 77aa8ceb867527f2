// The demo's HUD movie ("Scaleform/hud.swf" in data/) against everything the HUD's panels reach in
// it: each panel's registration, the commands it sends, and the clips, text fields, members, frame
// labels and functions its controller uses below the registered clip. The walk is also shown to
// name what a damaged movie lacks, the load hand-shake runs on the shipped movie, the built
// controllers bind their fields, and every button the movie declares can be clicked.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hud/hud_coords.h"
#include "hud/hud_event_flags.h"
#include "hud/store_panel.h"
#include "book_fixture.h"
#include "hud_fixture.h"
#include "flash/movie_file.h"
#include "flash/movie_render.h"

namespace {

using hudtest::HudTest;

std::string demoMovieText() {
  std::ifstream in(VARNOK_SOURCE_DIR "/data/scaleform/hud.swf", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What one movie object's controller reaches. Paths are relative to the clip the object registers
// ("" is the clip itself); a function or label entry is "path:name".
struct PanelVocabulary {
  std::string object;
  std::string registration;  // the command that hands the controller its clip
  std::string sharesHandlerWith;  // an object whose calls reach the same controller
  std::vector<std::string> commands;
  std::vector<std::string> members;
  std::vector<std::string> functions;
  std::vector<std::string> labels;
};

std::string under(const std::string& prefix, const std::string& path) {
  if (prefix.empty()) return path;
  return path.empty() ? prefix : prefix + "." + path;
}

// The card display every card slot shares: its texts, picture and three element thumbnails.
void addCardView(PanelVocabulary& v, const std::string& card) {
  for (const char* m : {"txt_Number.content", "txt_Effect.content", "txt_Title.content",
                        "mov_Description.txt_DescriptionWrap.txt_Description.content", "mov_Hint.txt_Hint.txt_Content",
                        "mov_Used", "mov_Requirements", "mov_Borders.obj_CardImage"})
    v.members.push_back(under(card, m));
  for (const char* f : {"SET_CardType", "SET_NumRequirements", "SET_RequirementQuantity", "ANIM_SupplyElements",
                        "ANIM_ElementUsed", "ANIM_Lock", "ANIM_AdvanceCompleted"})
    v.functions.push_back(card + ":" + f);
  std::vector<std::string> pictures = {under(card, "mov_Borders.obj_CardImage")};
  for (int k = 1; k <= 3; ++k) {
    const std::string thumb = under(card, "mov_Requirements.mov_Thumbnail_0" + std::to_string(k));
    v.members.push_back(thumb + ".obj_PrereqImage");
    v.members.push_back(thumb + ".txt_CardID.txt_Content");
    pictures.push_back(thumb + ".obj_PrereqImage");
  }
  for (const std::string& p : pictures) {
    v.functions.push_back(p + ":SET_ImageDataString");
    v.functions.push_back(p + ":ANIM_ImageBox_Show");
  }
}

// The countdown widget: three digit clips with their unit labels.
void addCountdown(PanelVocabulary& v, const std::string& box) {
  v.functions.push_back(box + ":ANIM_ShowNum");
  for (const char* slot : {"obj_Big", "obj_Med", "obj_Small"}) {
    const std::string s = box + "." + slot;
    v.members.push_back(s + ".txt_title");
    v.members.push_back(s + ".obj_AnimNumber");
    v.functions.push_back(s + ".obj_AnimNumber:ANIM_SetNumber");
  }
}

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::vector<PanelVocabulary> hudVocabulary() {
  std::vector<PanelVocabulary> all;

  // "TESTCALL" is a name alone with nothing to declare; the shipped movie never sends it, since it
  // clears the player's acquisitions.
  all.push_back({"OBJ_HUD", "Register", "", {"Register", "Load_Complete"}, {"visible"},
                 {":StartLoadStep", ":SetupLayout", ":ShowDebug", ":HideDebug"}, {}});

  PanelVocabulary store{"OBJ_Store", "Register", "", {"Register", "Cancel"}, {"mov_Wrapper"}, {}, {}};
  for (const char* corner : {"TL", "TR", "BL", "BR"}) {
    store.commands.push_back(std::string("OK_") + corner);
    store.commands.push_back(std::string("Confirmed_") + corner);
  }
  for (const char* f : {"ANIM_EnterPanel", "ANIM_ExitPanel", "ANIM_BouncePanel", "ANIM_ToPrice", "ANIM_ToConfirm",
                        "CONTROL_SetStoreOpen"})
    store.functions.push_back(std::string(":") + f);
  store.members.push_back("mov_Wrapper.txt_ShopClosed.content");
  store.members.push_back("mov_Wrapper.txt_Title.content");
  for (int k = 1; k <= 4; ++k) {
    const std::string slot = "mov_Wrapper.mov_StoreSlot" + twoDigits(k);
    for (const char* label : {"FRAME_ON", "FRAME_DISABLED", "FRAME_OFF"}) store.labels.push_back(slot + ":" + label);
    store.members.push_back(slot + ".mov_BubbleWrapper.txt_SlotTitle.content");
    for (const char* button : {"btn_WrapperBuy.btn_Buy", "btn_WrapperConfirm.btn_Confirm"}) {
      store.members.push_back(slot + ".mov_BubbleWrapper." + button + ".txt_BtnContent.content");
      store.members.push_back(slot + ".mov_BubbleWrapper." + button + ".enabled");
    }
    addCardView(store, slot + ".mov_CardWrapper.obj_Card");
  }
  all.push_back(store);

  all.push_back({"OBJ_Gems", "Register", "", {"Register", "ClickEvent"}, {"txt_GemsCount.content", "x"},
                 {":ANIM_Gems_Enter", ":ANIM_Gems_Exit", ":ANIM_PopBar_GemNudge"}, {}});

  PanelVocabulary population{"OBJ_Population", "Register", "", {"Register", "ClickEvent", "Click_Close"},
                             {"anchor_BookIcon", "mov_BookIcon.txt_CardNumber.content"}, {"anchor_BookIcon:FETCH_GlobalCoords"},
                             {}};
  for (const char* f : {"ANIM_PopBar_Enter", "ANIM_PopBar_Exit", "ANIM_PopBar_StartExplode", "ANIM_PopBar_FinishExplode",
                        "ANIM_PopBar_CardNudge", "ANIM_PopBar_ManNudge", "ANIM_PopBar_ReceiveCard",
                        "ANIM_PopBarCloseButton_Show", "ANIM_PopBarCloseButton_Hide", "Set_PopulationPercent",
                        "Set_PopulationMax"})
    population.functions.push_back(std::string(":") + f);
  all.push_back(population);

  all.push_back({"OBJ_TinyCard", "Register", "", {"Register", "ClickEvent"}, {}, {":ANIM_TinyCardEnter", ":ANIM_TinyCardExit"},
                 {}});

  PanelVocabulary settings{"OBJ_MPSettings", "Register_MPSettings", "OBJ_MPSmallPanels",
                           {"Register_MPSettings", "Diff Update", "Map Update", "Mode Update", "OK_Clicked", "Cancel_Clicked"},
                           {"mov_Wrapper.btn_StepperMap.selectedIndex", "mov_Wrapper.btn_StepperMode.selectedIndex",
                            "Difficulty.selectedIndex"},
                           {":SET_ModeData", ":ANIM_HidePanel"}, {}};
  all.push_back(settings);

  PanelVocabulary small{"OBJ_MPSmallPanels", "Register_MPSmallPanels", "OBJ_MPSettings",
                        {"Register_MPSmallPanels", "OK_Clicked", "Cancel_Clicked"},
                        {"mov_Wrapper.mov_Loading", "mov_Wrapper.txt_Message.player", "mov_Wrapper.txt_Message.content",
                         "mov_Wrapper.txt_Generic.content", "mov_Wrapper.txt_Connecting.content"},
                        {":SET_PanelType", ":ANIM_Open", ":ANIM_Close"},
                        {"mov_Wrapper:INVITE_CONNECTING", "mov_Wrapper:INVITE_GENERIC", "mov_Wrapper:INVITE_COUNTDOWN",
                         "mov_Wrapper:INVITE_PLAYER_GENERIC", "mov_Wrapper.mov_Loading:LOOP",
                         "mov_Wrapper.mov_Loading:FRAME_STILL"}};
  for (const char* button : {"btn_Ok", "btn_Cancel", "btn_Play"})
    small.members.push_back(std::string("mov_Wrapper.") + button + ".txt_BtnContent.txt_Content");
  addCountdown(small, "mov_Wrapper.obj_timer");
  all.push_back(small);

  PanelVocabulary results{"OBJ_MPResults", "Register", "", {"Register", "Rewards Clicked", "Back Clicked"},
                          {"mov_Wrapper.txt_Description.content"}, {}, {}};
  for (const char* f : {"ANIM_Open", "Set_ResultsPercent", "Set_WinAnimation", "ANIM_Win", "ANIM_Lose", "ANIM_Close"})
    results.functions.push_back(std::string(":") + f);
  for (const char* column : {"txt_BlueCur", "txt_BlueMax", "txt_RedCur", "txt_RedMax"})
    results.members.push_back(std::string("mov_Wrapper.mov_ColumnsWrapper.") + column + ".content");
  all.push_back(results);

  // The card book: its double page, the preface's blurb and index, the commandments and the slots.
  PanelVocabulary book{"OBJ_Scrapbook", "Register", "OBJ_CardGet",
                       {"Register", "RegisterCardExaminer", "AnimEvent_Faded", "Click_Book", "Click_Examine",
                        "Click_ShopOpen", "Click_ShopClose", "Click_Purchase", "Flip_Prev", "Flip_Next",
                        "CardGet_ClickEvent", "Info", "Cancel"},
                       {"gfx_PageL.mov_LittleCorner", "gfx_PageR.mov_LittleCorner", "mov_Content_L.txt_EraBlurb.content",
                        "mov_Content_R.txt_EraCounter.content"},
                       {}, {}};
  for (const char* f : {"ANIM_OpenBook", "ANIM_CloseBook", "ANIM_FlipLeft", "ANIM_FlipRight", "ANIM_CornerFolding",
                        "ANIM_CornerFlatten", "ANIM_CornerBlinking", "ANIM_LevelUp", "FRAME_CornerFlatten"})
    book.functions.push_back(std::string(":") + f);
  for (const char* label : {"FRAME_PREFACE", "FRAME_CURRENT_ERA", "FRAME_PREV_ERA", "FRAME_CARDS"})
    book.labels.push_back(std::string("mov_Content_L:") + label);
  for (const char* label : {"FRAME_INDEX", "FRAME_CARDS_ERA", "FRAME_CARDS"})
    book.labels.push_back(std::string("mov_Content_R:") + label);
  for (const char* clip : {"mov_Content_L.mov_Blurb", "mov_Content_R.txt_Index"})
    for (const char* label : {"FRAME_ON", "FRAME_OFF", "ANIM_TYPING"}) book.labels.push_back(std::string(clip) + ":" + label);
  for (int k = 1; k <= 4; ++k) book.members.push_back("mov_Content_L.mov_Blurb.txt_Typing_" + twoDigits(k) + ".content");
  for (int k = 1; k <= 16; ++k) {
    const std::string line = "mov_Content_R.txt_Index.txt_index_" + twoDigits(k);
    book.members.push_back(line + ".txt_IndexNum.content");
    book.members.push_back(line + ".txt_IndexContent.content");
    book.members.push_back(line + ".alpha");
    book.labels.push_back(line + ":FRAME_CHAPTER");
    book.labels.push_back(line + ":FRAME_SUBCHAPTER");
  }
  const std::string commandments = "mov_Content_L.obj_commandments";
  for (const char* label : {"FRAME_HIDDEN", "FRAME_SHOWN", "ANIM_SHOW"}) book.labels.push_back(commandments + ":" + label);
  for (const char* text : {"txt_CommTitle", "txt_Comm01", "txt_Comm02", "txt_Comm03"})
    book.members.push_back(commandments + ".txt_Commandments." + text + ".content");
  for (const char* side : {"L", "R"}) {
    const std::string content = std::string("mov_Content_") + side;
    book.members.push_back(content + ".txt_CardsTitle.content");
    book.members.push_back(content + ".txt_PageNum.content");
    for (const char* corner : {"TL", "TR", "BL", "BR"}) {
      const std::string slot = content + ".mov_EmptySlot_" + corner;
      for (const char* m : {"mov_BuyCard.txt_BuyBubble.txt_Counter", "mov_BuyCard.txt_BuyBubble.txt_CardID",
                            "mov_BuyCard.txt_BuyBubble.txt_GemCost", "txt_CardCount.content", "txt_CardID.content",
                            "obj_Anchor", "mov_Categories.txt_Category.content"})
        book.members.push_back(slot + "." + m);
      book.functions.push_back(slot + ".obj_Anchor:FETCH_GlobalCoords");
      for (const char* f : {"SETUP_Slot", "FRAME_Slot_Empty", "FRAME_Slot_Shown", "ANIM_Slot_AddNew", "ANIM_Slot_Examine",
                            "ANIM_Store_Show", "ANIM_Store_Hide", "ANIM_Store_Purchase"})
        book.functions.push_back(slot + ":" + f);
      addCardView(book, slot + ".obj_Card");
    }
  }
  all.push_back(book);

  // The new card flow's card-get view.
  PanelVocabulary cardGet{"OBJ_CardGet", "RegisterCardExaminer", "OBJ_Scrapbook", {}, {}, {}, {}};
  for (const char* f : {"ANIM_ShowNewCard", "ANIM_ShowNextNewCard", "ANIM_ShowAdvanced", "ANIM_ShowElement",
                        "ANIM_TossNewCard", "ANIM_Slap", "ANIM_Slap_Conclude", "ANIM_ShowDeck", "ANIM_HideDeck", "ANIM_Hide",
                        "CONTROL_CardGet_PlaceCard", "CONTROL_CardGet_ReturnToDeck", "CONTROL_GrowCard",
                        "CONTROL_ShrinkCard"})
    cardGet.functions.push_back(std::string("obj_CardGet:") + f);
  for (const char* a : {"anchor_NewCardTarget", "anchor_AdvanceTarget", "anchor_ElementTarget"}) {
    cardGet.members.push_back(a);
    cardGet.functions.push_back(std::string(a) + ":FETCH_GlobalCoords");
  }
  for (int k = 1; k <= 5; ++k) cardGet.members.push_back("obj_Back" + std::to_string(k) + ".visible");
  for (const char* tween : {"obj_TweenCard", "obj_TweenElem"})
    addCardView(cardGet, std::string(tween) + ".mov_AnimWrapper.mov_CardForAnim.obj_Card");
  all.push_back(cardGet);

  all.push_back({"OBJ_CardInfo", "Register", "", {"Register", "Cancel"},
                 {"mov_Wrapper.mov_ImageWrapper.obj_CardImage", "mov_Wrapper.txt_Title.content",
                  "mov_Wrapper.txt_Data.content", "mov_Wrapper.txt_Description.content"},
                 {":ANIM_EnterPanel", ":ANIM_ExitPanel", "mov_Wrapper.mov_ImageWrapper.obj_CardImage:SET_ImageDataString",
                  "mov_Wrapper.mov_ImageWrapper.obj_CardImage:ANIM_ImageBox_Show"},
                 {}});

  PanelVocabulary battle{"OBJ_BattleBar", "Register", "", {"Register"},
                         {"txt_LeftPop.content", "txt_RightPop.content", "txt_Objective.txt_BattleTitle.content",
                          "txt_Objective.txt_BattleContent.content"},
                         {":ANIM_Show", ":ANIM_Hide", ":Set_LeftScore", ":Set_RightScore", ":Set_BattlePercent"}, {}};
  for (const char* icon : {"obj_LeftIcon", "obj_RightIcon"})
    for (const char* label : {"RACE", "BATTLE", "FLAG"}) battle.labels.push_back(std::string(icon) + ":" + label);
  addCountdown(battle, "obj_timer");
  all.push_back(battle);
  return all;
}

// ---- the walk ---------------------------------------------------------------------------------------

const movie::FileValue* argument(const movie::FileReaction& r, size_t k) {
  return k < r.arguments.size() ? &r.arguments[k] : nullptr;
}

bool raises(const movie::MovieDesc& desc, const std::string& object, const std::string& command) {
  for (const movie::FileReaction& r : desc.reactions) {
    const movie::FileValue* first = argument(r, 0);
    if (r.call.c_str() == object && first && first->kind == movie::FileValue::Kind::String &&
        first->text.c_str() == command)
      return true;
  }
  return false;
}

// The path of the clip the movie hands the object with its registration; empty when it never does.
std::string registeredClip(const movie::MovieDesc& desc, const PanelVocabulary& v) {
  for (const movie::FileReaction& r : desc.reactions) {
    const movie::FileValue* command = argument(r, 0);
    const movie::FileValue* clip = argument(r, 1);
    if (r.trigger == movie::FileReaction::Trigger::FirstAdvance && r.call.c_str() == v.object && command &&
        command->kind == movie::FileValue::Kind::String && command->text.c_str() == v.registration && clip &&
        clip->kind == movie::FileValue::Kind::Clip)
      return clip->text.c_str();
  }
  return "";
}

int clipAt(const movie::MovieDesc& desc, const std::string& path) { return desc.FindClip(path.c_str(), path.size()); }

// Everything of the vocabulary the movie lacks, one line each ("OBJ_Store member mov_Wrapper...").
// Members are looked up through the running movie, so built-in members count as they do for the
// game; functions and labels must be declared on their clip.
std::vector<std::string> missingVocabulary(const movie::MovieDesc& desc, movie::Movie* running,
                                           const std::vector<PanelVocabulary>& vocabulary) {
  std::vector<std::string> missing;
  for (const PanelVocabulary& v : vocabulary) {
    const std::string base = registeredClip(desc, v);
    if (base.empty()) {
      missing.push_back(v.object + " registration " + v.registration);
      continue;
    }
    for (const std::string& command : v.commands)
      if (!raises(desc, v.object, command) && (v.sharesHandlerWith.empty() || !raises(desc, v.sharesHandlerWith, command)))
        missing.push_back(v.object + " command " + command);
    for (const std::string& member : v.members) {
      movie::Value at;
      bool found = running->GetVariable(&at, base.c_str());
      std::stringstream steps(member);
      std::string step;
      while (found && std::getline(steps, step, '.')) {
        movie::Value next;
        found = at.IsObject() && at.GetMember(step.c_str(), &next);
        at = next;
      }
      if (!found) missing.push_back(v.object + " member " + member);
    }
    for (const std::string& entry : v.functions) {
      const size_t colon = entry.find(':');
      const int clip = clipAt(desc, under(base, entry.substr(0, colon)));
      bool declared = false;
      for (const movie::FileFunction& f : desc.functions)
        declared = declared || (f.clip == clip && f.name.c_str() == entry.substr(colon + 1));
      if (clip < 0 || !declared) missing.push_back(v.object + " function " + entry);
    }
    for (const std::string& entry : v.labels) {
      const size_t colon = entry.find(':');
      const int clip = clipAt(desc, under(base, entry.substr(0, colon)));
      bool declared = false;
      if (clip >= 0)
        for (const movie::String& label : desc.clips[clip].labels) declared = declared || label.c_str() == entry.substr(colon + 1);
      if (!declared) missing.push_back(v.object + " label " + entry);
    }
  }
  return missing;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

class DemoHudMovie : public HudTest {
 protected:
  // Reads the text as the runtime does; the test fails with the reader's reason when it refuses it.
  bool read(const std::string& text, movie::MovieDesc* desc) {
    movie::MovieFileError error;
    const bool ok = movie::ReadMovieFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), desc, &error);
    EXPECT_TRUE(ok) << "line " << error.line << ": " << error.reason;
    return ok;
  }
  std::vector<std::string> walk(const std::string& text) {
    movie::MovieDesc desc;
    if (!read(text, &desc)) return {"unreadable"};
    EXPECT_TRUE(load(text));
    if (!movie()) return {"not loaded"};
    return missingVocabulary(desc, movie(), hudVocabulary());
  }
};

TEST_F(DemoHudMovie, DeclaresEveryObjectMemberLabelFunctionAndCommandTheHudReaches) {
  const std::string text = demoMovieText();
  ASSERT_FALSE(text.empty()) << "data/scaleform/hud.swf";
  const std::vector<std::string> missing = walk(text);
  EXPECT_TRUE(missing.empty()) << joined(missing);
}

// The walk names what a movie lacks, so an empty answer for the demo movie means something.
struct Damage {
  const char* name;
  std::string cut;       // the text taken out of the demo movie (the first time it appears)
  std::string replaced;  // and what stands there instead
  std::vector<std::string> expected;
};

class DamagedHudMovie : public DemoHudMovie, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedHudMovie, TheWalkNamesWhatIsMissing) {
  std::string text = demoMovieText();
  const Damage& d = GetParam();
  const size_t at = text.find(d.cut);
  ASSERT_NE(at, std::string::npos) << d.cut;
  text.replace(at, d.cut.size(), d.replaced);
  EXPECT_EQ(walk(text), d.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedHudMovie,
    ::testing::Values(
        Damage{"AFunction", "function root.mov_Gems ANIM_Gems_Exit\n", "", {"OBJ_Gems function :ANIM_Gems_Exit"}},
        Damage{"ALabel", "labels=BATTLE,RACE,FLAG", "labels=BATTLE,RACE", {"OBJ_BattleBar label obj_LeftIcon:FLAG"}},
        Damage{"ANestedTextField",
               "text root.mov_CardInfo.mov_Wrapper.txt_Data.content",
               "text root.mov_CardInfo.mov_Wrapper.txt_Data.other",
               {"OBJ_CardInfo member mov_Wrapper.txt_Data.content"}},
        Damage{"AMember", "member root.mov_MPSettings.Difficulty selectedIndex number=0\n", "",
               {"OBJ_MPSettings member Difficulty.selectedIndex"}},
        Damage{"ACommand", "string=Confirmed_BR", "string=Confirmed_XX", {"OBJ_Store command Confirmed_BR"}},
        Damage{"ARegistration", "call=OBJ_TinyCard string=Register", "call=OBJ_TinyCard string=Enrol",
               {"OBJ_TinyCard registration Register"}}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST_F(DemoHudMovie, TheLoadHandshakeCompletesAndEveryPanelIsRegistered) {
  ASSERT_TRUE(load(demoMovieText()));
  throughLayout();
  EXPECT_TRUE(hud.root.IsDisplayObject());
  EXPECT_EQ(invoked("StartLoadStep"), 1);
  EXPECT_EQ(invoked("SetupLayout"), 1);
  for (const HudPanel* panel : std::initializer_list<const HudPanel*>{&hud.scrapbook, &hud.multiplayer, &hud.results,
                                                                       &hud.cardInfo, &hud.populationBar, &hud.gemsCounter,
                                                                       &hud.battleBar})
    EXPECT_TRUE(panel->registered) << panel->Name();
  EXPECT_FALSE(logged("Ignored"));

  // The built controllers find their fields in the movie.
  EXPECT_TRUE(hud.store.registered);
  EXPECT_TRUE(hud.store.slots.title.bound);
  for (const StoreSlot& slot : hud.store.slots.slots) {
    EXPECT_TRUE(slot.title.bound && slot.priceLabel.bound && slot.confirmLabel.bound);
    EXPECT_TRUE(slot.card.registered && slot.card.title.bound && slot.card.description.bound && slot.card.hint.bound);
    for (const CardView::Thumbnail& t : slot.card.thumbnails) EXPECT_TRUE(t.picture.IsObject() && t.number.bound);
  }
  const NewCardController& cards = hud.scrapbook.newCards;
  EXPECT_TRUE(cards.registered);
  EXPECT_TRUE(cards.cardGet.IsObject());
  EXPECT_TRUE(cards.newCardAnchor.bound && cards.advanceAnchor.bound && cards.elementAnchor.bound);
  EXPECT_TRUE(cards.mainView.number.bound && cards.elementView.effect.bound);
  EXPECT_FALSE(logged("DANGER"));
}

TEST_F(DemoHudMovie, TheCountdownsShowTheirDigitsAndUnits) {
  ASSERT_TRUE(load(demoMovieText()));
  movie::Value timer;
  ASSERT_TRUE(movie()->GetVariable(&timer, "root.mov_BattleBar.obj_timer"));
  HudCountdown countdown;
  countdown.Bind(timer);
  countdown.SetSeconds(3 * 60 + 7, 0);
  EXPECT_EQ(invoked("ANIM_ShowNum", "root.mov_BattleBar.obj_timer"), 1);
  EXPECT_EQ(invoked("ANIM_SetNumber", "root.mov_BattleBar.obj_timer.obj_Big.obj_AnimNumber"), 1);
  movie::Value field, label;
  ASSERT_TRUE(movie()->GetVariable(&field, "root.mov_BattleBar.obj_timer.obj_Big.txt_title"));
  ASSERT_TRUE(field.GetText(&label));
  EXPECT_STREQ(label.GetString(), "Min");

  // The timer shows as many cells as the time needs, the largest unit first, none of the others.
  const auto cellsShown = [&] {
    std::string cells;
    for (const char* cell : {"obj_Big", "obj_Med", "obj_Small"}) {
      movie::Value clip, visible;
      EXPECT_TRUE(movie()->GetVariable(&clip, (std::string("root.mov_BattleBar.obj_timer.") + cell).c_str()));
      cells += clip.GetMember("visible", &visible) && visible.GetBool() ? "x" : "-";
    }
    return cells;
  };
  EXPECT_EQ(cellsShown(), "xx-");
  const struct {
    uint32_t seconds;
    const char* cells;
  } kTimes[] = {{40, "x--"}, {2 * 3600 + 5, "xxx"}, {0, "x--"}, {59 * 60, "xx-"}};
  for (const auto& t : kTimes) {
    countdown.SetSeconds(t.seconds, 0);
    EXPECT_EQ(cellsShown(), t.cells) << t.seconds << " s";
  }
}

// Every button the movie declares raises its call when clicked in the middle, once its panel is up:
// no other button covers it.
TEST_F(DemoHudMovie, EveryButtonCanBeClicked) {
  const std::string text = demoMovieText();
  movie::MovieDesc desc;
  ASSERT_TRUE(read(text, &desc));
  ASSERT_TRUE(load(text));
  movie::Viewport view;
  view.bufferWidth = view.width = desc.stageWidth;
  view.bufferHeight = view.height = desc.stageHeight;
  frame(0.0f);
  movie()->SetViewport(view);
  int clicks = 0;
  for (const movie::FileReaction& r : desc.reactions) {
    if (r.trigger != movie::FileReaction::Trigger::Click) continue;
    ++clicks;
    // Show the clip and its parents; remember who was hidden.
    std::vector<movie::Value> shown;
    float x = 0, y = 0;
    for (int c = r.clip; c >= 0; c = desc.clips[c].parent) {
      movie::Value clip, visible;
      ASSERT_TRUE(movie()->GetVariable(&clip, desc.clips[c].path.c_str()));
      if (clip.GetMember("visible", &visible) && !visible.GetBool()) {
        clip.SetMember("visible", movie::Value(true));
        shown.push_back(clip);
      }
      x += desc.clips[c].x;
      y += desc.clips[c].y;
    }
    const movie::FileClip& target = desc.clips[r.clip];
    const size_t before = movie()->GetCallLog().size();
    movie::MouseEvent e{};
    e.size = sizeof e;
    e.x = x + target.w / 2;
    e.y = y + target.h / 2;
    e.type = movie::EventMouseDown;
    movie()->HandleEvent(e);
    e.type = movie::EventMouseUp;
    movie()->HandleEvent(e);
    bool raised = false;
    const auto& log = movie()->GetCallLog();
    for (size_t k = before; k < log.size(); ++k)
      raised = raised || (log[k].op == "ExternalInterface" && log[k].name == r.call);
    EXPECT_TRUE(raised) << "a click on " << target.path.c_str() << " raises " << r.call.c_str();
    for (movie::Value& clip : shown) clip.SetMember("visible", movie::Value(false));
  }
  EXPECT_GT(clicks, 30);
}


// ---- the card book as the shipped movie shows it --------------------------------------------------

// The book's controller over the shipped movie: what the player sees of each slot's state, of a
// chapter after a fuller page, and of an examined card.
class DemoBook : public hudtest::BookTest {
 protected:
  static constexpr const char* kBookClip = "root.mov_Scrapbook";
  void SetUp() override {
    BookTest::SetUp();
    // Era 0: two advance cards (one won), eight other cards (the first two won).
    eraCard(0, "Card_Won", 1, CARD_TYPE_ADVANCE, 0);
    eraCard(1, "Card_Unseen", 2, CARD_TYPE_ADVANCE, 0);
    for (int k = 0; k < 8; ++k) names.push_back("Card_Other" + std::to_string(k));
    for (int k = 0; k < 8; ++k) eraCard(2 + k, names[k].c_str(), 3 + k, CARD_TYPE_ELEMENT, 0);
    // The first won card may be bought again, for more gems than the wallet holds.
    gBootTables.rewards[2].canBuy = 1;
    gBootTables.rewards[2].gemCost = 25;
    hold(HashStringId("Card_Won"), 1);
    hold(HashStringId("Card_Other0"), 1);
    hold(HashStringId("Card_Other1"), 1);
    ASSERT_TRUE(load(demoMovieText()));
    throughLayout();
    ASSERT_TRUE(book().registered && book().newCards.registered);
  }
  bool shown(const std::string& path) {
    movie::Value clip, visible;
    EXPECT_TRUE(movie()->GetVariable(&clip, path.c_str())) << path;
    return clip.GetMember("visible", &visible) && visible.GetBool();
  }
  std::string slot(const char* side, int k) const {
    return std::string(kBookClip) + ".mov_Content_" + side + "." + hudtest::kSlotClips[k];
  }
  // What a slot shows: "-" nothing, "?" a card not yet found under its cover, "card" a won card.
  std::string look(const char* side, int k) {
    const std::string s = slot(side, k);
    if (!shown(s + ".obj_Card")) return "-";
    return shown(s + ".obj_Card.mov_Unfound") ? "?" : "card";
  }
  std::vector<std::string> names;

  static constexpr const char* kExaminedFace = "root.mov_CardExaminer.obj_TweenCard.mov_AnimWrapper.mov_CardForAnim.obj_Card";
  static constexpr const char* kGrowTarget = "root.mov_CardExaminer.anchor_NewCardTarget.rect_Examined";
  int clipIndex(const std::string& path) const {
    return movie()->GetDefinition()->GetDesc().FindClip(path.data(), path.size());
  }
  const movie::FileClip* clipOf(const std::string& path) const {
    const int i = clipIndex(path);
    return i < 0 ? nullptr : &movie()->GetDefinition()->GetDesc().clips[i];
  }
  movie::Movie::StagePlace placeOf(const std::string& path) const { return movie()->PlaceOf(clipIndex(path)); }
  const movie::Capture& drawList() const { return movie()->GetDisplayHandle()->GetCapture(); }
  // The quad of the draw list at that stage rectangle, or null.
  const movie::CapturedItem* drawnAt(float x, float y, float w, float h) const {
    for (const movie::CapturedItem& item : drawList().items)
      if (!item.isText && std::fabs(item.x - x) < 0.01f && std::fabs(item.y - y) < 0.01f &&
          std::fabs(item.w - w) < 0.01f && std::fabs(item.h - h) < 0.01f)
        return &item;
    return nullptr;
  }
  const movie::CapturedItem* drawnText(const char* text) const {
    for (const movie::CapturedItem& item : drawList().items)
      if (item.isText && item.text == text) return &item;
    return nullptr;
  }
};

TEST_F(DemoBook, SlotsShowWhetherTheirCardIsWonAndAChapterKeepsNoCardOfThePageBefore) {
  book().index.Rebuild();
  ASSERT_EQ(book().index.count, 3u) << "the preface, the chapter and one card page";
  book().ShowPage(2);
  const std::vector<std::string> cardPage = {look("L", 0), look("L", 1), look("L", 2), look("L", 3),
                                             look("R", 0), look("R", 1), look("R", 2), look("R", 3)};
  EXPECT_EQ(cardPage, (std::vector<std::string>{"card", "card", "?", "?", "?", "?", "?", "?"}));
  // Only the card on offer shows its buy button; its bubble waits for the store to open on it.
  EXPECT_TRUE(shown(slot("L", 0) + ".mov_BuyCard"));
  EXPECT_FALSE(shown(slot("L", 0) + ".mov_BuyCard.txt_BuyBubble"));
  EXPECT_FALSE(shown(slot("L", 1) + ".mov_BuyCard"));
  // The chapter's right page has two advance cards: its other two slots show nothing of the card
  // page before, and no slot offers a purchase.
  book().ShowPage(1);
  const std::vector<std::string> chapter = {look("R", 0), look("R", 1), look("R", 2), look("R", 3)};
  EXPECT_EQ(chapter, (std::vector<std::string>{"card", "?", "-", "-"}));
  for (int k = 0; k < 4; ++k) EXPECT_FALSE(shown(slot("R", k) + ".mov_BuyCard")) << k;
  EXPECT_FALSE(shown(std::string(kBookClip) + ".mov_Content_L.mov_EmptySlot_TL")) << "a chapter's left page has no slots";
  // A card shows the element cards it is made of only as far as it lists them: none here, and
  // none of those of the card that stood in the slot before.
  EXPECT_TRUE(shown(slot("R", 0) + ".obj_Card.mov_Requirements"));
  EXPECT_FALSE(shown(slot("R", 0) + ".obj_Card.mov_Requirements.mov_Thumbnail_01"));
  book().ShowPage(2);
  EXPECT_FALSE(shown(slot("L", 0) + ".obj_Card.mov_Requirements")) << "an element card is made of nothing";
}

TEST_F(DemoBook, AnExaminedCardLeavesItsSlotGrowsToTheNewCardAnchorsRectangleAndReturns) {
  HudEventFlags::Set(SCRAPBOOK_FLAG_OPENED);
  book().HandleRequest(1);
  ASSERT_TRUE(runUntil([&] { return book().state == SCRAPBOOK_BOOK_OPEN && !book().tween.IsRunning(); }, 4.0f));
  ASSERT_EQ(book().currentEntry, 1u);
  ASSERT_TRUE(shown(kBookClip));
  EXPECT_FALSE(shown("root.mov_CardExaminer"));
  command("OBJ_Scrapbook", "Click_Examine", "RTL");
  frame(0.05f);
  ASSERT_EQ(book().state, SCRAPBOOK_CARD_EXAMINED);
  EXPECT_EQ(look("R", 0), "-") << "the card left its slot";
  EXPECT_TRUE(shown("root.mov_CardExaminer.obj_TweenCard")) << "the examined card shows large";
  EXPECT_TRUE(shown("root.mov_CardExaminer"));
  EXPECT_FALSE(shown("root.mov_CardExaminer.obj_TweenElem")) << "alone: no element beside it";
  EXPECT_EQ(textAt("root.mov_CardExaminer.obj_TweenCard.mov_AnimWrapper.mov_CardForAnim.obj_Card.txt_Title.content"),
            "Card_Won");
  // In the draw list the card's face covers the new-card anchor's rectangle, grown from card size,
  // and its title is drawn at the same scale.
  const movie::FileClip* face = clipOf(kExaminedFace);
  const movie::Movie::StagePlace target = placeOf(kGrowTarget);
  const movie::FileClip* rect = clipOf(kGrowTarget);
  ASSERT_TRUE(face && rect);
  const float scale = rect->w / face->w;
  EXPECT_GT(scale, 1.0f) << "the anchor's rectangle is larger than the card";
  const movie::CapturedItem* drawn = drawnAt(target.x, target.y, rect->w, rect->h);
  ASSERT_NE(drawn, nullptr) << "the examined card ends at the anchor's rectangle";
  EXPECT_EQ(drawn->colour, face->colour);
  const movie::CapturedItem* title = drawnText("Card_Won");
  ASSERT_NE(title, nullptr);
  EXPECT_FLOAT_EQ(title->size, clipOf(std::string(kExaminedFace) + ".txt_Title.content")->size * scale);
  ASSERT_TRUE(runUntil([&] { return !book().tween.IsRunning(); }, 2.0f));
  command("OBJ_CardGet", "CardGet_ClickEvent");
  ASSERT_TRUE(runUntil([&] { return book().state == SCRAPBOOK_CARD_RETURNING; }, 2.0f));
  const movie::Movie::StagePlace back = placeOf(kExaminedFace);
  const movie::FileClip* tween = clipOf("root.mov_CardExaminer.obj_TweenCard");
  EXPECT_FLOAT_EQ(back.scale, 1.0f) << "shrunk to card size as it returns";
  EXPECT_FLOAT_EQ(back.x, placeOf("root.mov_CardExaminer").x + tween->x);
  EXPECT_FLOAT_EQ(back.y, placeOf("root.mov_CardExaminer").y + tween->y);
  ASSERT_TRUE(runUntil([&] { return book().state == SCRAPBOOK_BOOK_OPEN; }, 4.0f));
  EXPECT_EQ(look("R", 0), "card") << "back in its slot";
  EXPECT_FALSE(shown("root.mov_CardExaminer"));
}


TEST_F(DemoBook, TheBuyBubbleShowsWhileTheStoreIsOpenOnItsCard) {
  HudEventFlags::Set(SCRAPBOOK_FLAG_OPENED);
  book().HandleRequest(1);
  const auto open = [&] { return book().state == SCRAPBOOK_BOOK_OPEN && !book().tween.IsRunning(); };
  ASSERT_TRUE(runUntil(open, 4.0f));
  command("OBJ_Scrapbook", "Flip_Next");
  ASSERT_TRUE(runUntil([&] { return open() && book().currentEntry == 2; }, 4.0f));
  const std::string bubble = slot("L", 0) + ".mov_BuyCard.txt_BuyBubble";
  EXPECT_FALSE(shown(bubble));
  command("OBJ_Scrapbook", "Click_ShopOpen", "LTL");
  ASSERT_TRUE(runUntil([&] { return book().state == SCRAPBOOK_STORE_OPEN; }, 2.0f));
  EXPECT_TRUE(shown(bubble));
  command("OBJ_Scrapbook", "Click_ShopClose", "LTL");
  ASSERT_TRUE(runUntil(open, 4.0f));
  EXPECT_FALSE(shown(bubble)) << "closed with the store";
  EXPECT_TRUE(shown(slot("L", 0) + ".mov_BuyCard"));
}

// The card on show, the element card beside it and the card information panel as the movie lays
// them out: every text field lies inside its card or panel and clear of every other, so no text
// of a card is drawn over another or outside it.
TEST_F(DemoHudMovie, TheTextsOfACardLieInsideItAndClearOfEachOther) {
  movie::MovieDesc desc;
  ASSERT_TRUE(read(demoMovieText(), &desc));
  struct Rect {
    float x0, y0, x1, y1;
  };
  auto stageRect = [&](int c) {
    float x = 0, y = 0;
    for (int k = c; k >= 0; k = desc.clips[k].parent) {
      x += desc.clips[k].x;
      y += desc.clips[k].y;
    }
    return Rect{x, y, x + desc.clips[c].w, y + desc.clips[c].h};
  };
  const std::string examiner = "root.mov_CardExaminer.";
  const std::string card = ".mov_AnimWrapper.mov_CardForAnim.obj_Card";
  for (const std::string& whole :
       {examiner + "obj_TweenCard" + card, examiner + "obj_TweenElem" + card, std::string("root.mov_CardInfo")}) {
    SCOPED_TRACE(whole);
    const int root = desc.FindClip(whole.c_str(), whole.size());
    ASSERT_GE(root, 0);
    const Rect outer = stageRect(root);
    std::vector<int> texts;
    for (size_t c = 0; c < desc.clips.size(); ++c) {
      const std::string path = desc.clips[c].path.c_str();
      if (desc.clips[c].isText && path.rfind(whole + ".", 0) == 0) texts.push_back(static_cast<int>(c));
    }
    EXPECT_GE(texts.size(), 3u);
    for (size_t i = 0; i < texts.size(); ++i) {
      const Rect a = stageRect(texts[i]);
      EXPECT_TRUE(a.x0 >= outer.x0 && a.y0 >= outer.y0 && a.x1 <= outer.x1 && a.y1 <= outer.y1)
          << desc.clips[texts[i]].path.c_str() << " reaches out of its card";
      for (size_t j = i + 1; j < texts.size(); ++j) {
        const Rect b = stageRect(texts[j]);
        EXPECT_FALSE(a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1)
            << desc.clips[texts[i]].path.c_str() << " overlaps " << desc.clips[texts[j]].path.c_str();
      }
    }
  }
}

// The deck of cards still to come, as the movie lays it out: every back beside the shown card (its
// right edge within a short gap of the card's left), overlapping neither card nor the god-power
// bar's names, which end near x 340 of the 1280 x 720 stage, and drawn as a card back (filled
// children of their own colours over the back), not a plain box. The deck once stood at x 260 to
// 516 at the card's full size, over the names.
TEST_F(DemoHudMovie, TheDeckLiesBesideTheShownCardAndClearOfTheBarsNames) {
  movie::MovieDesc desc;
  ASSERT_TRUE(read(demoMovieText(), &desc));
  struct Rect {
    float x0, y0, x1, y1;
  };
  auto stageRect = [&](const std::string& path) {
    const int c = desc.FindClip(path.c_str(), path.size());
    EXPECT_GE(c, 0) << path;
    float x = 0, y = 0;
    for (int k = c; k >= 0; k = desc.clips[k].parent) {
      x += desc.clips[k].x;
      y += desc.clips[k].y;
    }
    return c < 0 ? Rect{} : Rect{x, y, x + desc.clips[c].w, y + desc.clips[c].h};
  };
  auto overlap = [](const Rect& a, const Rect& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; };
  constexpr float kBarNamesEnd = 340.0f, kBesideGap = 24.0f;
  const std::string examiner = "root.mov_CardExaminer.";
  const Rect card = stageRect(examiner + "obj_TweenCard");
  const Rect element = stageRect(examiner + "obj_TweenElem");
  for (int k = 1; k <= 5; ++k) {
    const std::string back = examiner + "obj_Back" + std::to_string(k);
    SCOPED_TRACE(back);
    const Rect r = stageRect(back);
    EXPECT_GE(r.x0, kBarNamesEnd) << "clear of the bar's names";
    EXPECT_FALSE(overlap(r, card)) << "the shown card stays whole";
    EXPECT_FALSE(overlap(r, element));
    EXPECT_LE(r.x1, card.x0);
    EXPECT_GE(r.x1, card.x0 - kBesideGap) << "beside the card";
    EXPECT_TRUE(r.y0 >= card.y0 && r.y1 <= card.y1) << "within the card's height";
    const int whole = desc.FindClip(back.c_str(), back.size());
    std::set<uint32_t> colours;
    for (size_t c = 0; c < desc.clips.size(); ++c)
      if (desc.clips[c].filled && std::string(desc.clips[c].path.c_str()).rfind(back + ".", 0) == 0)
        colours.insert(desc.clips[c].colour);
    if (whole >= 0) colours.erase(desc.clips[whole].colour);
    EXPECT_GE(colours.size(), 2u) << "a card back's face and emblem over its rim";
  }
}

// Every text the movie file gives a field fits it in the field's font and size, wrapped as the
// movie runtime wraps it: no word runs past the field's right edge and no line below its foot (the
// tiny card's "New card! Click" lost its last word so).
TEST_F(DemoHudMovie, EveryTextTheFileGivesAFieldFitsItInItsFont) {
  movie::MovieDesc desc;
  ASSERT_TRUE(read(demoMovieText(), &desc));
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  std::map<std::string, FT_Face> faces;
  for (const auto& [name, file] : {std::pair{"Sans", "dejavusans.ttf"}, {"Sans Bold", "dejavusans-bold.ttf"}})
    ASSERT_EQ(FT_New_Face(library, (std::string(VARNOK_SOURCE_DIR "/data/fonts/") + file).c_str(), 0, &faces[name]), 0)
        << file;
  int checked = 0;
  for (const movie::FileClip& clip : desc.clips) {
    if (!clip.isText || clip.text.empty()) continue;
    SCOPED_TRACE(clip.path.c_str());
    ASSERT_EQ(faces.count(clip.font.c_str()), 1u) << "a font the demo does not ship: " << clip.font.c_str();
    FT_Face face = faces[clip.font.c_str()];
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(clip.size))), 0);
    auto advance = [face](uint32_t c) {
      return FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0 ? static_cast<int>(face->glyph->advance.x >> 6) : 0;
    };
    movie::Vec<uint32_t> chars;
    for (const char c : clip.text) chars.push_back(static_cast<unsigned char>(c));
    movie::Vec<uint8_t> breaks;
    const int width = static_cast<int>(clip.w);
    movie::WrapAtSpaces(chars, width, advance, &breaks);
    int lines = 1, pen = 0, widest = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
      if (chars[i] == '\n' || breaks[i]) {
        ++lines;
        pen = 0;
        continue;
      }
      pen += advance(chars[i]);
      widest = std::max(widest, pen);
    }
    const auto ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    const auto descender = static_cast<int>(-(face->size->metrics.descender >> 6));
    const auto lineHeight = static_cast<int>(face->size->metrics.height >> 6);
    EXPECT_LE(widest, width) << "\"" << clip.text.c_str() << "\" is wider than its field";
    EXPECT_LE(ascender + (lines - 1) * lineHeight + descender, static_cast<int>(clip.h))
        << "\"" << clip.text.c_str() << "\" takes " << lines << " lines, more than its field holds";
    ++checked;
  }
  EXPECT_GE(checked, 10);
  for (auto& [name, face] : faces) FT_Done_Face(face);
  FT_Done_FreeType(library);
}

}  // namespace
