// Makes the demo data folder's binary files from the committed sources, the same bytes every run:
//   databuild <sources folder> <data folder> <font folder>
// The sources folder holds the text descriptions (tools/databuild/sources); the font folder the
// font faces of the Debian package the installer adds. Every source is read and checked before the
// first file is written, so a faulty source leaves the data folder as it was. Exit code 0 when every
// file was written.
//
// What it makes, each from its text source in tools/databuild/sources: the terrain picture and
// chunk files and the level start files of both sides; the colour picture; the two fonts (Debian's
// DejaVu faces at 36 px, from the CMake cache's VARNOK_FONT_DIR); the splash, loading-screen,
// cursor, boot and cloud pictures; the follower resource group "characters/followers.group.bin"
// (the follower skeleton and its 188 animations, posed from followers.txt by the engine's own
// animation classes, with the bodies, carried things and their pictures made of boxes on that
// skeleton from bodies.txt); the wolf's group "characters/wolves.group.bin" (its skeleton and three
// animations, walk, run and rest, from wolf.txt: a four-legged rig posed by the followers' motions,
// the walk trotting on the spot while the wolf moves itself, and its body of boxes from
// wolf_body.txt); the abodes and temples made of boxes and gable roofs standing up the world's z,
// from buildings.txt, with the temples' scaffolds and pennants, the chests, the meteor's rock, the
// flags, the stalls and the pictures of the texture table's drawn rows; the scenery from
// scenery.txt (the trees of every kind and altitude band, whole, foliage, trunk and burnt trunk,
// the rocks, the swamps' trunks and the box of sky and far sea around the world); the shader
// technique group "shaders/techniques.group.bin" (the game's 33 techniques and the scenery's three,
// tree, rock and burnt trunk, found by name: GLSL ES 1.00 shaders with their parameters, those that
// change from one drawn object to the next per draw, from techniques.txt); the particle files from
// particles.txt; and the WAVs the sound banks of "soundbanks/windows" name, synthesised from the
// tones, noise and envelopes of sounds.txt. It also places the card rewards table from
// tools/databuild/tables. The build copies the game module into the data folder beside them; all of
// it is git-ignored.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "bodies.h"
#include "fonts.h"
#include "followers.h"
#include "host.h"
#include "land.h"
#include "land_files.h"
#include "palette.h"
#include "particles.h"
#include "pictures.h"
#include "sounds.h"
#include "techniques.h"
#include "graphics/model.h"
#include "resources/resmanager.h"
#include "util/util.h"

namespace {

struct FontMade {
  const char* file;  // in the data folder
  const char* face;  // in the font folder
};
constexpr FontMade kFonts[] = {{"Ariel_36BI.font", "DejaVuSans-BoldOblique.ttf"},
                               {"Ariel_36I.font", "DejaVuSans-Oblique.ttf"}};
constexpr int kFontPixels = 36;
constexpr char kTitleFace[] = "DejaVuSans-Bold.ttf";
// The follower resource group, as the resource tables name it.
constexpr char kFollowerGroup[] = "Characters/Followers";
constexpr char kTechniqueGroup[] = "Shaders/Techniques";
// The wolf's group: its skeleton, animations, model and skin.
constexpr char kWolfGroup[] = "Characters/Wolves";
constexpr char kWolfSkeleton[] = "WolfSkeleton";
constexpr int kWolfAnimations = 3;

bool fail(const std::string& what) {
  std::fprintf(stderr, "databuild: %s\n", what.c_str());
  return false;
}

bool readSource(const std::string& sources, const char* name, std::string& text) {
  std::ifstream in(sources + "/" + name, std::ios::binary);
  if (!in) return fail("cannot read " + sources + "/" + name);
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

struct Sources {
  databuild::Land land;
  databuild::Land shore;  // the story missions' level
  databuild::Palette palette;
  std::string pictures;
  databuild::FontAtlas fonts[2];
  std::vector<databuild::ParticleFileSource> particles;
  databuild::FollowerSet followers;
  databuild::BodySet bodies;
  databuild::FollowerSet wolf;
  databuild::BodySet wolfBody;
  std::vector<databuild::TechniqueSource> techniques;
  std::vector<databuild::SoundSource> sounds;
};

bool readSources(const std::string& folder, const std::string& fontFolder, Sources& s) {
  std::string text, error;
  if (!readSource(folder, "homeworld_land.txt", text)) return false;
  if (!databuild::ParseLand(text, s.land, error)) return fail("homeworld_land.txt: " + error);
  if (!readSource(folder, "storyshore_land.txt", text)) return false;
  if (!databuild::ParseLand(text, s.shore, error)) return fail("storyshore_land.txt: " + error);
  if (!readSource(folder, "colours_dna.txt", text)) return false;
  if (!databuild::ParsePalette(text, s.palette, error)) return fail("colours_dna.txt: " + error);
  if (!readSource(folder, "pictures.txt", s.pictures)) return false;
  if (!databuild::CheckPictures(s.pictures, error)) return fail("pictures.txt: " + error);
  if (!readSource(folder, "particles.txt", text)) return false;
  if (!databuild::ParseParticles(text, s.particles, error)) return fail("particles.txt: " + error);
  if (!readSource(folder, "followers.txt", text)) return false;
  if (!databuild::ParseFollowers(text, s.followers, error)) return fail("followers.txt: " + error);
  if (!readSource(folder, "bodies.txt", text)) return false;
  if (!databuild::ParseBodies(text, s.followers, s.bodies, error)) return fail("bodies.txt: " + error);
  // The buildings are rigid models of the same kind, written into the same group.
  if (!readSource(folder, "buildings.txt", text)) return false;
  if (!databuild::ParseBodies(text, s.followers, s.bodies, error)) return fail("buildings.txt: " + error);
  // So are the trees and rocks of the scenery.
  if (!readSource(folder, "scenery.txt", text)) return false;
  if (!databuild::ParseBodies(text, s.followers, s.bodies, error)) return fail("scenery.txt: " + error);
  if (!readSource(folder, "wolf.txt", text)) return false;
  // The chest carries the front legs: a rig without it cannot trot.
  if (!databuild::ParseRig(text, kWolfAnimations, kWolfSkeleton, "bjSpine", s.wolf, error))
    return fail("wolf.txt: " + error);
  if (!readSource(folder, "wolf_body.txt", text)) return false;
  if (!databuild::ParseBodies(text, s.wolf, s.wolfBody, error)) return fail("wolf_body.txt: " + error);
  if (!readSource(folder, "techniques.txt", text)) return false;
  if (!databuild::ParseTechniques(text, s.techniques, error)) return fail("techniques.txt: " + error);
  if (!readSource(folder, "sounds.txt", text)) return false;
  if (!databuild::ParseSounds(text, s.sounds, error)) return fail("sounds.txt: " + error);
  for (int i = 0; i < 2; ++i)
    if (!databuild::RenderFont(fontFolder + "/" + kFonts[i].face, kFontPixels, s.fonts[i], error)) return fail(error);
  return true;
}

bool writeFiles(const Sources& s, const std::string& dataFolder, const std::string& fontFolder) {
  std::string error;
  // The sound engine reads its banks and their WAVs from this folder itself.
  if (!databuild::WriteSounds(s.sounds, dataFolder + "/soundbanks/windows", error)) return fail("sounds.txt: " + error);
  if (!databuild::WriteLandFiles(s.land, "Homeworld", "hw_terrain.png")) return fail("the home world's land files");
  if (!databuild::WriteLandFiles(s.shore, "StoryShore", "terrain.png")) return fail("the story shore's land files");
  if (!databuild::WritePalettePicture(s.palette, "sprites/colours_DNA.png")) return fail("the colour picture");
  if (!databuild::MakePictures(s.pictures, fontFolder + "/" + kTitleFace, error)) return fail("pictures.txt: " + error);
  if (!databuild::WriteParticleFiles(s.particles, error)) return fail("particles.txt: " + error);
  for (int i = 0; i < 2; ++i)
    if (!databuild::WriteFont(s.fonts[i], kFonts[i].file)) return fail(std::string("cannot write ") + kFonts[i].file);
  QxUtilInit();
  QxAnimInit();
  QxGraphicsInit();
  QxResManagerInit();
  const bool followers = databuild::WriteFollowerGroup(s.followers, kFollowerGroup, &s.bodies);
  const bool wolf = followers && databuild::WriteFollowerGroup(s.wolf, kWolfGroup, &s.wolfBody);
  const bool techniques = wolf && databuild::WriteTechniqueGroup(s.techniques, kTechniqueGroup, error);
  QxResManagerTerminate();
  QxGraphicsTerminate();
  QxAnimTerminate();
  QxUtilStop();
  if (!followers) return fail("cannot write the follower group");
  if (!wolf) return fail("cannot write the wolf's group");
  if (!techniques) return fail("techniques.txt: " + error);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: databuild <sources folder> <data folder> <font folder>\n");
    return 2;
  }
  Sources sources;
  if (!readSources(argv[1], argv[3], sources)) return 1;
  std::error_code ec;
  std::filesystem::create_directories(argv[2], ec);
  if (ec) {
    std::fprintf(stderr, "databuild: cannot make the data folder %s (%s)\n", argv[2], ec.message().c_str());
    return 1;
  }
  if (!datahost::Start(argv[2])) return 1;
  const bool ok = writeFiles(sources, argv[2], argv[3]) && datahost::ReportCount() == 0;
  datahost::Stop();
  return ok ? 0 : 1;
}
