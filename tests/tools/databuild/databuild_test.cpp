// The data builder as the build runs it: the same bytes every run, fonts whose glyphs lie in their
// atlas, raw height chunks and start lists that agree with the land, and a faulty source refused
// with its line while the data folder keeps what it had.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fonts.h"
#include "land.h"
#include "render/terrain_chunk_codec.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector and no error, so callers test for emptiness
// or a least size.
Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Little-endian: 2c 01 00 00 reads as 300. The at() calls throw past the end, so a file cut short
// fails the test instead of reading stray memory.
int32_t word(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b.at(at + i)) << (8 * i);
  return static_cast<int32_t>(v);
}
// The result is signed: ff ff reads as -1. A caller that wants 0..65535 casts it back to uint16_t.
int16_t half(const Bytes& b, size_t at) { return static_cast<int16_t>(b.at(at) | (b.at(at + 1) << 8)); }

// Runs the builder; its exit code, with what it printed to standard error in errors.
int runBuilder(const std::string& sources, const std::string& out, std::string& errors) {
  // The log's name is the output's name with ".log" added, so it is not taken for one of the
  // builder's files.
  const std::string log = out + ".log";
  const std::string command = std::string(VARNOK_DATABUILD_PROGRAM) + " '" + sources + "' '" + out + "' '" +
                              VARNOK_FONT_DIR + "' 2>'" + log + "'";
  const int status = std::system(command.c_str());
  const Bytes text = readBytes(log);
  errors.assign(text.begin(), text.end());
  // std::system returns a wait status, not the exit code itself. The -1 stands for a command that
  // did not exit normally, and no test here expects it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Keys are paths relative to the folder with forward slashes, so the results for two different
// folders can be compared name by name.
std::map<std::string, Bytes> everyFile(const std::string& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).generic_string()] = readBytes(e.path());
  return files;
}

// One run of the builder serves the whole suite, because its tests only read the result. A test
// that needs other sources or changes the output must use folders of its own, as BuilderFaults
// does.
class Builder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Held by pointer so that the folder is made when the suite starts and deleted when it ends,
    // not at the program's start and exit.
    folder_ = new testsupport::TempFolder;
    std::string errors;
    ASSERT_EQ(runBuilder(VARNOK_DATABUILD_SOURCES, folder_->path(), errors), 0) << errors;
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static std::string path(const std::string& name) { return folder_->file(name); }
  static testsupport::TempFolder* folder_;
};
testsupport::TempFolder* Builder::folder_ = nullptr;

TEST_F(Builder, ASecondRunWritesTheSameBytes) {
  testsupport::TempFolder again;
  std::string errors;
  ASSERT_EQ(runBuilder(VARNOK_DATABUILD_SOURCES, again.path(), errors), 0) << errors;
  const auto first = everyFile(folder_->path());
  const auto second = everyFile(again.path());
  // The tree and rock chunks alone are 128 files. The floor keeps two nearly empty folders from
  // passing as equal.
  EXPECT_GT(first.size(), 190u);
  // With equal counts, finding each name of the first run in the second proves that the second has
  // no extra file either.
  ASSERT_EQ(first.size(), second.size());
  for (const auto& [name, bytes] : first) {
    auto it = second.find(name);
    ASSERT_NE(it, second.end()) << name;
    EXPECT_TRUE(it->second == bytes) << name << " differs";
  }
}

TEST_F(Builder, EveryFileLiesUnderALowerCaseName) {
  for (const auto& [name, bytes] : everyFile(folder_->path())) {
    std::string lower = name;
    // The cast to unsigned char matters: std::tolower is undefined for a negative char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(name, lower);
  }
}

TEST_F(Builder, EachFontHas93GlyphsInsideANonEmptyAtlas) {
  for (const char* file : {"ariel_36bi.font", "ariel_36i.font"}) {
    SCOPED_TRACE(file);
    const Bytes font = readBytes(path(file));
    // The file is a table of 10-byte glyph records, then the atlas width and height as words, then
    // one coverage byte a pixel. With 93 glyphs the table ends at 930 and the pixels begin at 938.
    const size_t table = databuild::FONT_GLYPHS * 10;
    ASSERT_GE(font.size(), table + 8);
    const int32_t width = word(font, table), height = word(font, table + 4);
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    ASSERT_EQ(font.size(), table + 8 + static_cast<size_t>(width) * height);
    for (int g = 0; g < databuild::FONT_GLYPHS; ++g) {
      // A record holds x, width, y and height in that order, then the glyph's offset down from the
      // top of its line.
      const int16_t x = half(font, g * 10), w = half(font, g * 10 + 2), y = half(font, g * 10 + 4),
                    h = half(font, g * 10 + 6);
      EXPECT_GT(w, 0) << "glyph " << g;
      EXPECT_GT(h, 0) << "glyph " << g;
      EXPECT_GE(x, 0);
      EXPECT_GE(y, 0);
      EXPECT_LE(x + w, width) << "glyph " << g;
      EXPECT_LE(y + h, height) << "glyph " << g;
    }
    // 'I' is inked in the middle of its box; the coverage is not all zero.
    const int i = 'I' - databuild::FONT_FIRST_CHAR;
    const int16_t ix = half(font, i * 10), iw = half(font, i * 10 + 2), iy = half(font, i * 10 + 4),
                  ih = half(font, i * 10 + 6);
    // Row iy + ih / 2, column ix + iw / 2: a glyph at x 10, y 0, 6 wide and 20 high in an atlas
    // 256 wide is sampled at 10 * 256 + 13 = 2573 past the first pixel.
    EXPECT_GT(font[table + 8 + static_cast<size_t>(iy + ih / 2) * width + ix + iw / 2], 128);
    // Glyphs of one line share a baseline: 'x' and 'o' end where 'I' ends, 'p' hangs below.
    auto bottom = [&](char c) {
      const int k = c - databuild::FONT_FIRST_CHAR;
      // Offset down the line plus height gives the glyph's lower edge, which can be compared
      // between glyphs wherever they lie in the atlas.
      return half(font, k * 10 + 8) + half(font, k * 10 + 6);
    };
    EXPECT_NEAR(bottom('x'), bottom('I'), 1);
    EXPECT_GT(bottom('p'), bottom('I') + 4);
  }
}

TEST_F(Builder, HeightChunksArePackedAndAgreeWithTheStartList) {
  // The chunks are put together into one map here, since the start list names its cells by their
  // index in the whole map.
  Bytes heights(static_cast<size_t>(databuild::MAP_SIZE) * databuild::MAP_SIZE);
  for (int cy = 0; cy < databuild::CHUNKS; ++cy)
    for (int cx = 0; cx < databuild::CHUNKS; ++cx) {
      char name[64];
      // Column first, then row, both in hex: cx 3, cy 1 is terrain_0301.
      std::snprintf(name, sizeof name, "stream/homeworld/terrain_%02x%02x", cx, cy);
      const Bytes chunk = readBytes(path(name));
      ASSERT_FALSE(chunk.empty()) << name;
      EXPECT_EQ(chunk[0], '9') << name << ": every column has a height, so the packed form is smaller";
      // Packed, a chunk must take less than half of its 16384 raw bytes.
      EXPECT_LT(chunk.size(), 128u * 128u / 2) << name;
      Bytes values(128 * 128);
      ASSERT_EQ(DecodeTerrainChunkFile(chunk.data(), chunk.size(), values.data()), CHUNK_FILE_OK) << name;
      // Row y of the chunk lands in map row cy * 128 + y. For cx 2, cy 1, y 5 that is 133 * 1024 +
      // 256 = 136448.
      for (int y = 0; y < 128; ++y)
        std::memcpy(&heights[static_cast<size_t>(cy * 128 + y) * 1024 + cx * 128], &values[y * 128], 128);
    }
  // ASSERT stops at the first bad height; EXPECT could report a failure for a great many cells.
  for (uint8_t h : heights) ASSERT_LE(h, TERRAIN_CHUNK_HEIGHT_MAX);
  const Bytes start = readBytes(path("stream/homeworld/p1start"));
  ASSERT_GE(start.size(), 4u);
  const int32_t count = word(start, 0);
  ASSERT_GT(count, 0);
  ASSERT_LE(count, 256);
  // A count word, then one word a start cell, and nothing after them.
  ASSERT_EQ(start.size(), 4u + 4u * count);
  for (int i = 0; i < count; ++i) EXPECT_GT(heights[static_cast<size_t>(word(start, 4 + 4 * i))], 19);

  const Bytes water = readBytes(path("stream/homeworld/watersources"));
  ASSERT_GE(water.size(), 4u);
  // Twelve bytes a source after the count. A land without sources is valid and gives a file of 4
  // bytes.
  EXPECT_EQ(water.size(), 4u + 12u * word(water, 0));
}

TEST_F(Builder, ContentChunksAreSparseOrPacked) {
  int dense = 0;
  for (const char* kind : {"tree", "rock"})
    for (int c = 0; c < 64; ++c) {
      char name[64];
      // As with the heights, column before row: c 10 is column 2, row 1, so tree_0201.
      std::snprintf(name, sizeof name, "stream/homeworld/%s_%02x%02x", kind, c % 8, c / 8);
      const Bytes chunk = readBytes(path(name));
      ASSERT_FALSE(chunk.empty()) << name;
      Bytes values(128 * 128);
      ASSERT_EQ(DecodeTerrainChunkFile(chunk.data(), chunk.size(), values.data()), CHUNK_FILE_OK) << name;
      if (chunk[0] == '9') {
        dense += 1;
        continue;
      }
      ASSERT_EQ(chunk[0], 'S') << name;
      const int32_t n = word(chunk, 1);
      // The sparse form is 'S', a count, n two-byte cell positions, then n value bytes. For n = 2
      // the positions lie at 5 and 7, the values at 9 and 10, and the file is 11 bytes long.
      ASSERT_EQ(chunk.size(), 5u + 3u * n) << name;
      for (int k = 0; k < n; ++k) {
        // Without the cast a position of 32768 or more would read as negative and pass the check.
        EXPECT_LT(static_cast<uint16_t>(half(chunk, 5 + 2 * k)), 128 * 128);
        // A stored zero would say nothing: a cell without content is simply left out of the list.
        EXPECT_NE(chunk[5 + 2 * n + k], 0);
      }
      // Adds 1 for a chunk with at least one entry, so dense counts the packed chunks and the
      // sparse ones that hold something.
      dense += n > 0;
    }
  // Chunks that were all empty would pass every check above, so at least one must have content.
  EXPECT_GT(dense, 0);
}

// Width and height from a PNG's header or a TGA's.
bool pictureSize(const Bytes& file, bool png, int& width, int& height) {
  if (png) {
    // 'P' belongs to the PNG signature and 'I' to the IHDR chunk's name; the two sizes end at byte
    // 24. A missing file arrives empty and fails here.
    if (file.size() < 24 || file[1] != 'P' || file[12] != 'I') return false;
    // PNG stores its sizes high byte first, TGA low byte first.
    width = file[16] << 24 | file[17] << 16 | file[18] << 8 | file[19];
    height = file[20] << 24 | file[21] << 16 | file[22] << 8 | file[23];
    return true;
  }
  // Type 2 is uncompressed true colour, and byte 16 is the bits a pixel.
  if (file.size() < 18 || file[2] != 2 || file[16] != 32) return false;
  width = file[12] | file[13] << 8;
  height = file[14] | file[15] << 8;
  // The exact length rules out an image id, a footer or missing rows: 64 by 64 must be 18 + 16384
  // = 16402 bytes.
  return file.size() == 18u + static_cast<size_t>(width) * height * 4;
}

TEST_F(Builder, EveryListedPictureIsMadeAtItsSize) {
  std::ifstream list(std::string(VARNOK_DATABUILD_SOURCES) + "/pictures.txt");
  std::string line;
  int pictures = 0;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name;
    int width = 0, height = 0;
    words >> name >> width >> height;
    // The list may spell a name with capitals, but the builder writes it in lower case.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    SCOPED_TRACE(name);
    int w = 0, h = 0;
    ASSERT_TRUE(pictureSize(readBytes(path(name)), name.substr(name.size() - 4) == ".png", w, h));
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    ++pictures;
  }
  // The list's opening is not checked, so this floor also catches a list that could not be read.
  EXPECT_GE(pictures, 20);
  // The colour picture: four columns a scheme, 74 rows.
  int w = 0, h = 0;
  ASSERT_TRUE(pictureSize(readBytes(path("sprites/colours_dna.png")), true, w, h));
  EXPECT_EQ(w % 4, 0);
  EXPECT_EQ(h, 74);
}

// Every card of the demo's rewards table has the picture its "Image Path" names (the movie adds
// ".png"), so no card of the game shows an empty frame.
TEST_F(Builder, EveryCardOfTheDemoHasItsPicture) {
  const fs::path table =
      fs::path(VARNOK_DATABUILD_SOURCES).parent_path().parent_path().parent_path() / "data/balancefiles_b1.4/desktop/balance/cards.csv";
  std::ifstream rows(table);
  ASSERT_TRUE(rows) << table;
  std::string line;
  std::getline(rows, line);
  // The rows below are cut at their last comma, which gives the picture only while this column
  // stays last.
  ASSERT_EQ(line.substr(line.rfind(',') + 1), "Image Path") << "the table's last column";
  int cards = 0;
  while (std::getline(rows, line)) {
    if (line.empty()) continue;
    const std::string image = line.substr(line.rfind(',') + 1);
    SCOPED_TRACE(image);
    int w = 0, h = 0;
    // EXPECT rather than ASSERT, so one run names every card that lacks its picture.
    EXPECT_TRUE(pictureSize(readBytes(path(image + ".png")), true, w, h));
    ++cards;
  }
  EXPECT_GE(cards, 30);
}

// Every power of the bar has an icon of its own shape: the sheet's cells for the powers' "Image ID"s
// compared by coverage (where the icon is drawn at all), so two powers told apart only by colour,
// which a dimmed slot's half-transparent icon washes out, count as the same.
TEST_F(Builder, EachBarPowerHasAnIconShapeOfItsOwn) {
  const fs::path table = fs::path(VARNOK_DATABUILD_SOURCES).parent_path().parent_path().parent_path() /
                         "data/balancefiles_b1.4/desktop/gui/miracledata.csv";
  std::ifstream rows(table);
  ASSERT_TRUE(rows) << table;
  std::string line;
  std::getline(rows, line);
  std::vector<std::pair<std::string, int>> powers;  // title, image cell
  while (std::getline(rows, line)) {
    if (line.empty()) continue;
    std::istringstream cells(line);
    std::string id, image, alt, index, sort, title;
    std::getline(cells, id, ',');
    std::getline(cells, image, ',');
    std::getline(cells, alt, ',');
    std::getline(cells, index, ',');
    std::getline(cells, sort, ',');
    std::getline(cells, title, ',');
    // std::stoi throws on a cell that is not a number, which fails the test.
    powers.emplace_back(title, std::stoi(image));
  }
  ASSERT_EQ(powers.size(), 19u) << "the bar's powers";

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path("sprites/icon_godpowers_newsheet.png").c_str()));
  // libpng's simplified reading has a fixed order: version before the header is read, then the
  // format, then the buffer, whose size depends on the format.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  // Eight square cells a row, so the cell's side follows from the sheet's width.
  const int side = static_cast<int>(image.width) / 8;
  auto coverage = [&](int cell) {
    std::vector<bool> mask(static_cast<size_t>(side) * side);
    // Cells count along the rows: with a side of 64, cell 10 starts at x 128, y 64.
    const int x0 = cell % 8 * side, y0 = cell / 8 * side;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        mask[static_cast<size_t>(y) * side + x] = pixels[(static_cast<size_t>(y0 + y) * image.width + x0 + x) * 4 + 3] > 0;
    return mask;
  };
  std::vector<std::vector<bool>> masks;
  for (const auto& [title, cell] : powers) {
    masks.push_back(coverage(cell));
    // With a side of 64 a twentieth of the cell is 204 pixels, so an empty or nearly empty cell
    // fails.
    EXPECT_GT(std::count(masks.back().begin(), masks.back().end(), true), side * side / 20) << title << " is drawn";
  }
  // Shapes differ where a player sees it: at least a twentieth of the cell covered by one and not
  // the other.
  for (size_t a = 0; a < masks.size(); ++a)
    for (size_t b = a + 1; b < masks.size(); ++b) {
      int differing = 0;
      // Counts the pixels that exactly one of the two icons covers.
      for (size_t t = 0; t < masks[a].size(); ++t) differing += masks[a][t] != masks[b][t];
      EXPECT_GT(differing, side * side / 20) << powers[a].first << " and " << powers[b].first << " share a shape";
    }
}

TEST(BuilderFaults, AFaultySourceIsNamedAndTheDataFolderKeepsItsFiles) {
  testsupport::TempFolder sources, out;
  fs::copy(VARNOK_DATABUILD_SOURCES, sources.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  sources.write("homeworld_land.txt", "sea 12\nland 500 500 100 100 twenty\nstart 500 500 4\n");
  // The kept file has a name the builder itself writes, so a run that wrote anything before
  // finding the fault would show.
  out.write("ariel_36bi.font", "kept");
  std::string errors;
  EXPECT_EQ(runBuilder(sources.path(), out.path(), errors), 1);
  EXPECT_NE(errors.find("homeworld_land.txt: line 2: land: \"twenty\" is not a number"), std::string::npos) << errors;
  const auto files = everyFile(out.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::string(files.begin()->second.begin(), files.begin()->second.end()), "kept");

  // The land is made valid again, so the fault found next is the one in the picture list.
  sources.write("homeworld_land.txt", "sea 30\nstart 500 500 4\n");
  sources.write("pictures.txt", "splash/a.png 64 64 gradient 000000 ffffff\nsplash/b.png 64 64 plasma 000000 ffffff\n");
  EXPECT_EQ(runBuilder(sources.path(), out.path(), errors), 1);
  EXPECT_NE(errors.find("pictures.txt: line 2: unknown kind \"plasma\""), std::string::npos) << errors;
  // The first line is valid, yet its picture must not appear: one bad line holds back the whole
  // run's output.
  EXPECT_FALSE(fs::exists(out.file("splash/a.png")));
  // In turn: an unknown motif, a colour that is not hex, one with a wrong digit, a word too many,
  // and no motif.
  for (const char* motif : {"castle", "house red", "house 12345g", "house 102030 more", ""}) {
    sources.write("pictures.txt", std::string("cards/a.png 64 40 card 000000 ffffff ") + motif + "\n");
    EXPECT_EQ(runBuilder(sources.path(), out.path(), errors), 1) << motif;
    EXPECT_NE(errors.find("pictures.txt: line 1: a card names its motif"), std::string::npos) << motif << ": " << errors;
    EXPECT_FALSE(fs::exists(out.file("cards/a.png"))) << motif;
  }
  for (const char* motifs : {"64 64 castle", "64 64 orb:red", "60 64 orb", "64 64"}) {
    // "64 64" is five characters long, so the kind and its colours go in right after the size: "64
    // 64 powericons 00000000 00000000 castle".
    const std::string sheet = std::string(motifs).insert(5, " powericons 00000000 00000000");
    sources.write("pictures.txt", "sprites/i.png " + sheet + "\n");
    EXPECT_EQ(runBuilder(sources.path(), out.path(), errors), 1) << sheet;
    EXPECT_NE(errors.find("pictures.txt: line 1: a god-power sheet"), std::string::npos) << sheet << ": " << errors;
  }
  for (const char* motifs : {"1024 1024 orb cone figure", "1024 1024 orb cone figure house tree",
                             "512 1024 orb cone figure house", "1024 1024 orb cone castle house"}) {
    // These sizes differ in length, so the place is found instead: searching from index 5 skips
    // the space between width and height and stops at the one after the height.
    const std::string sheet = std::string(motifs).insert(std::string(motifs).find(' ', 5), " rewardicons 00000000 00000000");
    sources.write("pictures.txt", "sprites/r.png " + sheet + "\n");
    EXPECT_EQ(runBuilder(sources.path(), out.path(), errors), 1) << sheet;
    EXPECT_NE(errors.find("pictures.txt: line 1: a reward icon sheet"), std::string::npos) << sheet << ": " << errors;
    EXPECT_FALSE(fs::exists(out.file("sprites/r.png"))) << sheet;
  }

  // A data folder not there yet is made.
  EXPECT_EQ(runBuilder(VARNOK_DATABUILD_SOURCES, out.file("new"), errors), 0) << errors;
  EXPECT_TRUE(fs::exists(out.file("new/homeworld/hw_terrain.png")));

  // A source folder that does not exist is refused with the same exit code as a faulty line.
  EXPECT_EQ(runBuilder(sources.path() + "/none", out.path(), errors), 1);
  EXPECT_NE(errors.find("cannot read"), std::string::npos) << errors;
}

}  // namespace
