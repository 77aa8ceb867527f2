/*
 * Turns text lines that describe figures into textures, materials, models and skins inside a
 * resource group. ParseBodies checks each line and collects the result in a BodySet, BodyBoxes
 * works out the boxes of one model, and AddBodies meshes those boxes and hands the engine objects
 * to the group. A bone's number is its position in FollowerSet::bones from the parse checks
 * through to the skin sets, so each step needs the same skeleton, with the root at 0 and the mover
 * at 1. AddBodies goes from textures to materials, models and skins, because each of these points
 * at what came before it.
 */
#include "bodies.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "anim/anim.h"
#include "graphics/material.h"
#include "graphics/model.h"
#include "graphics/model_blocks.h"
#include "graphics/texture.h"
#include "resources/resmanager.h"
#include "source_lines.h"

namespace databuild {

namespace {

constexpr int kPictureSize = 64;
// Matches the three values of Band and the three colours of a BodyPicture: a Band's number picks
// both the colour and the third of the texture a box is mapped to. A new band has to change all of
// them together.
constexpr int kBands = 3;

// Matches the exact lower-case word and leaves band untouched when it returns false.
bool bandOf(const std::string& word, Band& band) {
  if (word == "skin") band = Band::Skin;
  else if (word == "cloth") band = Band::Cloth;
  else if (word == "trim") band = Band::Trim;
  else return false;
  return true;
}

bool colourOf(const std::string& word, unsigned& colour) {
  // The check comes before the conversion because std::stoul throws on text that is no number and
  // would accept a sign or a "0x" prefix. Six hex digits also keep the value within 24 bits.
  if (word.size() != 6 || word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  colour = static_cast<unsigned>(std::stoul(word, nullptr, 16));
  return true;
}

int boneIndex(const FollowerSet& set, const std::string& name) {
  // A plain search where the first match counts; -1 means the name is not there.
  for (size_t i = 0; i < set.bones.size(); ++i)
    if (set.bones[i].name == name) return static_cast<int>(i);
  return -1;
}

// Every joint in model units: the offsets of the bone and its parents added up.
std::vector<CQxVec3> jointsOf(const FollowerSet& set) {
  // One forward pass is enough because the parser lets a bone name as its parent only a bone
  // listed earlier, so the parent's sum is ready. Turns play no part: this is the bind pose, made
  // of offsets alone.
  std::vector<CQxVec3> joints(set.bones.size());
  for (size_t i = 0; i < set.bones.size(); ++i) {
    const FollowerBone& b = set.bones[i];
    const CQxVec3 base = b.parent >= 0 ? joints[static_cast<size_t>(b.parent)] : CQxVec3{};
    joints[i] = CQxVec3{base.x + b.x, base.y + b.y, base.z + b.z};
  }
  return joints;
}

// Width and depth are full sizes in model units before the body's own girth multiplies them;
// BodyBoxes puts half on either side of the limb.
struct Girth {
  const char* word;  // a part of the bone's name
  float width, depth;
  Band band;
};
// The body's look by bone: what a bone's name holds decides its box. The first match counts, so
// "Forearm" comes before "Arm".
constexpr Girth kGirths[] = {{"Head", 22, 22, Band::Skin},  {"Neck", 9, 9, Band::Skin},      {"Forearm", 8, 8, Band::Skin},
                             {"Arm", 10, 10, Band::Cloth},  {"Shin", 11, 12, Band::Trim},    {"Leg", 13, 14, Band::Trim},
                             {"Pelvis", 30, 18, Band::Cloth}, {"Spine", 34, 20, Band::Cloth}};
// The look of a bone whose name holds none of the words above.
constexpr Girth kOtherBone{"", 10, 10, Band::Cloth};

const Girth& girthOf(const std::string& bone) {
  // The search is case-sensitive and finds the word anywhere in the name, so "bjNeck2" takes the 9
  // by 9 Neck entry. The reference stays valid because the table and the fallback are constants of
  // the file.
  for (const Girth& g : kGirths)
    if (bone.find(g.word) != std::string::npos) return g;
  return kOtherBone;
}

// Reads one entry into made, or returns false with a reason in fault. Nothing is added to made
// before the checks of that line have passed.
bool parseLine(std::istringstream& in, const FollowerSet& skeleton, BodySet& made, std::string& fault) {
  std::string word;
  in >> word;
  std::string name, extra;
  if (word == "picture") {
    BodyPicture p;
    std::string c[3];
    // The second read has to fail: a word left over after the last colour makes the line faulty
    // instead of being dropped silently.
    if (!(in >> p.name >> c[0] >> c[1] >> c[2]) || (in >> extra)) {
      fault = "a picture needs a name and three colours";
      return false;
    }
    for (int i = 0; i < 3; ++i)
      if (!colourOf(c[i], p.colours[i])) {
        fault = "picture " + p.name + ": \"" + c[i] + "\" is not a colour RRGGBB";
        return false;
      }
    // made starts as a copy of the caller's set, so this also catches a name taken by an earlier
    // ParseBodies call.
    for (const BodyPicture& q : made.pictures)
      if (q.name == p.name) {
        fault = "picture " + p.name + " is named twice";
        return false;
      }
    made.pictures.push_back(p);
    return true;
  }
  BodyModel m;
  // A body line has no band word, so this default carries it through the band check shared by all
  // the model entries.
  std::string band = "cloth";
  RigidShape shape;
  PieceShape piece;
  if (word == "body") {
    m.kind = BodyModel::Kind::Body;
    // The comparison is negated so that a girth that is not a number would be refused along with
    // zero and negative ones.
    if (!(in >> m.name >> m.picture >> m.girth) || (in >> extra) || !(m.girth > 0)) {
      fault = "a body needs a name, a picture and a girth above 0";
      return false;
    }
  } else if (word == "piece") {
    m.kind = BodyModel::Kind::Piece;
    if (!(in >> m.name >> m.picture >> piece.bone >> piece.at[0] >> piece.at[1] >> piece.at[2] >> piece.size[0] >>
          piece.size[1] >> piece.size[2] >> band) ||
        (in >> extra)) {
      fault = "a piece needs a name, a picture, a bone, three numbers, a size and a band";
      return false;
    }
    // Below 2 covers three cases at once: -1 for an unknown name, 0 for the root and 1 for the
    // mover.
    if (boneIndex(skeleton, piece.bone) < 2) {
      fault = "piece " + m.name + ": the skeleton has no bone " + piece.bone + " below the mover";
      return false;
    }
  } else if (word == "block") {
    m.kind = BodyModel::Kind::Block;
    if (!(in >> m.name >> m.picture >> shape.size[0] >> shape.size[1] >> shape.size[2] >> band) || (in >> extra)) {
      fault = "a block needs a name, a picture, a size and a band";
      return false;
    }
  } else if (word == "box" || word == "roof") {
    m.kind = BodyModel::Kind::Block;
    // Marks a model that later box and roof lines of the same name may extend. A plain block
    // leaves it false and stands alone, with its base centre at the origin.
    m.composite = true;
    shape.roof = word == "roof";
    if (!(in >> m.name >> m.picture >> shape.at[0] >> shape.at[1] >> shape.at[2] >> shape.size[0] >> shape.size[1] >>
          shape.size[2] >> band) ||
        (in >> extra)) {
      fault = "a " + word + " needs a name, a picture, three numbers, a size and a band";
      return false;
    }
  } else {
    fault = "unknown entry " + word;
    return false;
  }
  Band parsedBand;
  if (!bandOf(band, parsedBand)) {
    fault = m.name + ": the band is skin, cloth or trim, not \"" + band + "\"";
    return false;
  }
  // A body has no size of its own; the pointer then aims at the unused piece, and the check below
  // leaves bodies out.
  const float* size = m.kind == BodyModel::Kind::Block ? shape.size : piece.size;
  if (m.kind != BodyModel::Kind::Body && !(size[0] > 0 && size[1] > 0 && size[2] > 0)) {
    fault = m.name + ": every size must be above 0";
    return false;
  }
  // Pictures must be listed before the models that use them. AddBodies later looks the texture up
  // by this name and relies on the check made here.
  bool pictured = false;
  for (const BodyPicture& p : made.pictures) pictured |= p.name == m.picture;
  if (!pictured) {
    fault = m.name + ": no picture " + m.picture + " is listed above";
    return false;
  }
  shape.band = piece.band = parsedBand;
  const bool piecewise = m.kind == BodyModel::Kind::Piece;
  // A repeated name is allowed when a piece meets a piece, or when a box or roof meets a box or
  // roof. A repeated body or block, or a mix such as a piece and a box, is a fault.
  for (BodyModel& q : made.models) {
    if (q.name != m.name) continue;
    const bool sameKind = piecewise ? q.kind == BodyModel::Kind::Piece : m.composite && q.composite;
    if (!sameKind) {
      fault = "model " + m.name + " is named twice";
      return false;
    }
    // A model gets a single material with a single texture, so its lines cannot differ in picture.
    if (q.picture != m.picture) {
      fault = m.name + ": every line of one model names its picture " + q.picture;
      return false;
    }
    // The model exists already: just the new shape joins it, and m is dropped.
    if (piecewise) q.pieces.push_back(piece);
    else q.shapes.push_back(shape);
    return true;
  }
  if (m.kind == BodyModel::Kind::Block) m.shapes.push_back(shape);
  if (piecewise) m.pieces.push_back(piece);
  made.models.push_back(m);
  return true;
}

// The picture's texels: three upright bands, each its colour with a light weave.
std::vector<uint8_t> pictureTexels(const BodyPicture& p) {
  std::vector<uint8_t> texels(static_cast<size_t>(kPictureSize * kPictureSize * 4));
  for (int y = 0; y < kPictureSize; ++y)
    for (int x = 0; x < kPictureSize; ++x) {
      // 64 does not divide by 3, so the bands differ slightly: columns 0 to 21 give band 0, 22 to
      // 42 band 1 and 43 to 63 band 2. The min keeps the index inside the colours.
      const int band = std::min(kBands - 1, x * kBands / kPictureSize);
      const unsigned c = p.colours[band];
      // Darkens one texel in four along the diagonals, and each row a little more than the one
      // before, down to about 0.88 in the last. Neither factor exceeds 1, so a channel cannot pass
      // 255 in the casts below.
      const float weave = ((x + y) % 4 == 0 ? 0.92f : 1.0f) * (1.0f - 0.12f * static_cast<float>(y) / kPictureSize);
      uint8_t* t = &texels[static_cast<size_t>((y * kPictureSize + x) * 4)];
      t[0] = static_cast<uint8_t>(static_cast<float>((c >> 16) & 0xFF) * weave);
      t[1] = static_cast<uint8_t>(static_cast<float>((c >> 8) & 0xFF) * weave);
      t[2] = static_cast<uint8_t>(static_cast<float>(c & 0xFF) * weave);
      t[3] = 255;
    }
  return texels;
}

// Vertex v owns three floats in positions, three in normals and two in uvs, so the arrays must
// grow together. Faces share no vertices, since each needs its own normal at a corner.
struct Mesh {
  std::vector<float> positions, normals, uvs;
  std::vector<uint16_t> triangles;
  std::vector<std::vector<uint16_t>> byBone;  // the vertices of each bone
};

// Six faces of four corners, each wound counter-clockwise seen from outside.
void addBox(Mesh& mesh, const BodyBox& box) {
  // n is the outward normal, u and v span the face. The fixed triangle order below faces outward
  // just because u x v = n: for the first face (0,0,-1) x (0,1,0) gives (1,0,0).
  struct Face {
    int n[3], u[3], v[3];  // u x v = n
  };
  static const Face kFaces[6] = {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                                 {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                                 {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}};
  const float centre[3] = {(box.low[0] + box.high[0]) / 2, (box.low[1] + box.high[1]) / 2, (box.low[2] + box.high[2]) / 2};
  const float half[3] = {(box.high[0] - box.low[0]) / 2, (box.high[1] - box.low[1]) / 2, (box.high[2] - box.low[2]) / 2};
  // The box is mapped to the middle 70 percent of its band, which keeps it off the neighbouring
  // colours. Cloth, number 1, runs from 1.15 / 3 = 0.383 to 1.85 / 3 = 0.617, within its third of
  // 0.333 to 0.667.
  const float u0 = (static_cast<float>(static_cast<int>(box.band)) + 0.15f) / kBands;
  const float u1 = (static_cast<float>(static_cast<int>(box.band)) + 0.85f) / kBands;
  for (const Face& f : kFaces) {
    // Taken before the four corners are added, so it is the index of the first of them.
    const uint16_t base = static_cast<uint16_t>(mesh.positions.size() / 3);
    for (const float su : {-1.0f, 1.0f})
      for (const float sv : {-1.0f, 1.0f}) {
        for (int c = 0; c < 3; ++c) {
          // On each axis exactly one of n, u and v is not zero, so the factor is 1 or -1 and the
          // corner lands on a box limit. With x from 0 to 10, centre and half are both 5, giving
          // 10 or 0.
          mesh.positions.push_back(centre[c] + half[c] * static_cast<float>(f.n[c] + su * f.u[c] + sv * f.v[c]));
          mesh.normals.push_back(static_cast<float>(f.n[c]));
        }
        mesh.uvs.push_back(su < 0 ? u0 : u1);
        mesh.uvs.push_back(sv < 0 ? 1.0f : 0.0f);
      }
    // Corners 0 (-u -v), 1 (-u +v), 2 (+u -v), 3 (+u +v).
    for (const int k : {0, 2, 1, 1, 2, 3}) mesh.triangles.push_back(static_cast<uint16_t>(base + k));
    // Rigid boxes carry bone -1 and need no list. For the others the table grows as far as the
    // highest bone met, and bones without a box keep an empty list.
    if (box.bone >= 0) {
      if (mesh.byBone.size() <= static_cast<size_t>(box.bone)) mesh.byBone.resize(static_cast<size_t>(box.bone) + 1);
      for (uint16_t k = 0; k < 4; ++k) mesh.byBone[static_cast<size_t>(box.bone)].push_back(static_cast<uint16_t>(base + k));
    }
  }
}

// A flat face of three or four corners, fanned from the first, each triangle turned to face along
// the normal (counter-clockwise seen from outside).
void addFace(Mesh& mesh, const std::vector<CQxVec3>& corners, CQxVec3 normal, Band band) {
  // The normal may come in any length other than zero. addRoof passes slopes built from rise and
  // run, both positive for the sizes the parser accepts.
  const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
  normal = CQxVec3{normal.x / length, normal.y / length, normal.z / length};
  const float u0 = (static_cast<float>(static_cast<int>(band)) + 0.15f) / kBands;
  const float u1 = (static_cast<float>(static_cast<int>(band)) + 0.85f) / kBands;
  const uint16_t base = static_cast<uint16_t>(mesh.positions.size() / 3);
  for (size_t i = 0; i < corners.size(); ++i) {
    const CQxVec3& c = corners[i];
    for (const float v : {c.x, c.y, c.z}) mesh.positions.push_back(v);
    for (const float v : {normal.x, normal.y, normal.z}) mesh.normals.push_back(v);
    // A quad's corners 0 to 3 get (u0,1), (u1,1), (u1,0) and (u0,0); a triangle uses the first
    // three of these.
    mesh.uvs.push_back(i == 1 || i == 2 ? u1 : u0);
    mesh.uvs.push_back(i >= 2 ? 0.0f : 1.0f);
  }
  // Four corners give the triangles 0-1-2 and 0-2-3, three corners give one. The corners must form
  // a convex outline in order.
  for (size_t i = 1; i + 1 < corners.size(); ++i) {
    const CQxVec3 &a = corners[0], &b = corners[i], &c = corners[i + 1];
    const CQxVec3 e{b.x - a.x, b.y - a.y, b.z - a.z}, f{c.x - a.x, c.y - a.y, c.z - a.z};
    // The cross product of the two edges, dotted with the normal. A negative value means the
    // triangle winds the wrong way, and its last two corners are swapped, so callers need not care
    // which way round they list corners.
    const float facing = (e.y * f.z - e.z * f.y) * normal.x + (e.z * f.x - e.x * f.z) * normal.y +
                         (e.x * f.y - e.y * f.x) * normal.z;
    const uint16_t first = base, second = static_cast<uint16_t>(base + i), third = static_cast<uint16_t>(base + i + 1);
    mesh.triangles.push_back(first);
    mesh.triangles.push_back(facing >= 0 ? second : third);
    mesh.triangles.push_back(facing >= 0 ? third : second);
  }
}

// A gable roof filling the box: two slopes meeting at a ridge along x, closed by two gable ends.
void addRoof(Mesh& mesh, const BodyBox& box) {
  const float x0 = box.low[0], x1 = box.high[0], y0 = box.low[1], y1 = box.high[1];
  const float z0 = box.low[2], z1 = box.high[2], ym = (y0 + y1) / 2;
  // The slope climbs by rise over run, so (0, -rise, run) is at right angles to it. With a rise of
  // 4 and a run of 5, (0,-4,5) dotted with the climb (0,5,4) is -20 + 20 = 0.
  const float rise = z1 - z0, run = ym - y0;
  // Two quads and two triangles make 14 vertices and 6 triangles; the base gets no face. No bone
  // is noted either, since BodyBoxes marks roofs on rigid models alone.
  addFace(mesh, {{x0, y0, z0}, {x1, y0, z0}, {x1, ym, z1}, {x0, ym, z1}}, {0, -rise, run}, box.band);
  addFace(mesh, {{x1, y1, z0}, {x0, y1, z0}, {x0, ym, z1}, {x1, ym, z1}}, {0, rise, run}, box.band);
  addFace(mesh, {{x0, y1, z0}, {x0, y0, z0}, {x0, ym, z1}}, {-1, 0, 0}, box.band);
  addFace(mesh, {{x1, y0, z0}, {x1, y1, z0}, {x1, ym, z1}}, {1, 0, 0}, box.band);
}

// Builds the model from the finished mesh and returns it unowned: AddBodies gives it to the group
// or deletes it.
CQxModel* makeModel(const BodyModel& m, const Mesh& mesh, CQxMaterial* material) {
  const uint32_t n = static_cast<uint32_t>(mesh.positions.size() / 3);
  // The limits start inside out so that the first vertex replaces them on each axis.
  float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
  for (uint32_t v = 0; v < n; ++v)
    for (int c = 0; c < 3; ++c) {
      low[c] = std::min(low[c], mesh.positions[v * 3 + c]);
      high[c] = std::max(high[c], mesh.positions[v * 3 + c]);
    }
  auto* model = new CQxModel();
  QxModelSetCurrent(nullptr);
  model->SetName(m.name.c_str());
  model->vertexCount = model->uniqueVertexCount = n;
  model->sphereCentre = CQxVec3{(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2};
  // Half the diagonal is the radius that just encloses the box. Sides of 3, 4 and 12 have a
  // diagonal of 13, so a rigid model gets 6.5 and a skinned one 9.75.
  const float dx = high[0] - low[0], dy = high[1] - low[1], dz = high[2] - low[2];
  // Animated limbs swing out of the bind pose's box: the sphere is kept generous.
  model->sphereRadius = std::sqrt(dx * dx + dy * dy + dz * dz) * (m.kind == BodyModel::Kind::Block ? 0.5f : 0.75f);
  model->sphereRadiusSq = model->sphereRadius * model->sphereRadius;
  auto* verts = new CQxModelBlockVerts();
  verts->SetName("CQxModelBlockVerts");
  model->AddBlock(verts);
  // The count passed to this block and the next two is in vertices, not floats, and the three
  // arrays share one vertex order.
  verts->SetData(mesh.positions.data(), n);
  auto* norms = new CQxModelBlockNorms();
  norms->SetName("CQxModelBlockNorms");
  model->AddBlock(norms);
  norms->SetData(mesh.normals.data(), n);
  auto* uvs = new CQxModelBlockGLUVs();
  uvs->SetName("CQxModelBlockGLUVs");
  model->AddBlock(uvs);
  uvs->SetData(mesh.uvs.data(), n);
  auto* tris = new CQxModelBlockGLTriList();
  tris->SetName("CQxModelBlockGLTriList");
  tris->SetIndices(mesh.triangles.data(), static_cast<uint32_t>(mesh.triangles.size()), 0);
  model->AddBlock(tris);
  model->materials.Append(material);
  return model;
}

// Ties the model's vertices to the bones noted in byBone. The skin points at the model and the
// skeleton without owning them here; null means a set could not be allocated, with the partly
// built skin already deleted.
CQxAnimSkin* makeSkin(const BodyModel& m, const Mesh& mesh, CQxModel* model, CQxAnimSkel* skeleton) {
  auto* skin = new CQxAnimSkin();
  skin->SetName((m.name + "_skin").c_str());
  skin->model = model;
  skin->bindSkeleton = skeleton;
  // One set a bone: each box follows its bone alone.
  for (size_t bone = 0; bone < mesh.byBone.size(); ++bone) {
    const std::vector<uint16_t>& vertices = mesh.byBone[bone];
    // Bones without a box add no set, so a set's place in the skin is not its bone number;
    // boneIndices carries that.
    if (vertices.empty()) continue;
    auto* set = new CQxAnimSkinSet();
    if (!set->Allocate(static_cast<uint32_t>(vertices.size()), 1, false)) {
      delete set;
      delete skin;
      return nullptr;
    }
    set->boneIndices[0] = static_cast<uint8_t>(bone);
    for (size_t i = 0; i < vertices.size(); ++i) {
      // vertexEntries and weights run in step, one entry a vertex. A full weight of 1 moves the
      // vertex with its bone rigidly, without blending at the joints.
      set->vertexEntries[i] = vertices[i];
      set->weights[i] = 1.0f;
    }
    skin->sets.Append(set);
  }
  return skin;
}

}  // namespace

bool ParseBodies(const std::string& text, const FollowerSet& skeleton, BodySet& set, std::string& error) {
  // Working on a copy lets new lines use pictures and extend models from earlier calls, while a
  // fault halfway leaves the caller's set as it was.
  BodySet made = set;
  const bool ok = ForEachSourceLine(text, error, [&](int, const std::string& line, std::string& fault) {
    std::istringstream in(line);
    return parseLine(in, skeleton, made, fault);
  });
  if (!ok) return false;
  // Counts models from earlier calls too, so a later text may hold pictures alone.
  if (made.models.empty()) {
    error = "no model is listed";
    return false;
  }
  set = std::move(made);
  return true;
}

std::vector<BodyBox> BodyBoxes(const BodyModel& m, const FollowerSet& skeleton) {
  std::vector<BodyBox> boxes;
  const std::vector<CQxVec3> joints = jointsOf(skeleton);
  // The size is kept as width, height, depth, so height, index 1, goes to z and depth, index 2, to
  // y. A block of 20, 30, 10 spans x -10 to 10, y -5 to 5 and z 0 to 30.
  if (m.kind == BodyModel::Kind::Block) {
    // World frame: the width along x, the depth along y, the height up z.
    for (const RigidShape& s : m.shapes)
      boxes.push_back({-1,
                       {s.at[0] - s.size[0] / 2, s.at[1] - s.size[2] / 2, s.at[2]},
                       {s.at[0] + s.size[0] / 2, s.at[1] + s.size[2] / 2, s.at[2] + s.size[1]},
                       s.band,
                       s.roof});
    return boxes;
  }
  if (m.kind == BodyModel::Kind::Piece) {
    for (const PieceShape& p : m.pieces) {
      const int bone = boneIndex(skeleton, p.bone);
      if (bone < 0) continue;
      const CQxVec3 j = joints[static_cast<size_t>(bone)];
      // The base centre, from which the box grows up along y and half its width and depth to each
      // side. At a joint height of 50 with an offset of 5 and a height of 20, it spans y 55 to 75.
      const float base[3] = {j.x + p.at[0], j.y + p.at[1], j.z + p.at[2]};
      boxes.push_back({bone,
                       {base[0] - p.size[0] / 2, base[1], base[2] - p.size[2] / 2},
                       {base[0] + p.size[0] / 2, base[1] + p.size[1], base[2] + p.size[2] / 2},
                       p.band});
    }
    return boxes;
  }
  // A body: from each bone below the mover to the child that carries its limb on (the one most in
  // line with it), or on as far again past a limb's end; legs reach the ground.
  for (size_t b = 2; b < skeleton.bones.size(); ++b) {
    const CQxVec3 j = joints[b];
    // The index is valid without a check because the parser gives no parent to the first bone
    // alone, and this loop starts at 2.
    const CQxVec3 parent = joints[static_cast<size_t>(skeleton.bones[b].parent)];
    CQxVec3 end = j;
    float best = 1e30f;
    for (size_t c = 0; c < skeleton.bones.size(); ++c) {
      if (skeleton.bones[c].parent != static_cast<int>(b)) continue;
      // How far the child sits off the vertical. Of a neck at (0,20,0) and an arm at (15,18,0),
      // the neck wins with 0 against 15; on a tie the first listed child stays.
      const float aside = std::fabs(skeleton.bones[c].x) + std::fabs(skeleton.bones[c].z);
      if (aside < best) {
        best = aside;
        end = joints[c];
      }
    }
    // best still at its start value means no child was found, so the last stretch is repeated.
    // From a parent at y 70 to a joint at 40 it reaches 10, which is going down and under 15, so
    // it is set to 0, the ground.
    if (best == 1e30f) {
      end = CQxVec3{j.x + (j.x - parent.x), j.y + (j.y - parent.y), j.z + (j.z - parent.z)};
      if (end.y < j.y && end.y < 15) end.y = 0;
    }
    const Girth& g = girthOf(skeleton.bones[b].name);
    // Half sizes, since the box reaches this far to each side of the centre: a Head of 22 at girth
    // 1.2 gives w = 13.2.
    const float w = g.width * m.girth / 2, d = g.depth * m.girth / 2;
    const float cx = (j.x + end.x) / 2, cz = (j.z + end.z) / 2;
    // The length is measured in height alone, so a bone running sideways gets no box either.
    if (std::fabs(end.y - j.y) < 1) continue;  // a bone with no length has no box
    // Legs and arms run downward, so min and max sort the two ends. addBox needs low below high,
    // or its faces would turn inside out.
    boxes.push_back({static_cast<int>(b),
                     {cx - w, std::min(j.y, end.y), cz - d},
                     {cx + w, std::max(j.y, end.y), cz + d},
                     g.band});
  }
  return boxes;
}

// On failure it returns at once and leaves in the group what was already added; the caller
// disposes of the group as a whole.
bool AddBodies(const BodySet& set, const FollowerSet& bones, CQxAnimSkel* skeleton, CQxResGroup* group,
               std::string& error) {
  std::vector<std::pair<std::string, CQxTexture*>> textures;
  for (const BodyPicture& p : set.pictures) {
    auto* texture = new CQxTexture();
    texture->SetName(p.name.c_str());
    const std::vector<uint8_t> texels = pictureTexels(p);
    // ABGR_8888 holds the bytes R, G, B, A, as pictureTexels writes them.
    texture->CopyFromBuffer(kPictureSize, kPictureSize, CQxBitmap::ABGR_8888, kPictureSize * 4, nullptr, texels.data());
    if (!group->AddRes("CQxTexture", texture)) {
      delete texture;
      error = "cannot add the picture " + p.name;
      return false;
    }
    // Kept by name so that the materials below can find the texture their model asks for.
    textures.emplace_back(p.name, texture);
  }
  std::vector<CQxMaterial*> materials;
  for (const BodyModel& m : set.models) {
    auto* material = new CQxMaterial();
    material->SetName((m.name + "_mat").c_str());
    material->flags = 0;
    for (uint8_t* c : {material->colAmbient, material->colDiffuse}) std::memset(c, 255, 4);
    // The group stores the picture by its name; reading resolves it again.
    for (const auto& [name, texture] : textures)
      if (name == m.picture) material->textures[0] = texture;
    materials.push_back(material);
  }
  // Materials are made one a model and in the same order, so materials[i] belongs to set.models[i]
  // further down.
  for (CQxMaterial* material : materials)
    if (!group->AddRes("CQxMaterial", material)) {
      error = "cannot add a material";
      return false;
    }
  // Holds pointers into set.models, which stay good because the set is constant and does not grow
  // during the call.
  std::vector<std::pair<const BodyModel*, CQxModel*>> skinned;
  // The meshes outlive the model loop because makeSkin still needs their vertex lists by bone.
  std::vector<Mesh> meshes(set.models.size());
  for (size_t i = 0; i < set.models.size(); ++i) {
    const BodyModel& m = set.models[i];
    for (const BodyBox& box : BodyBoxes(m, bones)) box.roof ? addRoof(meshes[i], box) : addBox(meshes[i], box);
    CQxModel* model = makeModel(m, meshes[i], materials[i]);
    if (!group->AddRes("CQxModel", model)) {
      delete model;
      error = "cannot add the model " + m.name;
      return false;
    }
    if (m.kind != BodyModel::Kind::Block) skinned.emplace_back(&m, model);
  }
  for (size_t k = 0; k < skinned.size(); ++k) {
    // The pointer's distance from the first model gives back its index, and with it the right
    // mesh. Rigid models are not in skinned, so k and i can differ.
    const size_t i = static_cast<size_t>(skinned[k].first - set.models.data());
    CQxAnimSkin* skin = makeSkin(*skinned[k].first, meshes[i], skinned[k].second, skeleton);
    if (!skin || !group->AddRes("CQxAnimSkin", skin)) {
      // The skin may be null here after a failed makeSkin; deleting null does nothing.
      delete skin;
      error = "cannot add the skin of " + skinned[k].first->name;
      return false;
    }
  }
  return true;
}

}  // namespace databuild
