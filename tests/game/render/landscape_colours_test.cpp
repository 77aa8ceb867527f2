// The level's pictures as the landscape reads them: the colour image's columns of the chosen
// scheme fill the land colours, the height-level colours, the further tables and the road colours,
// once per scheme change, and a picture that is missing or too small leaves them as they were; the
// terrain image marks start cells unless the level has its own start files; the OBJ export.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "frame/game_log.h"
#include "frame/world.h"
#include "image/bitmap.h"
#include "render/landscape_draw.h"
#include "render/landscape_jobs.h"
#include "render/streamed_terrain.h"
#include "support/test_world.h"
#include "terrain/influence_areas.h"
#include "terrain/voxel_map.h"
#include "util/util.h"

namespace {

// The picture is written under this name by writeImage, which saves it as TGA whatever the
// extension says.
constexpr char kColours[] = "sprites/colours_DNA.png";

// The colour of column x, row r (from the top) in the test images: red = x, green = r, blue = the
// image's mark, alpha 255.
uint32_t colourAt(int x, int r, int mark) {
  // Each channel names its source, so a wrong column or row shows in the value itself: column 8,
  // row 73 with mark 0 gives 0xFF004908, as 73 is 0x49. Column and row must stay below 256.
  return 0xFF000000u | static_cast<uint32_t>(mark) << 16 | static_cast<uint32_t>(r) << 8 | static_cast<uint32_t>(x);
}

class LandscapeColours : public testsupport::GameTest {
 protected:
  void SetUp() override {
    QxUtilInit();
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
    // The folder has to exist before a test saves a picture into it.
    std::filesystem::create_directories(world().folder().file("sprites"));
  }
  void TearDown() override {
    // Takes the setup down in reverse order: the log closes before the utilities it was opened
    // after.
    LogClose();
    QxUtilStop();
  }

  // Writes an image whose pixel (x, r), r counted from the top, reads back as pixel(x, r).
  static bool writeImage(const std::string& path, int width, int height,
                         const std::function<uint32_t(int, int)>& pixel) {
    CQxBitmap image;
    image.SetFormat(CQxBitmap::ABGR_8888);
    image.SetWidth(static_cast<uint16_t>(width));
    image.SetHeight(static_cast<uint16_t>(height));
    image.ComputePitch();
    // No buffer is handed over, so the texels filled below are the bitmap's own. Format, size and
    // pitch are set beforehand, as the row offsets depend on them.
    image.SetBuffers(nullptr, 0, nullptr);
    for (int r = 0; r < height; ++r)
      for (int x = 0; x < width; ++x) {
        const uint32_t p = pixel(x, r);
        uint8_t* t = image.GetTexels() + r * image.GetPitch() + 4 * x;
        // Stores the lowest byte first, so byte 0 is red and byte 2 blue on any host.
        for (int b = 0; b < 4; ++b) t[b] = static_cast<uint8_t>(p >> (8 * b));
      }
    return image.SaveTga(path.c_str());
  }
  // The mark goes into the blue byte, which lets a test tell a rewritten picture from the one
  // loaded earlier.
  static bool colourImage(int width, int height, int mark = 0) {
    return writeImage(kColours, width, height, [mark](int x, int r) { return colourAt(x, r, mark); });
  }
  int logLines(const std::string& text) {
    const std::string log = world().logText();
    int n = 0;
    // Counts occurrences of the text, stepping on by one character after each find, and not whole
    // lines.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // The file device writes names in lower case.
  std::string fileText(std::string path) {
    for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::ifstream in(world().folder().file(path), std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened gives an empty string, so a test expecting an empty file must
    // also check that it exists.
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(LandscapeColours, TheOverridesSchemeReadsItsFourColumnsRowByRow) {
  // The 74 rows are 64 height levels, then seven further colours in rows 64 to 70 and three road
  // colours in rows 71 to 73. Each scheme takes four columns, so 16 columns hold schemes 0 to 3.
  ASSERT_TRUE(colourImage(16, 74));
  LandscapeColumnOverride = 2.0f;
  SetLandColourImage(kColours);
  ASSERT_EQ(GetLandColourScheme(), 2);
  const LandLevelColours& c = G->landLevelColours;
  for (int r : {0, 17, 63}) {
    // Scheme 2 starts at column 2 * 4 = 8. Rows run from the top of the picture while levels run
    // from the bottom, so row 0 fills level 63 and row 63 fills level 0.
    EXPECT_EQ(c.base[63 - r], colourAt(8, r, 0)) << r;
    EXPECT_EQ(G->roadColours[63 - r], colourAt(9, r, 0)) << r;
    EXPECT_EQ(c.beautified[63 - r], colourAt(10, r, 0)) << r;
    EXPECT_EQ(c.blighted[63 - r], colourAt(11, r, 0)) << r;
  }
  EXPECT_EQ(GetLandFurtherColour(0, 0), colourAt(8, 64, 0));
  // The three further tables use the base, beautified and blighted columns, so table 1 reads
  // column 10 and skips the road column 9.
  EXPECT_EQ(GetLandFurtherColour(1, 5), colourAt(10, 69, 0));
  EXPECT_EQ(GetLandFurtherColour(2, 6), colourAt(11, 70, 0));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GetRoadColour(i), colourAt(8, 71 + i, 0)) << i;
  // This is the last road colour, column 8 and row 73, as the log prints it.
  EXPECT_TRUE(world().saw("G.roadColour ff004908"));
  // An index past the three road colours gives 0.
  EXPECT_EQ(GetRoadColour(3), 0u);
}

TEST_F(LandscapeColours, WithoutAnOverrideTheMapsSchemeIsUsedAndLoadedOncePerChange) {
  ASSERT_TRUE(colourImage(8, 74, 0));
  G->currentTablesMap = 5;
  G->difficulty = 1;
  // The scheme is looked up by map and then by difficulty: map 5 at difficulty 1 gives scheme 1,
  // whose base column is 4.
  G->mapInfo[5].colours[1] = 1;
  SetLandColourImage(kColours);
  EXPECT_EQ(G->landLevelColours.base[63], colourAt(4, 0, 0));

  // A changed picture is not read while the scheme stays.
  ASSERT_TRUE(colourImage(8, 74, 7));
  // Neither the frame update nor naming the same picture again may reload it; the blue byte would
  // read 7 if one did.
  UpdateRoadColour();
  SetLandColourImage(kColours);
  EXPECT_EQ(G->landLevelColours.base[63], colourAt(4, 0, 0));
  // Scheme 0 differs from the loaded scheme 1, so the next update reads the rewritten picture, now
  // from column 0 and with mark 7.
  G->mapInfo[5].colours[1] = 0;
  UpdateRoadColour();
  EXPECT_EQ(GetLandColourScheme(), 0);
  EXPECT_EQ(G->landLevelColours.base[63], colourAt(0, 0, 7));
}

TEST_F(LandscapeColours, FramesBeforeTheImageIsNamedDoNotStopItsFirstLoad) {
  ASSERT_TRUE(colourImage(8, 74));
  // With no picture named, these updates must not record scheme 0 as loaded. If they did, the call
  // below would find the scheme unchanged and skip the first load.
  UpdateRoadColour();  // the frames of the boot, before the level start
  UpdateRoadColour();
  EXPECT_EQ(G->landLevelColours.base[63], 0u);
  SetLandColourImage(kColours);
  EXPECT_EQ(GetLandColourScheme(), 0);
  EXPECT_EQ(G->landLevelColours.base[63], colourAt(0, 0, 0));
  EXPECT_EQ(G->landLevelColours.base[0], colourAt(0, 63, 0));
}

TEST_F(LandscapeColours, AMissingPictureKeepsTheColoursAndIsNotRetriedUntilTheSchemeChanges) {
  G->landLevelColours.base[10] = 0x12345678u;
  SetLandColourImage(kColours);  // no file yet
  EXPECT_EQ(GetLandColourScheme(), 0) << "the scheme is recorded all the same";
  EXPECT_EQ(G->landLevelColours.base[10], 0x12345678u);
  ASSERT_TRUE(colourImage(8, 74));
  // The picture exists by now, but the scheme is still the recorded 0, so nothing is read.
  UpdateRoadColour();
  EXPECT_EQ(G->landLevelColours.base[10], 0x12345678u);
  LandscapeColumnOverride = 1.0f;
  UpdateRoadColour();
  // Level 10 comes from row 63 - 10 = 53, in column 4 of scheme 1.
  EXPECT_EQ(G->landLevelColours.base[10], colourAt(4, 53, 0));
}

struct BadImage {
  const char* title;
  int width, height;
  float scheme;
};
// GoogleTest finds this by argument-dependent lookup and prints the title instead of the struct's
// raw bytes.
void PrintTo(const BadImage& c, std::ostream* out) { *out << c.title; }
class RefusedImage : public LandscapeColours, public ::testing::WithParamInterface<BadImage> {};

TEST_P(RefusedImage, KeepsTheOldColoursWithALogLine) {
  const BadImage& c = GetParam();
  G->landLevelColours.base[0] = 0xABCDEF01u;
  // Marks both a level colour and a road colour, so that a load which stops halfway would show in
  // one of them.
  G->roadColours[0] = 0x0BADu;
  ASSERT_TRUE(colourImage(c.width, c.height));
  // A negative scheme is put in the map table for map 0 and difficulty 0, not in the override, so
  // it arrives by the route a bad table entry would take.
  if (c.scheme >= 0)
    LandscapeColumnOverride = c.scheme;
  else
    G->mapInfo[0].colours[0] = static_cast<int32_t>(c.scheme);  // the map table is outside data
  SetLandColourImage(kColours);
  EXPECT_EQ(G->landLevelColours.base[0], 0xABCDEF01u);
  EXPECT_EQ(G->roadColours[0], 0x0BADu);
  // The separate road colours stay unset too: the size is checked before any colour is taken, even
  // when one row alone is missing.
  EXPECT_EQ(GetRoadColour(0), 0u);
  EXPECT_EQ(logLines("has no colours for scheme"), 1);
}

// The sizes sit just outside the limits: 73 rows lack the last road colour, and scheme 3 needs
// columns 12 to 15, one more than a width of 15 has. Scheme -3 would start at column -12.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedImage,
                         ::testing::Values(BadImage{"TenByTen", 10, 10, 0}, BadImage{"OneRowShort", 8, 73, 0},
                                           BadImage{"NarrowerThanItsScheme", 15, 74, 3},
                                           BadImage{"NegativeMapScheme", 8, 74, -3}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST_F(LandscapeColours, AColourPathTooLongForItsBufferIsRefusedNotCut) {
  ASSERT_TRUE(colourImage(8, 74));
  const std::string tooLong = std::string(120, 'a') + "/c.png";  // 126 characters: fits
  const std::string longer = std::string(122, 'a') + "/c.png";   // 128: refused
  SetLandColourImage(longer.c_str());
  EXPECT_EQ(logLines("Colour image path refused"), 1);
  // The refusal comes before the scheme is recorded, which is why the valid path that follows
  // still counts as a first load.
  EXPECT_EQ(GetLandColourScheme(), LAND_COLOUR_SCHEME_NONE) << "nothing was looked at";
  SetLandColourImage(kColours);
  EXPECT_EQ(G->landLevelColours.base[63], colourAt(0, 0, 0));
  SetLandColourImage(tooLong.c_str());
  // Still one line in the log: the path of 126 characters passed the length check, though no
  // picture lies there.
  EXPECT_EQ(logLines("Colour image path refused"), 1);
}

// ---- the terrain image ----

TEST_F(LandscapeColours, MarkedPixelsBecomeStartCellsOfEachPlayer) {
  std::filesystem::create_directories(world().folder().file("Level"));
  // Byte 2 marks player 1, byte 0 player 2; (3, 2) carries both marks.
  ASSERT_TRUE(writeImage("Level/terrain.png", 4, 3, [](int x, int r) -> uint32_t {
    // A mark begins at 0x80. The background holds 0x7F in both marking bytes, one below that, so a
    // threshold off by one would turn every other pixel into a start cell.
    if (x == 1 && r == 0) return 0xFF800000u;
    if (x == 2 && r == 1) return 0xFF000080u;
    if (x == 3 && r == 2) return 0xFFFF00FFu;
    return 0xFF7F007Fu;
  }));
  PrintImage("Level/terrain.png");
  // The stream folder is the picture's own folder placed under stream/.
  EXPECT_STREQ(StreamedTerrain::GetFolder(), "stream/Level/");
  const PlayerStartList& one = G->playerStarts[0];
  const PlayerStartList& two = G->playerStarts[1];
  ASSERT_EQ(one.count, 2);
  EXPECT_EQ(one.cells[0], 1);
  // A cell is row * 1024 + column with rows counted from the top, so (3, 2) is 2051. Cells are
  // listed in reading order, and a pixel with both marks appears in both lists.
  EXPECT_EQ(one.cells[1], 2 * 1024 + 3);
  ASSERT_EQ(two.count, 2);
  EXPECT_EQ(two.cells[0], 1 * 1024 + 2);
  EXPECT_EQ(two.cells[1], 2 * 1024 + 3);
  EXPECT_EQ(logLines("Printing image: Level/terrain.png. \n Image width: 4, image height: 3"), 1);
}

TEST_F(LandscapeColours, MarksPastTheTwoHundredAndFiftySixthAreIgnored) {
  std::filesystem::create_directories(world().folder().file("Wide"));
  // All 300 pixels mark player 1 through byte 2, while byte 0 is zero and gives player 2 nothing.
  ASSERT_TRUE(writeImage("Wide/terrain.png", 300, 1, [](int, int) { return 0xFFFF0000u; }));
  PrintImage("Wide/terrain.png");
  EXPECT_EQ(G->playerStarts[0].count, PLAYER_START_CELLS);
  // The first 256 marks are kept, so the last entry is column 255 and columns 256 to 299 are
  // dropped.
  EXPECT_EQ(G->playerStarts[0].cells[255], 255);
  EXPECT_EQ(G->playerStarts[1].count, 0);
}

TEST_F(LandscapeColours, TheLevelsStartFilesTakePrecedenceOverItsImage) {
  std::filesystem::create_directories(world().folder().file("Home"));
  std::filesystem::create_directories(world().folder().file("stream/Home"));
  // If this white picture were read, it would give both players four start cells each.
  ASSERT_TRUE(writeImage("Home/terrain.png", 2, 2, [](int, int) { return 0xFFFFFFFFu; }));
  {
    std::ofstream start(world().folder().file("stream/Home/p1Start"), std::ios::binary);
    // A start file is a count followed by that many cells, as 32-bit integers; here it is one
    // cell, 5 * 1024 + 6 = 5126. The block around the stream closes it, so the data is on disk
    // before PrintImage looks for it.
    const int32_t words[2] = {1, 5 * 1024 + 6};
    start.write(reinterpret_cast<const char*>(words), sizeof words);
  }
  G->playerCount = 1;
  PrintImage("Home/terrain.png");
  ASSERT_EQ(G->playerStarts[0].count, 1);
  EXPECT_EQ(G->playerStarts[0].cells[0], 5 * 1024 + 6);
  EXPECT_EQ(G->playerStarts[1].count, 0);
  // The picture's log line is absent, so the start file was used in its place and not merged with
  // it.
  EXPECT_EQ(logLines("Printing image"), 0);
}

TEST_F(LandscapeColours, AnUnreadableTerrainImageGivesNoStartCells) {
  PrintImage("Nowhere/terrain.png");
  EXPECT_EQ(G->playerStarts[0].count, 0);
  // A picture that cannot be read is still logged, with both sizes 0, and leaves the start lists
  // empty.
  EXPECT_EQ(logLines("Image width: 0, image height: 0"), 1);
  PrintImage("../terrain.png");  // no stream folder for a name that leaves the stream root
  EXPECT_EQ(StreamedTerrain::GetFolder(), nullptr);
}

// ---- the OBJ export ----

TEST_F(LandscapeColours, TheExportOfAnEmptyMapWritesOnlyItsMaterialLine) {
  // No chunks have been set up, so no chunk gives the name a corner, and it carries the largest
  // 32-bit integer for both coordinates.
  ExportLandscapeObj();
  EXPECT_EQ(fileText("wavefrontExport/landscape_2147483647_2147483647.obj"),
            "mtllib wavefrontExport/landscape_2147483647_2147483647.mtl\n");
  // Checked apart from the contents, since fileText would return the same empty string for a
  // missing file. The path is in lower case because this call bypasses the lowering done there.
  EXPECT_TRUE(std::filesystem::exists(world().folder().file("wavefrontexport/landscape_2147483647_2147483647.mtl")));
  EXPECT_EQ(fileText("wavefrontExport/landscape_2147483647_2147483647.mtl"), "");
}

TEST_F(LandscapeColours, TheExportWritesEachChunksLandPositionsThenItsNormals) {
  InitLandscape();
  PauseTerrainStreaming();
  SetLandscapeFocus(488, 488);
  LandscapeChunk* c = FindLandscapeChunk(496, 512);
  ASSERT_NE(c, nullptr);
  // Freeing resets the counts, so the three vertices set next are the whole of what Allocate makes
  // room for. Setting the count first would lose it.
  c->Free();
  c->newVertCount = 3;
  ASSERT_TRUE(c->Allocate());
  for (int i = 0; i < 9; ++i) {
    // Positions count from 0 to 8 and every normal is (0, 0, 1), so a swapped component or a
    // mixed-up list shows in the text.
    c->landPositions[i] = static_cast<float>(i);
    c->landNormals[i] = i % 3 == 2 ? 1.0f : 0.0f;
  }
  ExportLandscapeObj();
  // The name uses the corner 480, 480, padded to four digits, and not the filled chunk's own 496,
  // 512. The other chunks add no lines, and the export holds no faces.
  EXPECT_EQ(fileText("wavefrontExport/landscape_0480_0480.obj"),
            "mtllib wavefrontExport/landscape_0480_0480.mtl\n"
            "v 0.000000 1.000000 2.000000\nv 3.000000 4.000000 5.000000\nv 6.000000 7.000000 8.000000\n"
            "vn 0.000000 0.000000 1.000000\nvn 0.000000 0.000000 1.000000\nvn 0.000000 0.000000 1.000000\n");
}

}  // namespace
