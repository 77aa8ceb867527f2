/*
 * Serialises a tree of WriteNodes into a complete particle file in memory. WriteFile emits the
 * header with placeholder offsets, then the item records, the directory, an empty pair table and
 * an empty picture section, and patches each offset once its position is known. Out holds the byte
 * primitives and the record layouts; fields the tree does not supply get fixed values. The layouts
 * must match, field by field, what Records and ReadHeader read for the version numbers written
 * here.
 */
#include <cstring>

#include "particles/ptc_file.h"

namespace ptc {

namespace {

class Out {
 public:
  explicit Out(Vec<uint8_t>& bytes) : b_(bytes) {}
  void U8(uint8_t v) { b_.push_back(v); }
  void I32(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) b_.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  void U32(uint32_t v) { I32(static_cast<int32_t>(v)); }
  void F32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    U32(u);
  }
  // The length is stored in one byte, so longer strings are cut to 255. Null is written as an
  // empty string.
  void Str(const char* s) {
    size_t n = s ? std::strlen(s) : 0;
    if (n > 255) n = 255;
    U8(static_cast<uint8_t>(n));
    b_.insert(b_.end(), s, s + n);
  }
  void Raw(const uint8_t* data, size_t n) {
    if (n) b_.insert(b_.end(), data, data + n);
  }
  void Ints(int n, int32_t v = 0) {
    for (int i = 0; i < n; ++i) I32(v);
  }
  void Floats(int n, float v = 0) {
    for (int i = 0; i < n; ++i) F32(v);
  }
  int32_t Pos() const { return static_cast<int32_t>(b_.size()); }
  // Overwrites four bytes already written, in the same little-endian order as I32, without
  // changing the size.
  void Patch(int32_t at, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) b_[static_cast<size_t>(at) + i] = static_cast<uint8_t>(u >> (8 * i));
  }

  // ---- records, each in its newest form ----
  void ItemHeader(const char* name, int32_t version) {
    I32(kItemMarker);
    Ints(3);
    I32(version);
    Str(name);
    U8(0);
  }
  void Tagged(int32_t value) {
    U8(0);
    I32(kExtendedMarker);
    I32(0);
    U8(1);
    I32(value);
    Ints(3);
  }
  void Reference() {
    Str("");
    Str("");
    Ints(7);
    Str("");
  }
  void Picture(const char* name, const uint8_t* data, size_t size) {
    Str(name);
    Str(name);
    I32(kPictureMarker);
    I32(kWriterPictureVersion);
    Str(name);
    Str("");
    Str("");
    I32(static_cast<int32_t>(size));
    Raw(data, size);
    Ints(2, -1);  // a, b
    Ints(4);      // c, d, g, h
    I32(-1);      // the e >= 3 word when a is -1
    I32(1);
    // With a count of 9 the reader takes exactly the ten words that follow and no extra ones.
    I32(9);
    Ints(10);
  }
  void PictureList(const char* name, const uint8_t* data, size_t size, bool one) {
    Ints(2);
    I32(one ? 1 : 0);
    if (one) Picture(name, data, size);
  }
  void Meta() {
    I32(1);
    I32(0);
    I32(0);
  }
  void Trailer() {
    Picture("", nullptr, 0);
    I32(kWriterTrailerVersion);
    Ints(3);
    Meta();
    I32(0);  // the further block: no words
  }
  void Track() { I32(0); }
  void NineFields() {
    F32(3.0f);
    I32(1);
    F32(-200.0f);
    Floats(2);
    F32(200.0f);
    Floats(2);
    I32(1);
  }
  void CommonBody() {
    I32(kWriterBodyVersion);
    Ints(6);
    Floats(2);
    U8(0);
    Ints(6);
    Floats(6);
    F32(0);
    Tagged(0);
    // The reader skips this as one 8-byte field; two zero words fill it.
    Ints(2);  // 8-byte value
    I32(0);
    Ints(2);
    F32(1.0f);
    F32(0.5f);
    F32(0.5f);
    Track();
    Track();
    I32(3);  // mode
    NineFields();
    Tagged(0);
    PictureList("", nullptr, 0, false);
    Reference();
  }
  // At most one key is written, whatever keyCount says, because ParamBlock holds only the first
  // point. A block read with 5 keys comes back out with 1.
  void Keys(const ParamBlock& b) {
    I32(b.keyCount > 0 ? 1 : 0);
    if (b.keyCount <= 0) return;
    F32(b.firstX);
    F32(b.firstY);
    F32(-10.0f);
    F32(0);
    F32(10.0f);
    F32(0);
    U8(kKeyExtended);
    I32(0);
    F32(0);
    U8(1);
    U8(0);
    U8(0);
  }
  void PlainBlock(const ParamBlock& b) {
    I32(kParamMarker);
    I32(kWriterBlockVersion);
    I32(0);
    U8(0);
    F32(0);
    U8(0);
    Keys(b);
    I32(0);
    I32(-1);
    Ints(2, -1);
    Ints(6);
    Floats(6);
    Ints(6);
    U8(1);
    U8(0);
    Floats(2);
  }
  void IntervalBlock(const ParamBlock& b) {
    PlainBlock(b);
    // The second key list with no keys, then the word that closes the block.
    I32(0);
    I32(0);
  }
  void MinMaxBlock(const ParamBlock& b) {
    IntervalBlock(b);
    Floats(2);
  }
  void Shapes(int32_t code) {
    I32(0);
    I32(code);
    I32(1);
    // The list holds a single shape whose kind is the current code. The code must be from 0 to 8,
    // or the reader refuses the record.
    I32(code);
    I32(kShapeMarker);
    I32(code);
    I32(0);
    U8(0);
    F32(0);
    U8(0);
    IntervalBlock(ParamBlock{});
    if (code == 0) {  // a circle
      U8(0);
      U8(0);
    }
  }
  void Type(const ParticleType& t, const Vec<uint8_t>* picture) {
    const int32_t p = kWriterTypeVersion;
    I32(kItemMarker);
    // Zero here makes the reader expect no event blocks after Meta, so none may be written.
    I32(0);  // sub-version: no event blocks
    I32(p);
    Str(t.name.text);
    U8(1);
    U8(t.additive);
    I32(0);
    U8(0);
    U8(0);
    U8(0);
    U8(0);
    U8(0);
    U8(0);
    U8(0);
    U8(0);
    I32(0);
    for (int i = 0; i < 5; ++i) U8(0);
    Ints(3);
    Ints(2);
    U8(0);
    Ints(3);
    U8(1);
    I32(500);
    I32(5000);
    U8(0);
    U8(0);
    U8(0);
    I32(0);
    F32(1.0f);
    I32(0);
    U8(0);
    I32(2);
    Tagged(0);
    Ints(2);  // physics
    F32(0);
    I32(0);
    Floats(2);
    U8(0);
    U8(0);
    U8(0);
    Floats(5);
    U8(0);
    Meta();
    // One frame: embedded when the type has a picture.
    const bool embedded = picture && !picture->empty();
    U8(embedded ? 1 : 0);
    I32(1);
    Str(t.name.text);
    Ints(6, -1);
    F32(0);
    F32(0);
    F32(1.0f);
    F32(1.0f);
    Ints(2, -1);
    Ints(2);
    Floats(2);
    if (embedded) PictureList(t.name.text, picture->data(), picture->size(), true);
    PlainBlock(t.params[PARAM_RATE]);
    for (int i = 1; i <= 7; ++i) MinMaxBlock(t.params[i]);
    for (int i = 0; i < 3; ++i) IntervalBlock(ParamBlock{});
    for (int i = 0; i < 6; ++i) PlainBlock(ParamBlock{});
    Shapes(t.shapeCode);
    IntervalBlock(ParamBlock{});
    IntervalBlock(ParamBlock{});
  }
  void System(const WriteNode& n) {
    const ParticleSystem& s = n.system;
    ItemHeader(n.name.text, kWriterSystemVersion);
    Str(n.name.text);
    I32(s.lifetimeMs);
    Ints(5);
    U8(s.infinite);
    I32(0);
    U8(0);
    U32(s.colour);
    Tagged(0);
    PictureList("", nullptr, 0, false);
    Ints(5);
    U8(1);
    Ints(3);
    Floats(6);
    F32(0);
    Tagged(0);
    Ints(2);
    I32(0);
    Ints(2);
    F32(1.0f);
    F32(0.5f);
    F32(0.5f);
    U8(1);
    Track();
    Track();
    I32(3);
    NineFields();
    Ints(6);
    U8(0);
    I32(0);
    U8(0);
    U8(0);
    Ints(4);
    Floats(2);
    U8(0);
    U8(0);
    I32(static_cast<int32_t>(s.types.size()));
    // typePictures runs parallel to types and may be shorter; a type beyond its end is written
    // without a picture.
    for (size_t i = 0; i < s.types.size(); ++i)
      Type(s.types[i], i < n.typePictures.size() ? &n.typePictures[i] : nullptr);
    for (int i = 0; i < 11; ++i) PlainBlock(ParamBlock{});
    IntervalBlock(ParamBlock{});
    IntervalBlock(ParamBlock{});
    Shapes(6);
    Reference();
    Trailer();
  }
  void Folder(const WriteNode& n) {
    ItemHeader(n.name.text, 1);
    I32(kExtendedMarker);
    I32(kWriterFolderVersion);
    CommonBody();
    Trailer();
    U8(n.groupFlag);
    U8(0);
    I32(static_cast<int32_t>(n.children.size()));
    for (const WriteNode& c : n.children) {
      // 1 is a folder and 0 a system, the reverse of the byte WriteDirectory puts before a child.
      U8(c.folder ? 1 : 0);
      if (c.folder)
        Folder(c);
      else
        System(c);
    }
  }

 private:
  Vec<uint8_t>& b_;
};

// Item records first (each node's offset noted in visiting order), then the directory over them.
void WriteItems(Out& out, const WriteNode& n, Vec<int32_t>& offsets) {
  // Folder already nests its children's records, and each child then gets a record of its own for
  // the directory to point to. A system two levels below the root is therefore written three
  // times: inside the root, inside its folder and alone.
  offsets.push_back(out.Pos());
  if (n.folder)
    out.Folder(n);
  else
    out.System(n);
  for (const WriteNode& c : n.children) WriteItems(out, c, offsets);
}

void WriteDirectory(Out& out, const WriteNode& n, const Vec<int32_t>& offsets, size_t& next) {
  out.Str(n.name.text);
  // Takes offsets in the order WriteItems stored them, node first and then its children. Both
  // walks must visit the same nodes, so a node that is not a folder must have no children.
  out.I32(offsets[next++]);
  if (!n.folder) return;
  out.I32(kExtendedMarker);
  out.I32(0);
  out.U8(n.groupFlag);
  out.U8(0);
  out.I32(static_cast<int32_t>(n.children.size()));
  for (const WriteNode& c : n.children) {
    out.U8(c.folder ? 0 : 1);
    WriteDirectory(out, c, offsets, next);
  }
}

uint32_t DrawIdentity() {
  // 1 to 0xFFFFFFFF from the runtime's 15-bit generator.
  uint32_t v = 0;
  // Three draws fill 32 bits: the last two give the low 30, and only the two lowest bits of the
  // first survive the shifts.
  for (int i = 0; i < 3; ++i) v = v << 15 ^ static_cast<uint32_t>(qxcrt::rand());
  // Zero is avoided because the reader takes a stored zero to mean that no identity is present.
  return v == 0 ? 1u : v;
}

}  // namespace

Vec<uint8_t> WriteFile(const WriteNode& root, const WriteOptions& options) {
  Vec<uint8_t> bytes;
  Out out(bytes);
  out.U32(kSignature);
  // ReadContainer opens the result only if this string passes IsAcceptedEditorVersion.
  out.Str(options.editorVersion);
  out.I32(kWriterFormatVersion);
  out.U8(1);  // flag A
  out.U8(options.flagB);
  out.I32(0);  // C
  // The three noted positions hold zeros until the sections they point to are reached.
  const int32_t directoryAt = out.Pos();
  out.I32(0);
  out.I32(0);  // D
  out.I32(kPairTableMarker);
  const int32_t pairAt = out.Pos();
  out.I32(0);
  const int32_t pictureAt = out.Pos();
  out.I32(0);
  out.I32(0);  // E
  out.U8(0);   // F
  out.Str("");  // G
  out.I32(0);   // no atlas files
  out.U8(0);    // H
  out.U32(options.identity ? options.identity : DrawIdentity());

  Vec<int32_t> offsets;
  WriteItems(out, root, offsets);
  // Patched before the directory is written, while Pos() is still its first byte. The two tables
  // below follow the same order.
  out.Patch(directoryAt, out.Pos());
  size_t next = 0;
  WriteDirectory(out, root, offsets, next);
  out.Patch(pairAt, out.Pos());
  // A count of zero. The patched offset is not zero, so the reader does go there and needs a count
  // to read.
  out.I32(0);
  out.Patch(pictureAt, out.Pos());
  out.I32(0);
  return bytes;
}

}  // namespace ptc
