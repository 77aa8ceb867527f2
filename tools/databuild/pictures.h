// The pictures the game loads by path (splash pages, loading-screen logos, the cursor sheet, the
// boot's terrain, ocean and mask textures, the cloud textures), drawn from one line each of a text
// list ('#' starts a comment):
//   PATH WIDTH HEIGHT KIND COLOUR COLOUR [TEXT]
// PATH ends in ".png" or ".tga"; colours are RRGGBB or RRGGBBAA; KIND is one of:
//   gradient  top to bottom from the first colour to the second
//   ramp      left to right from the first colour to the second
//   noise     soft noise between the two colours (terrain and detail textures)
//   mask      the first colour inside a disc fading to the second at the rim
//   cloud     a soft noisy cloud: the first colour, its alpha fading to the second's at the rim
//   grid      the second colour's lines over the first, eight cells each way
//   cursors   a 4 x 4 sheet of arrows in the first colour outlined in the second
//   title     a gradient with TEXT (the rest of the line) written across its middle
//   band      the first colour woven with the second over upright band TEXT (1, 2 or 3) of three,
//             clear elsewhere: a layer of the followers' body pictures
//   plotatlas the plot overlay's atlas in the second colour over the first, where the overlay reads
//             it: frame corners and centres, rating strips and rank icons
//   card      a card's picture: a sky of the first colour over ground of the second, and TEXT's
//             motif on it (house, tree, temple, orb, figure, statue, mountain, pole, wave,
//             cone, banner, dome, winged, idol, obelisk, bolt, reeds, crack, crater or burst), in the colour that may follow the motif's name (RRGGBB) or in its own
//   powericons the god-power bar's icon sheet: TEXT lists one motif a power (MOTIF or
//             MOTIF:RRGGBB), in the order of the powers' image cells; power k's icon is drawn in
//             cell 2k of an 8 x 8 grid and its chosen look, on a bright disc, in cell 2k + 1
//   storysheet the story map's 8 x 8 sheet of step markers, boxes and reward icons, the markers in
//             the second colour over the first
//   rewardicons the challenge dialog's reward icons, 1024 x 1024: TEXT lists four motifs (MOTIF or
//             MOTIF:RRGGBB) for belief, gems, followers and a card, each drawn in its own colours
//             and again greyed, in the cells the dialog reads
// Every picture is the same bytes on every run.
#pragma once
#include <string>

namespace databuild {

// Checks every line without drawing; false with "line N: ..." in error.
bool CheckPictures(const std::string& list, std::string& error);
// faceFile: the font face titles are written with. False, with "line N: ..." or the file that
// failed in error.
bool MakePictures(const std::string& list, const std::string& faceFile, std::string& error);

}  // namespace databuild
