// Particle effect files (".ptc"): the container (header, directory of folders and emitters,
// picture section, pair table), the item records the directory points at, and a writer that makes
// files the reader takes back field for field. SIMULATION.md beside this header lists the fields the
// kit's simulation reads and the layouts this code gives to blocks whose inner form is ours.
//
// Effect files are outside data. Every read is bounded by the image: a read that passes the end
// yields only the bytes that remain and marks the reader as cut short, and a cut-short record is
// refused. Counts are checked against the bytes that remain before anything is allocated, folder
// nesting is capped, and child kinds, shape codes and key counts that no sound file holds are
// refused, so a hostile file costs a refusal and never a large allocation or an over-read.
//
// Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qxcrt/qxcrt.h"

namespace ptc {

template <typename T>
using Vec = std::vector<T, qxcrt::Allocator<T>>;

constexpr uint32_t kSignature = 0x05554942u;
constexpr uint32_t kEarlySignature = 0x05425071u;
constexpr int32_t kPairTableMarker = 0x035D4457;
constexpr int32_t kExtendedMarker = 0x001B4DA8;
constexpr int32_t kItemMarker = -1;  // 0xFFFFFFFF
constexpr int32_t kPictureMarker = static_cast<int32_t>(0x95746712u);
constexpr int32_t kFrameNamesMarker = static_cast<int32_t>(0x97492116u);
constexpr int32_t kParamMarker = 0x6289FE31;
constexpr int32_t kShapeMarker = 0x00961453;
constexpr uint8_t kKeyExtended = 127;

// What the writer writes.
constexpr int32_t kWriterFormatVersion = 6;
constexpr int32_t kWriterBodyVersion = 5;
constexpr int32_t kWriterTrailerVersion = 2;
constexpr int32_t kWriterSystemVersion = 16;
constexpr int32_t kWriterTypeVersion = 20;
constexpr int32_t kWriterBlockVersion = 7;
constexpr int32_t kWriterFolderVersion = 3;
constexpr int32_t kWriterPictureVersion = 4;
constexpr const char* kWriterEditorVersion = "1.45 (release)";

// Bounds of our own: deeper nesting than this is refused (a real tree is a few levels deep).
constexpr int kMaxFolderDepth = 32;
// The fixed strings are a length byte and up to 255 bytes.
constexpr int kNameBytes = 256;

// Open results of the kit (OpenImage): -1 opened; the two refusals.
constexpr int32_t kOpened = -1;
constexpr int32_t kRefusedStream = -2;   // no stream, unknown signature, empty version, identity taken, damage
constexpr int32_t kRefusedVersion = -3;  // editor version not accepted, or no directory

struct Name {
  char text[kNameBytes] = {};  // always terminated
  void Set(const char* s);
  bool Equals(const char* s) const;
};

struct AtlasFile {
  Name name;
  int32_t a = 0, b = 0;
};

struct Header {
  uint32_t signature = 0;
  Name editorVersion;
  int32_t version = 0;
  uint8_t flagA = 1, flagB = 1;
  int32_t valueC = 0;
  int32_t directoryOffset = 0;
  int32_t valueD = 0;
  int32_t pictureOffset = 0;  // the stored word, 0 when the marker form holds it
  bool markerForm = false;
  int32_t pairTableOffset = 0;
  int32_t valueE = 0;
  uint8_t flagF = 0;
  Name stringG;
  Vec<AtlasFile> atlasFiles;
  uint8_t flagH = 0;
  uint32_t storedIdentity = 0;
  // The identity field, or the sum of the four header words when it is 0.
  uint32_t Identity() const;
};

// A node of the directory: folders and emitter entries in one flat list, children by index.
struct DirNode {
  bool folder = false;
  Name name;
  int32_t itemOffset = 0;
  int32_t value = 0;
  uint8_t groupFlag = 0;  // a folder loaded as one emitter group
  uint8_t flag = 0;
  int32_t parent = -1;
  Vec<int32_t> children;
};

// A picture entry: its names and where its image file lies in the file image.
struct Picture {
  Name name, name2, name3;
  int32_t entryVersion = 0;
  uint32_t dataOffset = 0;
  uint32_t dataLength = 0;
};

// A parameter block reduced to what the simulation reads: its first key's point.
struct ParamBlock {
  int32_t keyCount = 0;
  float firstX = 0, firstY = 0;
};

// The parameters of a particle type that the simulation reads (SIMULATION.md).
enum TypeParam : int {
  PARAM_RATE = 0,     // particles a second (plain block)
  PARAM_LIFE = 1,     // seconds (min-max block 1)
  PARAM_SIZE = 2,     // world units (min-max 2)
  PARAM_RISE = 3,     // units a second along the vertical (min-max 3)
  PARAM_DRIFT = 4,    // units a second along the emitter's direction (min-max 4)
  PARAM_RADIUS = 5,   // spawn radius (min-max 5)
  PARAM_FADE = 6,     // share of the life at its end over which a particle fades out (min-max 6)
  PARAM_SPARE = 7,    // min-max 7, read and kept
  TYPE_PARAMS = 8
};
// The value a parameter takes when its block holds no key.
float DefaultParam(int param);

struct ParticleType {
  Name name;
  int32_t version = 0;
  uint8_t additive = 0;
  ParamBlock params[TYPE_PARAMS];
  int32_t shapeCode = 6;  // the current emitter shape (point)
  bool hasPicture = false;
  Picture picture;  // the first embedded frame picture
  float Param(int param) const;
};

struct ParticleSystem {
  Name name;
  int32_t version = 0;
  int32_t lifetimeMs = 0;  // 0: the kit's default
  uint8_t infinite = 0;
  uint32_t colour = 0;     // 0x00BBGGRR with alpha on top; 0 stands for white
  Vec<ParticleType> types;
};

// ---- the bounded reader ---------------------------------------------------------------------

class Reader {
 public:
  Reader(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
  // Reads n bytes; past the end only the bytes that remain (the rest zero) and short is set.
  void Bytes(void* out, uint32_t n);
  void Skip(uint32_t n);
  uint8_t U8();
  int32_t I32();
  uint32_t U32() { return static_cast<uint32_t>(I32()); }
  float F32();
  void Str(Name& out);
  void SkipStr();
  // A seek beyond the end stops at the end (and marks the reader short).
  void Seek(int64_t offset);
  uint32_t Pos() const { return pos_; }
  uint32_t Remaining() const { return size_ - pos_; }
  uint32_t Size() const { return size_; }
  const uint8_t* Data() const { return data_; }
  bool Short() const { return short_; }
  // Refuses the record in progress (a count or kind no sound file holds).
  void Fail() { short_ = true; }
  bool Ok() const { return !short_; }
  // A count read as int32 that cannot exceed the bytes left at minBytes each; refuses otherwise.
  int32_t Count(uint32_t minBytes);

 private:
  const uint8_t* data_;
  uint32_t size_;
  uint32_t pos_ = 0;
  bool short_ = false;
};

// ---- the container --------------------------------------------------------------------------

// The 28 accepted editor versions: "1.18 (release)" to "1.45 (release)".
bool IsAcceptedEditorVersion(const char* version);

struct File {
  const uint8_t* image = nullptr;
  uint32_t size = 0;
  Header header;
  Vec<DirNode> nodes;  // node 0 is the root folder
  Vec<int32_t> pairs;  // two words a pair
  Vec<Vec<Picture>> pictureSection;
  uint32_t identity = 0;
  int32_t current = 0;  // the current folder node
};

// Reads header, directory, pair table and picture section of the image (kept by reference):
// kOpened, or a refusal code with *why saying which part failed. The identity check against other
// open files is the kit's.
int32_t ReadContainer(File& file, const uint8_t* image, uint32_t size, const char** why);

// The child node of a folder by name, among folders (wantFolder) or emitter entries; -1 when none.
int32_t FindChild(const File& file, int32_t folder, const char* name, bool wantFolder);
// Resolves a path of "/" or "\" separated components ("..": the parent); a path starting with two
// separators starts at the root, any other at the current folder. The node, or -1.
int32_t ResolvePath(const File& file, const char* path);

// Reads the particle system record at an offset; false (the record refused) when it is cut short
// or holds what no sound file holds.
bool ReadParticleSystemAt(const File& file, int32_t offset, ParticleSystem& out);
// Reads and checks the folder record at an offset (the group's own record).
bool ReadFolderAt(const File& file, int32_t offset);

// Single records at the reader's position (what the checks of the record forms drive).
void ReadPlainParamBlock(Reader& r, ParamBlock* out);
void ReadPictureEntry(Reader& r, Picture* out);

// ---- the writer -----------------------------------------------------------------------------

// An emitter or folder of a file to write. Folders hold their children in order; a group folder
// is loaded as one emitter made of its emitter entries.
struct WriteNode {
  bool folder = false;
  Name name;
  uint8_t groupFlag = 0;
  ParticleSystem system;  // emitter entries only
  // Per particle type of the system, an image file to embed as its frame (may be empty).
  Vec<Vec<uint8_t>> typePictures;
  Vec<WriteNode> children;
};

struct WriteOptions {
  uint32_t identity = 0;  // 0: drawn at random from 1 to 0xFFFFFFFF
  uint8_t flagB = 1;
  const char* editorVersion = kWriterEditorVersion;
};

// The whole file for a root folder (its name is normally empty).
Vec<uint8_t> WriteFile(const WriteNode& root, const WriteOptions& options);

// A parameter block's first key at (0, value): what the writer stores for a parameter.
ParamBlock ParamOf(float value);

}  // namespace ptc
