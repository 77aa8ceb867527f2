/*
 * Parses particle files held in memory. ReadContainer reads the header, then follows its offsets
 * to the directory, the pair table and the picture section to fill a File. Item records stay
 * unread until ReadParticleSystemAt or ReadFolderAt is given an offset, such as a directory
 * node's; Records then walks the record field by field and keeps only a few values. Everything
 * goes through a Reader that zero-fills what is missing and notes the shortfall, so loops and
 * callers test Ok() instead of each single read.
 */
#include <cstring>

#include "particles/ptc_file.h"

namespace ptc {

namespace {

// The smallest bytes an element of each counted list takes: a count above the bytes that remain
// divided by this cannot be sound, so it is refused before anything is allocated.
constexpr uint32_t kMinDirChild = 1 + 1 + 4;    // kind, empty name, item offset
constexpr uint32_t kMinKey = 24 + 1 + 2;        // point and handles, tag, two bytes
constexpr uint32_t kMinOldKey = 4 + 4 + 1;
constexpr uint32_t kMinPicture = 1 + 1 + 4 + 4 + 40;  // names, length, counted block
constexpr uint32_t kMinPictureList = 12;
// One empty name from the first loop in Frames plus four floats from the second; both loops run
// over the same count.
constexpr uint32_t kMinFrame = 1 + 16;
constexpr uint32_t kMinShape = 4 + 4;
constexpr uint32_t kMinMeta = 2;
constexpr uint32_t kMinEvent = 9;
// Also the exact size of a point, because Track skips count times this value; it cannot be lowered
// as a mere bound.
constexpr uint32_t kMinTrackPoint = 16;
constexpr uint32_t kMinChild = 1 + 4;
constexpr uint32_t kMinType = 4 + 1;
constexpr uint32_t kMinAtlasFile = 1 + 8;

constexpr int kShapeCircle = 0;
constexpr int kShapeLast = 8;  // circle, ellipse, font, image, line, model, point, rectangle, square

constexpr float kDefaults[TYPE_PARAMS] = {10.0f, 1.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.5f, 0.0f};

}  // namespace

// ---- names and the reader -------------------------------------------------------------------

void Name::Set(const char* s) {
  // Null gives an empty name, and a long string is cut so that the closing zero still fits.
  size_t n = s ? std::strlen(s) : 0;
  if (n > kNameBytes - 1) n = kNameBytes - 1;
  if (n) std::memcpy(text, s, n);
  text[n] = 0;
}

bool Name::Equals(const char* s) const { return s && std::strcmp(text, s) == 0; }

// Copies what remains, zeroes the rest of the output and sets short_. With 3 bytes left, a 4-byte
// read yields those 3 and a zero, so callers never see uninitialised data. A null out only moves
// the position, which is how Skip works.
void Reader::Bytes(void* out, uint32_t n) {
  uint32_t take = n;
  if (take > Remaining()) {
    take = Remaining();
    short_ = true;
  }
  if (out) {
    if (take) std::memcpy(out, data_ + pos_, take);
    if (take < n) std::memset(static_cast<uint8_t*>(out) + take, 0, n - take);
  }
  pos_ += take;
}

void Reader::Skip(uint32_t n) { Bytes(nullptr, n); }

uint8_t Reader::U8() {
  uint8_t b = 0;
  Bytes(&b, 1);
  return b;
}

int32_t Reader::I32() {
  uint8_t b[4];
  Bytes(b, 4);
  // Little-endian. The top byte is made unsigned before its shift, since 0x80 or more shifted by
  // 24 does not fit a signed int. Bytes 01 02 00 00 give 1 + 512 = 513.
  return static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
}

float Reader::F32() {
  const uint32_t bits = U32();
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

void Reader::Str(Name& out) {
  // The length byte can be 255 and a closing zero follows, so Name::text must hold at least 256
  // bytes.
  const uint8_t n = U8();
  Bytes(out.text, n);
  out.text[n] = 0;
}

void Reader::SkipStr() { Skip(U8()); }

// A seek outside the image clamps the position and counts as a failed read. A valid seek leaves
// short_ alone, so an earlier failure is not forgotten. The offset is 64-bit so that stepping back
// 4 from a small position becomes negative rather than wrapping.
void Reader::Seek(int64_t offset) {
  if (offset < 0 || offset > size_) {
    short_ = true;
    pos_ = offset < 0 ? 0 : size_;
    return;
  }
  pos_ = static_cast<uint32_t>(offset);
}

// Reads an element count and returns 0 on failure, so the caller's loop does not run. Dividing the
// remaining bytes avoids the overflow a multiplication could have: with 100 bytes left and 27 per
// element, 3 is accepted and 4 is refused.
int32_t Reader::Count(uint32_t minBytes) {
  const int32_t n = I32();
  if (n < 0 || (minBytes && static_cast<uint32_t>(n) > Remaining() / minBytes)) {
    Fail();
    return 0;
  }
  return n;
}

float DefaultParam(int param) { return param >= 0 && param < TYPE_PARAMS ? kDefaults[param] : 0.0f; }

float ParticleType::Param(int param) const {
  if (param < 0 || param >= TYPE_PARAMS) return 0.0f;
  // The first key's y stands for the whole curve; a block without keys falls back to the default.
  return params[param].keyCount > 0 ? params[param].firstY : kDefaults[param];
}

uint32_t Header::Identity() const {
  if (storedIdentity) return storedIdentity;
  // With no stored identity, one is derived from four header fields. The sum is unsigned so that
  // it wraps instead of overflowing.
  return static_cast<uint32_t>(directoryOffset) + static_cast<uint32_t>(valueD) + static_cast<uint32_t>(pictureOffset) +
         static_cast<uint32_t>(valueE);
}

bool IsAcceptedEditorVersion(const char* version) {
  // "1." + a two-digit number from 18 to 45 + " (release)".
  if (!version || std::strlen(version) != 14) return false;
  // The length test above keeps every index here in range: 4 characters, then the 10 of the
  // suffix. "1.18 (release)" passes and "1.46 (release)" does not.
  if (std::strncmp(version, "1.", 2) != 0 || std::strcmp(version + 4, " (release)") != 0) return false;
  if (version[2] < '0' || version[2] > '9' || version[3] < '0' || version[3] > '9') return false;
  const int n = (version[2] - '0') * 10 + (version[3] - '0');
  return n >= 18 && n <= 45;
}

// ---- records --------------------------------------------------------------------------------

namespace {

// Each method consumes exactly one block from the shared reader. Most blocks carry no length, so
// one field missed or read at the wrong width shifts everything after it. Values that are not kept
// must still be read in order.
struct Records {
  Reader& r;
  // ---- small blocks whose inner layout is ours (SIMULATION.md) ----
  void Track() {
    const int32_t n = r.Count(kMinTrackPoint);
    r.Skip(static_cast<uint32_t>(n) * kMinTrackPoint);
  }
  void WordBlock() {
    const int32_t n = r.Count(4);
    r.Skip(static_cast<uint32_t>(n) * 4);
  }
  void NineFields() { r.Skip(36); }
  void Eight() { r.Skip(8); }
  void Ints(int n) { r.Skip(4u * n); }
  void Floats(int n) { r.Skip(4u * n); }

  void ItemHeader(Name* name, int32_t* version) {
    int32_t w = r.I32();
    // The newer form opens with a marker and three words before the version; in the older form
    // this first word already is the version.
    if (w == kItemMarker) {
      r.I32();
      r.I32();
      r.I32();
      w = r.I32();
    }
    if (version) *version = w;
    Name scratch;
    r.Str(name ? *name : scratch);
    r.U8();
  }
  // As in ItemHeader, a marker in place of the value announces a longer form with the real value
  // further on. Three words close both forms.
  int32_t Tagged() {
    r.U8();
    int32_t value = r.I32();
    if (value == kExtendedMarker) {
      r.I32();
      r.U8();
      value = r.I32();
    }
    Ints(3);
    return value;
  }
  void Reference() {
    r.SkipStr();
    r.SkipStr();
    Ints(7);
    r.SkipStr();
  }
  void Meta() {
    const int32_t version = r.I32();
    if (version >= 1) r.I32();
    const int32_t n = r.Count(kMinMeta);
    for (int32_t i = 0; i < n && r.Ok(); ++i) {
      r.SkipStr();
      r.SkipStr();
    }
  }
  void Events() {
    Ints(2);
    const int32_t n = r.Count(kMinEvent);
    for (int32_t i = 0; i < n && r.Ok(); ++i) {
      Ints(2);
      r.SkipStr();
    }
  }
  void Physics() {
    Ints(2);
    Floats(1);
    Ints(1);
    Floats(2);
    r.Skip(3);
    Floats(5);
    r.U8();
  }

  // A picture entry; its image stays in the file image (offset and length).
  void PictureEntry(Picture* out) {
    Picture scratch;
    Picture& p = out ? *out : scratch;
    r.Str(p.name);
    r.Str(p.name2);
    int32_t k = r.I32();
    int32_t e = 0;
    // Without the marker, k is already the data length and the entry version stays 0, which also
    // turns off the version-dependent words after the image.
    if (k == kPictureMarker) {
      e = r.I32();
      r.Str(p.name3);
      if (e >= 1) {
        r.SkipStr();
        r.SkipStr();
      }
      k = r.I32();
    } else {
      p.name3 = p.name;
    }
    p.entryVersion = e;
    // Checked before the cast and the skip, so dataOffset and dataLength describe a range that
    // lies inside the reader's data.
    if (k < 0 || static_cast<uint32_t>(k) > r.Remaining()) {
      r.Fail();
      return;
    }
    p.dataOffset = r.Pos();
    p.dataLength = static_cast<uint32_t>(k);
    r.Skip(p.dataLength);
    if (e >= 2) Ints(6);
    if (e >= 3) r.I32();
    if (e >= 4) r.I32();
    // The counted block: ten words follow the count even when it says fewer than nine.
    const int32_t c = r.I32();
    Ints(10);
    // From 9 upwards the block holds c + 1 words: c = 12 gives the ten above plus 3 more, 13 in
    // all. The bound keeps extra small enough for the cast to int.
    if (c > 9) {
      const uint32_t extra = static_cast<uint32_t>(c - 9);
      if (extra > r.Remaining() / 4) {
        r.Fail();
        return;
      }
      Ints(static_cast<int>(extra));
    }
  }
  // A picture list; the first entry goes to *first when asked.
  void PictureList(Picture* first, bool* gotFirst) {
    Ints(2);
    const int32_t n = r.Count(kMinPicture);
    for (int32_t i = 0; i < n && r.Ok(); ++i) {
      // Later entries are parsed only to move past them. An empty list leaves *first and *gotFirst
      // untouched.
      if (i == 0 && first) {
        PictureEntry(first);
        if (gotFirst) *gotFirst = r.Ok();
      } else {
        PictureEntry(nullptr);
      }
    }
  }
  void Trailer() {
    PictureEntry(nullptr);
    const int32_t t = r.I32();
    Ints(3);
    if (t >= 1) Meta();
    if (t >= 2) WordBlock();
  }
  void CommonBody() {
    const int32_t b = r.I32();
    Ints(6);
    Floats(2);
    r.U8();
    Ints(6);
    if (b >= 1) Floats(6);
    if (b >= 2) {
      Floats(1);
      Tagged();
      Eight();
      Ints(1);
      Eight();
      Floats(3);
      Track();
      Track();
      // Not cumulative like the other tests: this field is one byte in version 3 and a full word
      // from version 4 on.
      if (b == 3) r.U8();
      if (b >= 4) r.I32();
    }
    if (b >= 5) NineFields();
    Tagged();
    PictureList(nullptr, nullptr);
    Reference();
  }

  // ---- parameter blocks ----
  void Keys(int32_t version, ParamBlock* out) {
    // Versions from 1 on store a point, four handle floats, a tag and two bytes per key; version 0
    // stores a point and one byte. Only the key count and the first point are kept.
    const bool full = version >= 1;
    const int32_t n = r.Count(full ? kMinKey : kMinOldKey);
    if (out) out->keyCount = n;
    for (int32_t i = 0; i < n && r.Ok(); ++i) {
      const float x = r.F32(), y = r.F32();
      if (full) {
        Floats(4);
        if (r.U8() == kKeyExtended) {
          r.I32();
          r.F32();
          r.U8();
        }
        r.Skip(2);
      } else {
        r.U8();  // an old key: its handles are (-10, 0) and (10, 0)
      }
      if (i == 0 && out) {
        out->firstX = x;
        out->firstY = y;
      }
    }
  }
  // Returns the block version because IntervalBlock must read its second key list in the same form
  // as the first.
  int32_t PlainBlock(ParamBlock* out) {
    int32_t k = r.I32();
    // Stays in force when there is no marker, so the tail of an unmarked block is read with all
    // the fields of this version.
    int32_t g = kWriterBlockVersion;
    if (k == kParamMarker) {
      g = r.I32();
      if (g >= 2) {
        r.I32();
        r.U8();
      }
      if (g >= 3) {
        r.F32();
        r.U8();
      }
    } else {
      // Not the marker: the word was the key count of a block of the newest form.
      r.Seek(static_cast<int64_t>(r.Pos()) - 4);
    }
    Keys(g, out);
    if (g >= 4) r.I32();
    if (g >= 5) Ints(3);
    if (g >= 6) {
      Ints(6);
      Floats(6);
      Ints(6);
      r.Skip(2);
      if (g >= 7) Floats(2);
    }
    return g;
  }
  // A plain block, a second key list and one word. The second curve is read but not kept.
  void IntervalBlock(ParamBlock* out) {
    const int32_t g = PlainBlock(out);
    Keys(g, nullptr);
    r.I32();
  }
  void MinMaxBlock(ParamBlock* out) {
    IntervalBlock(out);
    Floats(2);
  }

  // ---- emitter shapes: only the current one is kept ----
  void Shapes(int32_t* current) {
    r.I32();
    const int32_t code = r.I32();
    if (current) *current = code;
    const int32_t n = r.Count(kMinShape);
    for (int32_t i = 0; i < n && r.Ok(); ++i) {
      const int32_t kind = r.I32();
      // An unknown kind cannot be stepped over, because the kind decides whether two more bytes
      // follow the block.
      if (kind < 0 || kind > kShapeLast) {
        r.Fail();
        return;
      }
      if (r.I32() == kShapeMarker) {
        r.I32();
        r.I32();
        r.U8();
        r.F32();
        r.U8();
      }
      IntervalBlock(nullptr);
      if (kind == kShapeCircle) r.Skip(2);
    }
    // *current is already set by now, so a caller must check the reader before using the code.
    if (code < 0 || code > kShapeLast) r.Fail();
  }

  // ---- frames ----
  void Frames(int32_t p, ParticleType& t) {
    // Up to version 2 the frames are just a picture list. Later versions store all names first,
    // then all frame geometry, hence two loops over one count.
    if (p <= 2) {
      PictureList(&t.picture, &t.hasPicture);
      return;
    }
    const uint8_t embedded = r.U8();
    int32_t k = r.I32();
    const bool threeNames = k == kFrameNamesMarker;
    if (threeNames) k = r.I32();
    // On either path the last word read was the frame count. Stepping back 4 bytes lets Count read
    // it again with its bound check: a count at 200 leaves the position at 204, then back at 200.
    r.Seek(static_cast<int64_t>(r.Pos()) - 4);
    const int32_t n = r.Count(kMinFrame);
    for (int32_t i = 0; i < n && r.Ok(); ++i) {
      r.SkipStr();
      if (threeNames) {
        r.SkipStr();
        r.SkipStr();
      }
      if (p >= 16) Ints(6);
    }
    for (int32_t i = 0; i < n && r.Ok(); ++i) {
      Floats(4);
      if (p >= 6) Ints(2);
    }
    Ints(2);
    if (p >= 13) Floats(2);
    if (embedded) PictureList(&t.picture, &t.hasPicture);
  }

  bool Type(ParticleType& t) {
    int32_t p = r.I32(), q = 0;
    // The marker form adds a sub-version before the type version. A non-zero q matters only from
    // version 20 on, where it brings in the event blocks.
    if (p == kItemMarker) {
      q = r.I32();
      p = r.I32();
    }
    t.version = p;
    r.Str(t.name);
    if (p >= 7) r.U8();
    t.additive = r.U8();
    r.I32();
    r.Skip(2);
    if (p >= 5) r.U8();
    r.Skip(3);
    if (p >= 10) r.U8();
    r.U8();
    r.I32();
    r.Skip(5);
    Ints(3);
    Ints(2);
    r.U8();
    Ints(3);
    if (p >= 11) r.U8();
    if (p >= 9) r.I32();
    // The nesting works because the thresholds rise inwards: each version adds fields at a fixed
    // place among the older ones. A new field belongs at its place in the byte order, not at the
    // end.
    if (p >= 1) {
      r.I32();
      r.U8();
      if (p >= 8) {
        r.U8();
        if (p >= 17) r.U8();
        if (p >= 12) {
          r.I32();
          r.F32();
          r.I32();
          if (p >= 14) r.U8();
          if (p >= 18) {
            r.I32();
            Tagged();
            if (p >= 19) {
              Physics();
              if (p >= 20) {
                Meta();
                if (q != 0) {
                  WordBlock();
                  Events();
                  WordBlock();
                }
              }
            }
          }
        }
      }
    }
    Frames(p, t);
    PlainBlock(&t.params[PARAM_RATE]);
    // Files hold these in index order right after the rate. The curves that follow have no slot in
    // ParticleType and are read only to reach the shapes.
    for (int i = 1; i <= 7; ++i) MinMaxBlock(&t.params[i]);
    IntervalBlock(nullptr);
    // Same curve in both branches; older versions store it without the second key list.
    if (p < 2) PlainBlock(nullptr); else IntervalBlock(nullptr);
    if (p < 17) PlainBlock(nullptr); else IntervalBlock(nullptr);
    for (int i = 0; i < 6; ++i) PlainBlock(nullptr);
    Shapes(&t.shapeCode);
    IntervalBlock(nullptr);
    IntervalBlock(nullptr);
    return r.Ok();
  }

  bool System(ParticleSystem& s) {
    int32_t v = 0;
    ItemHeader(&s.name, &v);
    s.version = v;
    // The record repeats the name after its header, and this second one is what the system keeps.
    Name second;
    r.Str(second);
    s.name = second;
    s.lifetimeMs = r.I32();
    Ints(5);
    s.infinite = r.U8();
    r.I32();
    r.U8();
    s.colour = r.U32();
    if (v >= 4) Tagged();
    PictureList(nullptr, nullptr);
    Ints(5);
    if (v >= 7) r.U8();
    if (v >= 9) {
      Ints(3);
      // This word is gone from version 14 on, so here an older version reads more than a newer
      // one.
      if (v <= 13) r.I32();
      Floats(6);
      if (v >= 10) {
        Floats(1);
        Tagged();
        Eight();
        Ints(1);
        Eight();
        Floats(3);
        r.U8();
        Track();
        Track();
        // A byte in version 12 and a word from 13 on, the same widening as in CommonBody.
        if (v == 12) r.U8();
        if (v >= 13) r.I32();
        if (v >= 15) NineFields();
      }
    }
    Ints(6);
    r.U8();
    r.I32();
    r.U8();
    if (v >= 8) r.U8();
    Ints(4);
    Floats(2);
    if (v >= 2) r.U8();
    if (v >= 11) r.U8();
    const int32_t m = r.Count(kMinType);
    s.types.clear();
    for (int32_t i = 0; i < m && r.Ok(); ++i) {
      s.types.emplace_back();
      // Parsed in place; the reference stays valid because Type does not grow s.types. On failure
      // the system is left partly filled.
      if (!Type(s.types.back())) return false;
    }
    for (int i = 0; i < 11; ++i) PlainBlock(nullptr);
    IntervalBlock(nullptr);
    IntervalBlock(nullptr);
    Shapes(nullptr);
    Reference();
    if (v >= 16) Trailer();
    return r.Ok();
  }

  // Walks a folder record with its nested children and keeps nothing, so the result says only
  // whether the record parses. The depth limit stops deeply nested data from exhausting the stack.
  bool Folder(int depth) {
    if (depth > kMaxFolderDepth) {
      r.Fail();
      return false;
    }
    ItemHeader(nullptr, nullptr);
    int32_t k = r.I32();
    if (k == kExtendedMarker) {
      const int32_t u = r.I32();
      if (u >= 2) CommonBody();
      if (u >= 3) Trailer();
      r.Skip(2);
    } else {
      r.Seek(static_cast<int64_t>(r.Pos()) - 4);
    }
    const int32_t n = r.Count(kMinChild);
    for (int32_t i = 0; i < n && r.Ok(); ++i) {
      const uint8_t kind = r.U8();
      switch (kind) {
        case 0: {
          // The results of System and Folder need no check here: a failure stays in the reader,
          // and the loop condition sees it.
          ParticleSystem s;
          System(s);
          break;
        }
        case 1: Folder(depth + 1); break;
        case 2:
          ItemHeader(nullptr, nullptr);
          CommonBody();
          Trailer();
          Ints(2);
          r.U8();
          r.I32();
          break;
        case 3:
          ItemHeader(nullptr, nullptr);
          CommonBody();
          Trailer();
          r.I32();
          r.U8();
          break;
        default: r.Fail(); return false;  // nothing sound can be read past an unknown kind
      }
    }
    return r.Ok();
  }
};

// ---- the container --------------------------------------------------------------------------

bool ReadHeader(Reader& r, Header& h) {
  h.signature = r.U32();
  // An unknown signature is not reported as a read failure; ReadContainer recognises it by the
  // empty editor version.
  if (h.signature != kSignature && h.signature != kEarlySignature) return r.Ok();  // version stays empty
  r.Str(h.editorVersion);
  if (h.signature == kEarlySignature) return r.Ok();
  h.version = r.I32();
  h.flagA = r.U8();
  h.flagB = r.U8();
  h.valueC = r.I32();
  h.directoryOffset = r.I32();
  h.valueD = r.I32();
  const int32_t word = r.I32();
  // The word is either a marker followed by two offsets or, in the older form, the picture offset
  // itself.
  if (word == kPairTableMarker) {
    h.markerForm = true;
    h.pairTableOffset = r.I32();
    h.pictureOffset = r.I32();
  } else {
    h.pictureOffset = word;
  }
  h.valueE = r.I32();
  if (h.version >= 1) h.flagF = r.U8();
  if (h.version >= 4) {
    r.Str(h.stringG);
    const int32_t n = r.Count(kMinAtlasFile);
    for (int32_t i = 0; i < n && r.Ok(); ++i) {
      AtlasFile a;
      r.Str(a.name);
      a.a = r.I32();
      a.b = r.I32();
      h.atlasFiles.push_back(a);
    }
  }
  if (h.version >= 5) h.flagH = r.U8();
  if (h.version >= 6) h.storedIdentity = r.U32();
  return r.Ok();
}

// Appends a node, then its subtree, so a parent comes before its descendants and the root is node
// 0 with parent -1.
bool ReadDirNode(Reader& r, File& f, int32_t parent, bool folder, int depth) {
  if (depth > kMaxFolderDepth) {
    r.Fail();
    return false;
  }
  const int32_t index = static_cast<int32_t>(f.nodes.size());
  f.nodes.emplace_back();
  {
    // This reference must not outlive the block: reading children appends to f.nodes and may move
    // it, so later accesses go through the index.
    DirNode& n = f.nodes.back();
    n.folder = folder;
    n.parent = parent;
    r.Str(n.name);
    n.itemOffset = r.I32();
  }
  if (!folder) return r.Ok();
  int32_t k = r.I32();
  if (k == kExtendedMarker) {
    f.nodes[index].value = r.I32();
    f.nodes[index].groupFlag = r.U8();
    f.nodes[index].flag = r.U8();
  } else {
    r.Seek(static_cast<int64_t>(r.Pos()) - 4);
  }
  const int32_t count = r.Count(kMinDirChild);
  for (int32_t i = 0; i < count && r.Ok(); ++i) {
    // Zero means folder here, the opposite of the kind byte in a folder's item record, where 1
    // means folder.
    const bool childFolder = r.U8() == 0;
    // Taken before the call, since the child is the first node the call appends.
    const int32_t child = static_cast<int32_t>(f.nodes.size());
    if (!ReadDirNode(r, f, index, childFolder, depth + 1)) return false;
    f.nodes[index].children.push_back(child);
  }
  return r.Ok();
}

}  // namespace

int32_t ReadContainer(File& f, const uint8_t* image, uint32_t size, const char** why) {
  const char* scratch = nullptr;
  // Lets every exit write its reason without testing why; a null why sends them to scratch.
  const char*& reason = why ? *why : scratch;
  f = File{};
  // ReadParticleSystemAt and ReadFolderAt later read through f.image, so the bytes must stay alive
  // as long as f is used.
  f.image = image;
  f.size = size;
  if (!image || size == 0) {
    reason = "no data";
    return kRefusedStream;
  }
  Reader r(image, size);
  if (!ReadHeader(r, f.header)) {
    reason = "the header is cut short";
    return kRefusedStream;
  }
  if (f.header.editorVersion.text[0] == 0) {
    reason = f.header.signature == kSignature || f.header.signature == kEarlySignature ? "no editor version"
                                                                                        : "not a particle file";
    return kRefusedStream;
  }
  if (!IsAcceptedEditorVersion(f.header.editorVersion.text)) {
    reason = "the editor version is not accepted";
    return kRefusedVersion;
  }
  if (f.header.directoryOffset == 0) {
    reason = "the file has no directory";
    return kRefusedVersion;
  }
  r.Seek(f.header.directoryOffset);
  if (!ReadDirNode(r, f, -1, true, 0)) {
    reason = "the directory is damaged";
    f.nodes.clear();
    return kRefusedStream;
  }
  if (f.header.pairTableOffset != 0) {
    r.Seek(f.header.pairTableOffset);
    const int32_t n = r.Count(8);
    for (int32_t i = 0; i < n && r.Ok(); ++i) {
      // Pairs are stored flat: pair i sits at 2i and 2i + 1, so 3 pairs make 6 entries.
      f.pairs.push_back(r.I32());
      f.pairs.push_back(r.I32());
    }
    if (!r.Ok()) {
      reason = "the pair table is damaged";
      return kRefusedStream;
    }
  }
  if (f.header.pictureOffset != 0) {
    r.Seek(f.header.pictureOffset);
    const int32_t n = r.Count(kMinPictureList);
    Records records{r};
    for (int32_t i = 0; i < n && r.Ok(); ++i) {
      f.pictureSection.emplace_back();
      records.Ints(2);
      const int32_t m = r.Count(kMinPicture);
      for (int32_t j = 0; j < m && r.Ok(); ++j) {
        f.pictureSection.back().emplace_back();
        records.PictureEntry(&f.pictureSection.back().back());
      }
    }
    if (!r.Ok()) {
      reason = "the picture section is damaged";
      return kRefusedStream;
    }
    // Atlas files prepared outside the file replace the pictures.
    if (!f.header.atlasFiles.empty()) f.pictureSection.clear();
  }
  f.identity = f.header.Identity();
  f.current = 0;
  reason = nullptr;
  return kOpened;
}

// Returns the first matching child or -1. Folders and emitter entries are searched apart, so one
// of each may share a name.
int32_t FindChild(const File& f, int32_t folder, const char* name, bool wantFolder) {
  if (folder < 0 || static_cast<size_t>(folder) >= f.nodes.size()) return -1;
  for (int32_t child : f.nodes[folder].children)
    if (f.nodes[child].folder == wantFolder && f.nodes[child].name.Equals(name)) return child;
  return -1;
}

// Returns a node index or -1. Two leading separators start at the root; otherwise the walk starts
// at f.current. A single leading or doubled inner separator gives an empty component, which is
// skipped, so "/a" means the same as "a".
int32_t ResolvePath(const File& f, const char* path) {
  if (f.nodes.empty() || !path) return -1;
  int32_t node = f.current;
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (separator(path[0]) && separator(path[1])) {
    node = 0;
    path += 2;
  }
  char part[kNameBytes];
  while (*path) {
    size_t n = 0;
    while (path[n] && !separator(path[n])) ++n;
    // A trailing separator makes this false, so "a/" matches only a folder, while "a" may also
    // match an emitter entry.
    const bool last = path[n] == 0;
    if (n >= sizeof part) return -1;
    std::memcpy(part, path, n);
    part[n] = 0;
    path += last ? n : n + 1;
    if (n == 0) continue;
    if (!f.nodes[node].folder) return -1;
    if (std::strcmp(part, "..") == 0) {
      if (f.nodes[node].parent < 0) return -1;
      node = f.nodes[node].parent;
      continue;
    }
    // The last component may name an emitter entry; a folder before it must be a folder.
    int32_t next = FindChild(f, node, part, true);
    if (next < 0 && last) next = FindChild(f, node, part, false);
    if (next < 0) return -1;
    node = next;
  }
  return node;
}

bool ReadParticleSystemAt(const File& f, int32_t offset, ParticleSystem& out) {
  // Offset 0 is refused because the file header lies there. The reader spans the whole image, so
  // positions count from the start of the file.
  if (!f.image || offset <= 0 || static_cast<uint32_t>(offset) >= f.size) return false;
  Reader r(f.image, f.size);
  r.Seek(offset);
  Records records{r};
  out = ParticleSystem{};
  return records.System(out) && r.Ok();
}

bool ReadFolderAt(const File& f, int32_t offset) {
  if (!f.image || offset <= 0 || static_cast<uint32_t>(offset) >= f.size) return false;
  Reader r(f.image, f.size);
  r.Seek(offset);
  Records records{r};
  return records.Folder(0) && r.Ok();
}

void ReadPlainParamBlock(Reader& r, ParamBlock* out) {
  Records records{r};
  records.PlainBlock(out);
}

void ReadPictureEntry(Reader& r, Picture* out) {
  Records records{r};
  records.PictureEntry(out);
}

// Makes a one-key block, so that ParticleType::Param returns the value even where it is 0 and the
// default is not.
ParamBlock ParamOf(float value) {
  ParamBlock b;
  b.keyCount = 1;
  b.firstX = 0;
  b.firstY = value;
  return b;
}

}  // namespace ptc
