// Makes the demo data folder's binary files from the committed sources, the same bytes every run:
//   databuild <sources folder> <data folder> <font folder>
// The sources folder holds the text descriptions (tools/databuild/sources); the font folder the
// font faces of the Debian package the installer adds. Exit code 0 when every file was written.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "fonts.h"
#include "host.h"
#include "land.h"
#include "land_files.h"

namespace {

struct FontMade {
  const char* file;  // in the data folder
  const char* face;  // in the font folder
};
constexpr FontMade kFonts[] = {{"Ariel_36BI.font", "DejaVuSans-BoldOblique.ttf"},
                               {"Ariel_36I.font", "DejaVuSans-Oblique.ttf"}};
constexpr int kFontPixels = 36;

bool readText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

bool fail(const std::string& what) {
  std::fprintf(stderr, "databuild: %s\n", what.c_str());
  return false;
}

bool build(const std::string& sources, const std::string& fonts) {
  std::string text, error;
  if (!readText(sources + "/homeworld_land.txt", text)) return fail("cannot read " + sources + "/homeworld_land.txt");
  databuild::Land land;
  if (!databuild::ParseLand(text, land, error)) return fail("homeworld_land.txt: " + error);
  if (!databuild::WriteLandFiles(land, "Homeworld", "hw_terrain.png")) return fail("the home world's land files");
  for (const FontMade& f : kFonts) {
    databuild::FontAtlas atlas;
    if (!databuild::RenderFont(fonts + "/" + f.face, kFontPixels, atlas, error)) return fail(error);
    if (!databuild::WriteFont(atlas, f.file)) return fail(std::string("cannot write ") + f.file);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: databuild <sources folder> <data folder> <font folder>\n");
    return 2;
  }
  if (!datahost::Start(argv[2])) return 1;
  const bool ok = build(argv[1], argv[3]) && datahost::ReportCount() == 0;
  datahost::Stop();
  return ok ? 0 : 1;
}
