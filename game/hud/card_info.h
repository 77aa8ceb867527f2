// The card info panel ("OBJ_CardInfo"): the long description of one card, its picture, name and
// the two detailed descriptions of its row. The card book asks for it when the player presses the
// info button on a shown or examined card; the HUD manager opens it on its next frame beside the
// focus panel. It opens and closes with a one-second animation each, and a request made during
// one waits until it has ended.
//
// States: 0 closed, 1 open. Requests: 1 close ("Cancel"), 2 open (from the HUD manager).
//
// Application thread only.
#pragma once
#include <cstdint>

#include "hud/hud_panel.h"
#include "hud/hud_text.h"
#include "flash/movie.h"

struct RewardRow;

constexpr float CARD_INFO_STEP_SECONDS = 1.0f;

enum CardInfoRequest : int32_t {
  CARD_INFO_CLOSE = 1,
  CARD_INFO_OPEN = 2,
};

class CardInfoPanel : public HudPanel {
 public:
  CardInfoPanel() : HudPanel("CardInfoPanel") {}

  // A call of the movie for "OBJ_CardInfo": "Register" with the panel's clip, "Cancel".
  void OnCommand(movie::Movie* view, const char* name, const movie::Value* args, uint32_t argCount);
  void Register(const movie::Value& panelClip);
  // Asks for the card to be shown; a second call before the panel opens shows the later card.
  void Show(uint32_t hash) {
    card = hash;
    wantsShow = true;
  }
  bool WantsFocus() const { return wantsShow; }
  // Escape puts the panel away as its "Cancel" does, and a show still asked for is dropped with
  // it; false when nothing was open or coming.
  bool CloseByKey();
  // Shows the card's picture and texts; hasCard tells whether the table holds it.
  void SetCard(uint32_t card);
  void Update(float dt);

  bool hasCard = false;
  bool wantsShow = false;
  movie::Value imageClip;
  HudTextField title, data, description;
  uint32_t card = 0;
  const RewardRow* row = nullptr;

 private:
  bool loggedUnregistered_ = false;
};
