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
//                                       from the bone's joint, W wide, H high, D deep
//   block NAME PICTURE W H D BAND       a rigid box standing on the origin, for models that do not move
// BAND is skin, cloth or trim. Every body and piece gets the skin "<NAME>_skin" on the skeleton,
// every model the material "<NAME>_mat" with its picture on stage 0. Model units: x is the side, y
// up, z forward, as the skeleton's.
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

struct BodyModel {
  enum class Kind { Body, Piece, Block } kind = Kind::Block;
  std::string name;
  std::string picture;
  float girth = 1;
  std::string bone;           // pieces
  float at[3] = {};           // pieces: base centre from the joint
  float size[3] = {};         // pieces and blocks: width, height, depth
  Band band = Band::Cloth;    // pieces and blocks
};

struct BodySet {
  std::vector<BodyPicture> pictures;
  std::vector<BodyModel> models;
};

// False with "line N: ..." in error, the set unchanged; bones are checked against the skeleton's.
bool ParseBodies(const std::string& text, const FollowerSet& skeleton, BodySet& set, std::string& error);

// One box of a model: its bone (-1 rigid), its corners and its colour band.
struct BodyBox {
  int bone;
  float low[3], high[3];
  Band band;
};
// The boxes a model is made of, in model units.
std::vector<BodyBox> BodyBoxes(const BodyModel& model, const FollowerSet& skeleton);

// Adds the pictures, materials, models and skins to the group being written (the engine's runtime
// and the follower group must be current; `skeleton` is the group's skeleton resource).
bool AddBodies(const BodySet& set, const FollowerSet& bones, CQxAnimSkel* skeleton, CQxResGroup* group,
               std::string& error);

}  // namespace databuild
