// The followers' bodies and the things they carry, made of boxes on the follower skeleton and written
// into the follower group beside the skeleton they are skinned on. One entry a line ('#' starts a
// comment):
//   picture NAME SKIN CLOTH TRIM        a 64 x 64 texture of three colour bands (RRGGBB each), with a
//                                       light weave so the bands read as cloth and skin
//   body NAME PICTURE GIRTH             a box on every bone below the mover, from the bone to the next
//                                       one down the limb (a limb's last box runs on as far again, a
//                                       leg's to the ground); GIRTH widens every box
//   piece NAME PICTURE BONE X Y Z W H D BAND
//                                       one box on a bone: its base centre at (X, Y, Z) model units
//                                       from the bone's joint, W wide, H high, D deep; lines of
//                                       piece with one NAME make one skinned model, each box
//                                       following its own bone
//   block NAME PICTURE W H D BAND       a rigid box standing on the origin, for models that do not move
//   box NAME PICTURE X Y Z W H D BAND   one box of a rigid model built of several: its base centre at
//                                       (X, Y, Z), W wide, H high, D deep
//   roof NAME PICTURE X Y Z W H D BAND  a gable roof of a rigid model: a W x D base at (X, Y, Z), its
//                                       ridge H above, running along the width
// Lines of box and roof with one NAME (and one PICTURE) make one model, in the order given.
// BAND is skin, cloth or trim. Every body and piece gets the skin "<NAME>_skin" on the skeleton,
// every model the material "<NAME>_mat" with its picture on stage 0. Model units: bodies and pieces
// are in the skeleton's frame (x the side, y up, z forward; the animations' root turn stands them
// up); rigid models are in the world's, as the game draws them: x the side, y forward, z up, so W
// runs along x, D along y and H up z.
#pragma once
#include <string>
#include <vector>

#include "followers.h"

class CQxResGroup;
class CQxAnimSkel;

namespace databuild {

enum class Band { Skin, Cloth, Trim };

struct BodyPicture {
  std::string name;
  unsigned colours[3] = {};  // skin, cloth, trim as 0xRRGGBB
};

// One box or roof of a rigid model, in the world's frame.
struct RigidShape {
  bool roof = false;
  float at[3] = {};    // base centre
  float size[3] = {};  // width (x), height (z), depth (y)
  Band band = Band::Cloth;
};

// One box of a skinned piece, in the skeleton's frame.
struct PieceShape {
  std::string bone;
  float at[3] = {};    // base centre from the joint
  float size[3] = {};  // width, height, depth
  Band band = Band::Cloth;
};

struct BodyModel {
  enum class Kind { Body, Piece, Block } kind = Kind::Block;
  std::string name;
  std::string picture;
  float girth = 1;
  std::vector<PieceShape> pieces;  // pieces
  std::vector<RigidShape> shapes;  // blocks
  bool composite = false;          // made of box and roof lines: later lines add to it
};

struct BodySet {
  std::vector<BodyPicture> pictures;
  std::vector<BodyModel> models;
};

// Adds the entries of the text to the set (names must not repeat those already there). False with
// "line N: ..." in error, the set unchanged; bones are checked against the skeleton's.
bool ParseBodies(const std::string& text, const FollowerSet& skeleton, BodySet& set, std::string& error);

// One box of a model: its bone (-1 rigid), its corners and its colour band. A roof fills its box
// as a gable: the full width and depth at low z, the ridge along x at high z.
struct BodyBox {
  int bone;
  float low[3], high[3];
  Band band;
  bool roof = false;
};
// The boxes a model is made of, in model units.
std::vector<BodyBox> BodyBoxes(const BodyModel& model, const FollowerSet& skeleton);

// Adds the pictures, materials, models and skins to the group being written (the engine's runtime
// and the follower group must be current; `skeleton` is the group's skeleton resource).
bool AddBodies(const BodySet& set, const FollowerSet& bones, CQxAnimSkel* skeleton, CQxResGroup* group,
               std::string& error);

}  // namespace databuild
