// The script lines with which a fresh home world's player takes the first card, puts it in the card
// book it opens and shuts the book, as the versus tests start both games. Each step waits for the
// book's state, not for a time: a loaded machine runs the book's animations in fewer, longer
// frames, and a press the book is not ready for is lost, not kept.
#pragma once
#include <string>

namespace e2e {

// The card is taken once it takes a click (however slow the start-up). The right page's corner then
// hurries the book's preface and, once the preface has typed itself in, turns to the card's page; a
// turn asked for before then is lost, so the corner is pressed again every few seconds until the
// preface has left the page (each repeat is passed over once it has). The card is placed on its page
// and the book stays open until the population bar's close shuts it, which it does only once the
// placing is done: the close is pressed until the book has gone.
inline std::string firstCardIntoTheBook() {
  const std::string corner = " hud root.mov_Scrapbook.gfx_PageR.mov_LittleCorner\n";
  const std::string turned = "unless hidden root.mov_Scrapbook.mov_Content_L.mov_Blurb";
  const std::string close = " hud root.mov_Population.btn_Close\n";
  const std::string shut = "unless hidden root.mov_Scrapbook";
  std::string lines =
      "hud root.mov_CardExaminer.obj_CardGet\n"
      "try after 1 hud root.mov_CardExaminer.btn_Cancel\n"
      "after 2" + corner + turned + " after 2" + corner;
  for (int i = 0; i < 5; ++i) lines += turned + " after 3" + corner;
  lines += shut + " after 6" + close;
  for (int i = 0; i < 10; ++i) lines += shut + " after 3" + close;
  return lines;
}

}  // namespace e2e
