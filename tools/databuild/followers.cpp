/*
 * Reads a skeleton and its numbered animations from text, works out key frames by formula and
 * writes the lot as one resource group. ParseRig fills a FollowerSet, MakeFollowerSkeleton and
 * MakeFollowerAnim turn it into engine objects, and WriteFollowerGroup collects these, with the
 * bodies if given, and saves them. The order of the bones ties the steps together: a parent comes
 * before its children, bone 0 is the root that stands the figure up, bone 1 the mover that carries
 * its travel, and the same numbers index poses, key records and skins. Limb motion comes from pose
 * and travel from moverAt, so the two can change separately.
 */
#include "followers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "anim/anim.h"
#include "bodies.h"
#include "land_files.h"
#include "qxcrt/qxcrt.h"
#include "resources/resmanager.h"
#include "source_lines.h"

namespace databuild {

namespace {

constexpr int kKeyFrames = 9;  // 8 intervals: enough for a stride's swing, few enough to stay small
constexpr float kPi = 3.14159265f;
constexpr char kSkeletonName[] = "FollowerSkeleton";
constexpr char kNeckBone[] = "bjNeck2";

struct MotionName {
  const char* word;
  Motion motion;
};
// The words accepted in an anim line, matched exactly. A new motion needs an entry here and a case
// in pose, and one in moverAt if it travels.
constexpr MotionName kMotions[] = {
    {"still", Motion::Still},   {"fidget", Motion::Fidget}, {"gesture", Motion::Gesture}, {"worship", Motion::Worship},
    {"point", Motion::Point},   {"strike", Motion::Strike}, {"flinch", Motion::Flinch},   {"walk", Motion::Walk},
    {"step", Motion::Step},     {"fall", Motion::Fall},     {"die", Motion::Die},         {"getup", Motion::GetUp},
    {"sit", Motion::Sit},       {"seated", Motion::Seated},
};

bool motionOf(const std::string& word, Motion& motion) {
  for (const MotionName& m : kMotions)
    if (word == m.word) {
      motion = m.motion;
      return true;
    }
  return false;
}

// Returns -1 for an unknown name, which parseBone, Rig and ParseRig each use as their sign of a
// missing bone.
int boneIndex(const std::vector<FollowerBone>& bones, const std::string& name) {
  for (size_t i = 0; i < bones.size(); ++i)
    if (bones[i].name == name) return static_cast<int>(i);
  return -1;
}

bool parseBone(std::istringstream& in, FollowerSet& set, std::string& fault) {
  FollowerBone bone;
  std::string parent, extra;
  // Reading one more word must fail, otherwise the line holds something after the third number.
  if (!(in >> bone.name >> parent >> bone.x >> bone.y >> bone.z) || (in >> extra)) {
    fault = "a bone needs a name, a parent and three numbers";
    return false;
  }
  if (boneIndex(set.bones, bone.name) >= 0) {
    fault = "bone " + bone.name + " is named twice";
    return false;
  }
  if (set.bones.size() >= static_cast<size_t>(QX_ANIM_MAX_BONES)) {
    fault = "more than 256 bones";
    return false;
  }
  // The bone itself is not in the set yet, so naming itself as parent gives -1 and is refused like
  // any unknown parent. This order is what lets later code handle parents in one forward pass.
  bone.parent = parent == "-" ? -1 : boneIndex(set.bones, parent);
  if (parent != "-" && bone.parent < 0) {
    fault = "bone " + bone.name + ": its parent " + parent + " must come before it";
    return false;
  }
  // The two sides must agree: an empty set needs a bone without parent, and a set with bones needs
  // one with a parent. A second "-" therefore fails here, as does a first bone that skips it.
  if (set.bones.empty() != (bone.parent < 0)) {
    fault = "the first bone, and only it, is the root (parent \"-\")";
    return false;
  }
  if (set.bones.size() == 1 && bone.parent != 0) {
    fault = "the second bone is the mover and hangs from the root";
    return false;
  }
  set.bones.push_back(bone);
  return true;
}

// Fills the slot of the given number, so the lines may come in any order. named records which
// slots are taken, for the check on repeats here and the check for gaps in ParseRig.
bool parseAnim(std::istringstream& in, FollowerSet& set, std::vector<bool>& named, std::string& fault) {
  const int count = static_cast<int>(set.anims.size());
  int number = -1;
  std::string word, extra;
  FollowerAnim anim{};
  if (!(in >> number >> anim.name >> word >> anim.seconds)) {
    fault = "an animation needs a number, a name, a motion and its seconds";
    return false;
  }
  // Forward and rise are optional. A failed read leaves the stream in error, and without clear the
  // test for extra words would fail too and pass any leftover. For "anim 3 stroll walk 1.2 slow",
  // forward becomes 0 and "slow" is then reported.
  if (!(in >> anim.forward)) {
    anim.forward = 0;
    in.clear();
  } else if (!(in >> anim.rise)) {
    anim.rise = 0;
    in.clear();
  }
  if (in >> extra) {
    fault = "animation " + anim.name + ": unexpected " + extra;
    return false;
  }
  if (number < 0 || number >= count) {
    fault = "animation number " + std::to_string(number) + " is outside 0.." + std::to_string(count - 1);
    return false;
  }
  if (named[static_cast<size_t>(number)]) {
    fault = "animation number " + std::to_string(number) + " is named twice";
    return false;
  }
  if (!motionOf(word, anim.motion)) {
    fault = "animation " + anim.name + ": no motion " + word;
    return false;
  }
  // The negated range refuses a length that is not a number as well as one outside it. Forward may
  // be negative but must be finite.
  if (!(anim.seconds > 0.0f && anim.seconds <= 60.0f) || !std::isfinite(anim.forward) || anim.rise < -1 ||
      anim.rise > 1) {
    fault = "animation " + anim.name + ": seconds must be above 0 (at most 60), the rise -1, 0 or 1";
    return false;
  }
  for (const FollowerAnim& other : set.anims)
    if (!other.name.empty() && other.name == anim.name) {
      fault = "animation name " + anim.name + " is used twice";
      return false;
    }
  named[static_cast<size_t>(number)] = true;
  set.anims[static_cast<size_t>(number)] = anim;
  return true;
}

// ---- posing --------------------------------------------------------------------------------------

float smooth(float p) { return p * p * (3.0f - 2.0f * p); }

// Quaternions are w, x, y, z and take half the angle. A positive turn about x carries up (y)
// towards the front (z): a positive pitch leans the spine forward, while a hanging arm or leg
// swings forward with a negative one.
CQxQuat aboutX(float a) { return CQxQuat{std::cos(a * 0.5f), std::sin(a * 0.5f), 0, 0}; }
CQxQuat aboutY(float a) { return CQxQuat{std::cos(a * 0.5f), 0, std::sin(a * 0.5f), 0}; }
// The quaternion product a * b, which applies b first and then a. The order matters, as turns
// about different axes do not commute.
CQxQuat times(const CQxQuat& a, const CQxQuat& b) {
  return CQxQuat{a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                 a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// The rig is made y up and z forward; the world is z up with a follower's front along +y: the root
// turns the whole body a quarter about x (y up becomes z up), then half a turn about z (so the front
// faces +y, not -y).
const CQxQuat kUpright = times(CQxQuat{0, 0, 0, 1}, aboutX(1.5707963f));

// One bone's pose at p: its offset from the bind position and its turn (pitch about x, then yaw).
struct BonePose {
  // Added to the bone's bind offset from its parent, in model units.
  CQxVec3 offset{};
  float pitch = 0;
  float yaw = 0;
};

// The named bones a motion moves; a description without one of them leaves it out.
struct Rig {
  // Positions in the bone list, or -1 for a bone the skeleton does not have.
  int pelvis, spine, head, armL, forearmL, armR, forearmR, legL, shinL, legR, shinR;
  explicit Rig(const std::vector<FollowerBone>& b)
      : pelvis(boneIndex(b, "bjPelvis")), spine(boneIndex(b, "bjSpine")), head(boneIndex(b, "bjHead")),
        armL(boneIndex(b, "bjArmL")), forearmL(boneIndex(b, "bjForearmL")), armR(boneIndex(b, "bjArmR")),
        forearmR(boneIndex(b, "bjForearmR")), legL(boneIndex(b, "bjLegL")), shinL(boneIndex(b, "bjShinL")),
        legR(boneIndex(b, "bjLegR")), shinR(boneIndex(b, "bjShinR")) {}
};

// Sets just the fields the motion moves, so the caller must reset the poses before each key. p
// runs from 0 to 1 over one play; angles are in radians.
void pose(const FollowerAnim& a, const Rig& rig, float p, std::vector<BonePose>& out) {
  const auto at = [&](int bone) -> BonePose& {
    // A place to write for bones the skeleton lacks, so the cases below need no checks. It is
    // static so that the returned reference stays valid after the call.
    static BonePose unused;
    return bone >= 0 && bone < static_cast<int>(out.size()) ? out[static_cast<size_t>(bone)] : unused;
  };
  // 0 at the start, middle and end of the play, 1 at a quarter and -1 at three quarters.
  const float wave = std::sin(2.0f * kPi * p);  // a loop: the same at both ends
  const float arc = std::sin(kPi * p);          // out and back within one play
  switch (a.motion) {
    case Motion::Still:
      at(rig.spine).pitch = 0.04f * wave;
      at(rig.armL).pitch = at(rig.armR).pitch = 0.05f * wave;
      break;
    case Motion::Fidget:
      at(rig.head).yaw = 0.5f * arc;
      at(rig.spine).pitch = 0.1f * arc;
      break;
    case Motion::Gesture:
      at(rig.armL).pitch = at(rig.armR).pitch = -1.2f * arc;
      at(rig.forearmL).pitch = at(rig.forearmR).pitch = -0.6f * arc;
      break;
    case Motion::Worship:
      at(rig.armL).pitch = at(rig.armR).pitch = -2.6f * arc;
      at(rig.spine).pitch = 0.5f * arc;
      break;
    case Motion::Point:
      // The arm is fully raised after a third of the play and then holds. At p = 0.25 smooth(0.75)
      // is about 0.84, a pitch of roughly -1.18.
      at(rig.armR).pitch = -1.4f * smooth(std::fmin(1.0f, 3.0f * p));
      at(rig.head).pitch = 0.05f * wave;
      break;
    case Motion::Strike:
      at(rig.armR).pitch = -2.2f * arc;
      at(rig.forearmR).pitch = -0.8f * arc;
      at(rig.spine).pitch = 0.3f * arc;
      break;
    case Motion::Flinch:
      at(rig.spine).pitch = -0.35f * arc;
      at(rig.head).pitch = -0.3f * arc;
      at(rig.armL).pitch = at(rig.armR).pitch = -0.8f * arc;
      break;
    case Motion::Walk:
      // Each arm swings against the leg of its own side, and a knee bends while its leg is
      // forward. At p = 0.25 the left leg is back at 0.5, the right one forward at -0.5 with its
      // shin at 0.5, and the left arm forward at -0.4.
      at(rig.legL).pitch = 0.5f * wave;
      at(rig.legR).pitch = -0.5f * wave;
      at(rig.shinL).pitch = 0.5f * std::fmax(0.0f, -wave);
      at(rig.shinR).pitch = 0.5f * std::fmax(0.0f, wave);
      at(rig.armL).pitch = -0.4f * wave;
      at(rig.armR).pitch = 0.4f * wave;
      // The absolute value lifts the hips twice a cycle, once for each stride.
      at(rig.pelvis).offset.y = 3.0f * std::fabs(wave);
      break;
    case Motion::Step:
      at(rig.legL).pitch = -0.8f * arc;
      at(rig.shinL).pitch = 0.9f * arc;
      at(rig.legR).pitch = 0.3f * arc;
      break;
    case Motion::Fall:
      // Eases into the end pose and stays there, unlike the motions built on arc, which return to
      // the start.
      at(rig.pelvis).pitch = 0.6f * smooth(p);
      at(rig.armL).pitch = at(rig.armR).pitch = -2.0f * smooth(p);
      break;
    case Motion::Die:
      at(rig.pelvis).pitch = 1.45f * smooth(p);
      at(rig.pelvis).offset.y = -80.0f * smooth(p);
      break;
    case Motion::GetUp:
      // Die run backwards: at p = 0 it equals the last pose of Die, so the two join without a
      // jump, and at p = 1 the body is upright. Changing the numbers of one means changing the
      // other.
      at(rig.pelvis).pitch = 1.45f * (1.0f - smooth(p));
      at(rig.pelvis).offset.y = -80.0f * (1.0f - smooth(p));
      break;
    case Motion::Sit:
    case Motion::Seated: {
      // Sit ends with down at 1, the value Seated holds throughout, so one leads into the other.
      const float down = a.motion == Motion::Sit ? smooth(p) : 1.0f;
      at(rig.pelvis).offset.y = -50.0f * down;
      at(rig.legL).pitch = at(rig.legR).pitch = -1.4f * down;
      // The shin inherits the leg's turn, so the opposite angle brings it back to hanging straight
      // down.
      at(rig.shinL).pitch = at(rig.shinR).pitch = 1.4f * down;
      if (a.motion == Motion::Seated) at(rig.spine).pitch = 0.05f * wave;
      break;
    }
  }
}

// The mover's place at p: walks go forward evenly (a loop's speed stays constant across its wrap),
// steps ease in and out and climb their level.
CQxVec3 moverAt(const FollowerAnim& a, float p) {
  // The set keeps distances in map units, while key frames need model units.
  const float forward = a.forward * MODEL_UNITS_PER_MAP_UNIT;
  // Only Walk and Step use the travel values; for the other motions forward and rise have no
  // effect and the mover stays at the origin.
  if (a.motion == Motion::Walk) return CQxVec3{0, 0, forward * p};
  if (a.motion == Motion::Step)
    return CQxVec3{0, static_cast<float>(a.rise) * MODEL_UNITS_PER_LEVEL * smooth(p), forward * smooth(p)};
  return CQxVec3{0, 0, 0};
}

}  // namespace

bool ParseFollowers(const std::string& text, FollowerSet& set, std::string& error) {
  return ParseRig(text, FOLLOWER_ANIMATIONS, kSkeletonName, kNeckBone, set, error);
}

bool ParseRig(const std::string& text, int animations, const std::string& skeletonName, const std::string& neededBone,
              FollowerSet& set, std::string& error) {
  FollowerSet made;
  made.skeletonName = skeletonName;
  // One slot for each expected number, so that parseAnim can store by number whatever the order of
  // the lines.
  made.anims.resize(static_cast<size_t>(animations));
  std::vector<bool> named(static_cast<size_t>(animations), false);
  // Entries go into made, which replaces the caller's set after the last check; a fault at any
  // point leaves that set as it was.
  const bool ok = ForEachSourceLine(text, error, [&](int, const std::string& line, std::string& fault) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "bone") return parseBone(in, made, fault);
    if (word == "anim") return parseAnim(in, made, named, fault);
    fault = "unknown entry " + word;
    return false;
  });
  if (!ok) return false;
  if (made.bones.size() < 2) {
    error = "the skeleton needs a root and a mover";
    return false;
  }
  if (boneIndex(made.bones, neededBone) < 0) {
    error = "the skeleton has no " + neededBone;
    return false;
  }
  // Numbers out of range and repeats were refused line by line, so what remains to find is a gap.
  for (int n = 0; n < animations; ++n)
    if (!named[static_cast<size_t>(n)]) {
      error = "animation number " + std::to_string(n) + " is missing";
      return false;
    }
  set = std::move(made);
  return true;
}

// Returns a new skeleton that the caller must place or delete, or null when a bone could not be
// added.
CQxAnimSkel* MakeFollowerSkeleton(const FollowerSet& set) {
  auto* skeleton = new CQxAnimSkel();
  skeleton->SetName(set.skeletonName.c_str());
  for (const FollowerBone& b : set.bones) {
    auto* bone = new CQxAnimBone();
    bone->SetName(b.name.c_str());
    bone->position = CQxVec3{b.x, b.y, b.z};
    // A bone that was not taken is deleted here on its own; those added before are left to the
    // skeleton.
    if (!skeleton->AddBone(bone)) {
      delete bone;
      delete skeleton;
      return nullptr;
    }
    if (b.parent >= 0) {
      // The parent is already in the skeleton, at the same number as in the set, because bones are
      // added in list order with parents first.
      CQxAnimBone* parent = skeleton->Bone(b.parent);
      bone->parent = parent;
      bone->parentHash = parent->m_nameHash;
      parent->children.Append(bone);
    }
  }
  // Runs after the loop, when the bones have their positions and parent links.
  skeleton->ComputeMatrices();
  return skeleton;
}

CQxAnim* MakeFollowerAnim(const FollowerSet& set, int number, CQxAnimSkel* skeleton) {
  if (number < 0 || number >= static_cast<int>(set.anims.size()) || !skeleton) return nullptr;
  const FollowerAnim& a = set.anims[static_cast<size_t>(number)];
  const Rig rig(set.bones);
  auto* anim = new CQxAnim();
  anim->SetName(a.name.c_str());
  anim->skeleton = skeleton;
  anim->boneCount = static_cast<uint32_t>(set.bones.size());
  anim->duration = a.seconds;
  // One bit a bone, rounded up to whole 32-bit words: 32 bones need one word, 33 need two.
  const int32_t words = static_cast<int32_t>((anim->boneCount + 31) / 32);
  std::vector<uint32_t> mask(static_cast<size_t>(words), 0);
  // Each bone's bit is set, so a key holds a record for each bone, and record b below belongs to
  // bone b.
  for (uint32_t b = 0; b < anim->boneCount; ++b) mask[b / 32] |= 1u << (b % 32);
  if (!anim->mask.SetCapacity(words + 1)) {
    delete anim;
    return nullptr;
  }
  anim->mask.m_length = words;
  for (int32_t w = 0; w < words; ++w) anim->mask[w] = mask[static_cast<size_t>(w)];
  std::vector<BonePose> poses(set.bones.size());
  for (int k = 0; k < kKeyFrames; ++k) {
    // Nine keys give steps of an eighth: k = 4 is 0.5 and k = 8 exactly 1, so the last key falls
    // on the animation's full length.
    const float p = static_cast<float>(k) / static_cast<float>(kKeyFrames - 1);
    auto* key = new CQxAnimKeyFrame();
    // The key belongs to the animation once Append succeeds, so a failure in either call has to
    // delete it separately.
    if (!key->Init(a.seconds * p, mask.data(), static_cast<uint8_t>(words), false) || !anim->keyFrames.Append(key)) {
      delete key;
      delete anim;
      return nullptr;
    }
    // pose leaves untouched fields alone; without this reset they would be carried over from the
    // key before.
    for (BonePose& bp : poses) bp = BonePose{};
    pose(a, rig, p, poses);
    for (uint32_t b = 0; b < key->recordCount; ++b) {
      const FollowerBone& bone = set.bones[b];
      CQxVec3 position{bone.x + poses[b].offset.x, bone.y + poses[b].offset.y, bone.z + poses[b].offset.z};
      if (b == 1) position = moverAt(a, p);  // the root stays at the origin, the mover carries the body
      // Pitch first, then yaw, as times applies its right-hand side first.
      CQxQuat turn = times(aboutY(poses[b].yaw), aboutX(poses[b].pitch));
      if (b == 0) turn = kUpright;
      // Seven floats a record, position and then the turn with w first, so bone 2 starts at float
      // 14.
      float* r = key->records + b * 7;
      r[0] = position.x, r[1] = position.y, r[2] = position.z;
      r[3] = turn.w, r[4] = turn.x, r[5] = turn.y, r[6] = turn.z;
    }
  }
  return anim;
}

bool WriteFollowerGroup(const FollowerSet& set, const std::string& group, const BodySet* bodies) {
  CQxResManager* manager = QxResManager();
  if (!manager || set.anims.empty()) return false;
  // The group is read from its bare path whatever build style the game runs with.
  manager->SetBuildStyle(nullptr);
  auto* made = new CQxResGroup();
  made->SetName(group.c_str());
  std::snprintf(made->m_path, sizeof made->m_path, "%s", group.c_str());
  made->m_debugName = static_cast<char*>(qxcrt::malloc(QX_RES_PATH_SIZE));
  if (made->m_debugName) std::snprintf(made->m_debugName, QX_RES_PATH_SIZE, "%s", group.c_str());
  // The manager knows the group from here on, so success and failure alike end in DestroyGroup
  // below.
  manager->AddGroup(made);
  // The skeleton's list comes first, so that reading the group resolves every animation's skeleton.
  CQxAnimSkel* skeleton = MakeFollowerSkeleton(set);
  bool ok = skeleton && made->AddRes("CQxAnimSkel", skeleton);
  for (int n = 0; ok && n < static_cast<int>(set.anims.size()); ++n) {
    CQxAnim* anim = MakeFollowerAnim(set, n, skeleton);
    ok = anim && made->AddRes("CQxAnim", anim);
    // An animation the group did not take is deleted here; it may also be null, which delete
    // ignores.
    if (!ok) delete anim;
  }
  // Bodies come after the skeleton and the animations because their skins point at that same
  // skeleton object.
  if (ok && bodies) {
    std::string error;
    ok = AddBodies(*bodies, set, skeleton, made, error);
    if (!ok) std::fprintf(stderr, "databuild: %s\n", error.c_str());
  }
  const std::string path = group + ".group";
  // The chain stops at the first failure, so a group that is not complete does not reach the disk.
  ok = ok && MakeFolderOf(path) && manager->WriteGroup(made, path.c_str());
  manager->DestroyGroup(made);
  return ok;
}

}  // namespace databuild
