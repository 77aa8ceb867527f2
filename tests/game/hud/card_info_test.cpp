// The card info panel against the movie runtime stand-in: opened by the HUD for the card the book
// asks for, with its picture and texts, its enter and exit animations, and the cards and calls it
// refuses.
#include <string>

#include "book_fixture.h"
#include "hud/card_info.h"

namespace {

using hudtest::BookTest;
using hudtest::kCardInfo;

// Fixture with two advance cards in the Rewards table. Only Card_Fire gets a picture and
// descriptions, so what the panel shows can be told from Card_Wheel. The loaded movie must have
// registered the panel before a test body runs.
class CardInfo : public BookTest {
 protected:
  void SetUp() override {
    BookTest::SetUp();
    // card() returns the row inside gBootTables, so the fields set below change the table itself.
    // Within SetUp this local hides the member hash of the same name.
    RewardRow& fire = card(0, "Card_Fire", 1, CARD_TYPE_ADVANCE);
    fire.imagePath = const_cast<char*>("cards/fire.png");
    fire.detailedDescription[0] = const_cast<char*>("Warmth and light");
    fire.detailedDescription[1] = const_cast<char*>("Cooks the food of the people");
    card(1, "Card_Wheel", 2, CARD_TYPE_ADVANCE);
    ASSERT_TRUE(load(hudtest::bookMovie()));
    ASSERT_TRUE(panel().registered);
  }
  CardInfoPanel& panel() { return hud.cardInfo; }
  std::string text(const char* field) const { return textAt(kCardInfo + ".mov_Wrapper." + field + ".content"); }
  // Sends the click by the HUD's callback with "Cancel" as the sole argument.
  void cancel() {
    const movie::Value args[] = {movie::Value("Cancel")};
    hud.OnFlashCallback(movie(), "OBJ_CardInfo", args, 1);
  }

  // The same hash card() stores as the row's unlock, so it finds that row.
  const uint32_t fire = HashStringId("Card_Fire");
  const uint32_t wheel = HashStringId("Card_Wheel");
};

TEST_F(CardInfo, TheLaterOfTwoShowsOpensWithItsPictureAndTextsAndCancelClosesIt) {
  panel().Show(wheel);
  // No frame runs between the two requests, so the later one replaces the earlier.
  panel().Show(fire);
  frame(0.05f);
  EXPECT_TRUE(hud.cardInfoShown);
  EXPECT_EQ(panel().requestedState, CARD_INFO_OPEN);
  // Opening takes two frames: the first only records the request, the second enters state 1 and
  // fills the clip.
  frame(0.05f);
  EXPECT_EQ(panel().state, 1);
  EXPECT_FALSE(panel().wantsShow);
  EXPECT_TRUE(panel().hasCard);
  EXPECT_EQ(text("txt_Title"), "Card_Fire");
  EXPECT_EQ(text("txt_Data"), "Warmth and light");
  EXPECT_EQ(text("txt_Description"), "Cooks the food of the people");
  const std::string image = kCardInfo + ".mov_Wrapper.mov_ImageWrapper.obj_CardImage";
  EXPECT_EQ(steps(image), (std::vector<std::string>{"SET_ImageDataString", "ANIM_ImageBox_Show"}));
  EXPECT_EQ(argsOf(image, "SET_ImageDataString"), "\"cards/fire.png\"");
  EXPECT_EQ(steps(kCardInfo), std::vector<std::string>{"ANIM_EnterPanel"});
  EXPECT_TRUE(shown(kCardInfo));

  // "Cancel" during the enter animation closes the panel once the animation has ended.
  frame(0.5f);
  // Cancel comes 0.5 s after the opening frame. At 0.5 + 0.3 = 0.8 s the panel is still in state
  // 1, and at 1.1 s it has closed.
  cancel();
  EXPECT_TRUE(logged("MultiplayerController: Requested new State of 1"));
  frame(0.3f);
  EXPECT_EQ(panel().state, 1) << "the enter animation still runs";
  frame(0.3f);
  EXPECT_EQ(panel().state, 0);
  EXPECT_EQ(steps(kCardInfo), (std::vector<std::string>{"ANIM_EnterPanel", "ANIM_ExitPanel"}));
  EXPECT_FALSE(shown(kCardInfo));
  frame(0.05f);
  EXPECT_FALSE(hud.cardInfoShown) << "idle again";
}

TEST_F(CardInfo, ACardWithoutARowOpensNothingAndCancelWhileClosedIsIgnored) {
  panel().Show(0x1234);
  frame(0.05f);
  frame(0.05f);
  // The failed request is used up rather than kept, so later frames do not try it again.
  EXPECT_EQ(panel().state, 0);
  EXPECT_FALSE(panel().hasCard);
  EXPECT_FALSE(panel().wantsShow);
  EXPECT_TRUE(steps(kCardInfo).empty());
  frame(0.05f);
  EXPECT_FALSE(hud.cardInfoShown);
  cancel();
  EXPECT_EQ(panel().requestedState, 0);
  EXPECT_FALSE(logged("Requested new State of 1"));
  // Malformed calls: nothing registers, nothing closes.
  const movie::Value noClip[] = {movie::Value("Register"), movie::Value("panel")};
  // The second argument is a string where a clip belongs, so the clip bound at load must stay.
  hud.OnFlashCallback(movie(), "OBJ_CardInfo", noClip, 2);
  EXPECT_TRUE(panel().clip.IsDisplayObject());
  const movie::Value extra[] = {movie::Value("Cancel"), movie::Value(1)};
  hud.OnFlashCallback(movie(), "OBJ_CardInfo", extra, 2);
  EXPECT_EQ(panel().requestedState, 0);
}

TEST_F(CardInfo, AnUnboundPictureStillSetsTheThreeTexts) {
  // Cleared after the load has bound it, so SetCard meets a missing picture but bound text fields.
  panel().imageClip = movie::Value();
  panel().SetCard(fire);
  EXPECT_TRUE(panel().hasCard);
  EXPECT_EQ(text("txt_Title"), "Card_Fire");
  EXPECT_EQ(text("txt_Data"), "Warmth and light");
  EXPECT_EQ(text("txt_Description"), "Cooks the food of the people");
}

TEST_F(CardInfo, TheBookAsksForTheMainCardOnlyWhenNoRequestIsPending) {
  Scrapbook& b = book();
  b.newCards.mainView.SetCard(fire);
  struct Case {
    int32_t state, request;
    bool shown;
  } const cases[] = {{SCRAPBOOK_CARD_SHOWN, 0, true},      {SCRAPBOOK_ELEMENT_SPENT, 0, true},
                     {SCRAPBOOK_CARD_EXAMINED, 0, true},   {SCRAPBOOK_CARD_SHOWN, SCRAPBOOK_DISMISS, false},
                     {SCRAPBOOK_BOOK_OPEN, 0, false},      {SCRAPBOOK_ELEMENT_SHOWN, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    // Reset by hand because no frame runs here to consume the request; a true from one case would
    // spoil the next.
    panel().wantsShow = false;
    b.state = c.state;
    b.requestedState = c.request;
    const movie::Value args[] = {movie::Value("Info")};
    hud.OnFlashCallback(movie(), "OBJ_Scrapbook", args, 1);
    EXPECT_EQ(panel().wantsShow, c.shown);
    if (c.shown) {
      EXPECT_EQ(panel().card, fire);
    }
  }
  // The last case leaves the book in SCRAPBOOK_ELEMENT_SHOWN, so both hand-set fields go back to
  // closed and idle before teardown.
  b.state = SCRAPBOOK_CLOSED;
  b.requestedState = 0;
}

}  // namespace
