// Vertex streams: the slots and their setters, stream objects with their upload, float conversion
// and interleaving (GL calls through the recorder), the triangle-list conversions, flattening,
// the un-indexed table and screen rectangles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/texture.h"
#include "gx/gx_stream.h"
#include "gx_fixture.h"

namespace gxtest {
namespace {

using testsupport::glArgs;

// One call of the draw hook, kept so that a test can look at it after the drawing function has
// returned.
struct Drawn {
  int32_t type;
  std::vector<uint16_t> indices;
  int32_t count;
};
std::vector<Drawn> g_drawn;
// Stands in for the back end's draw hook. The six indices are copied, not pointed to, so the
// record does not depend on how long the caller's array lives.
void recordDraw(int32_t type, const void* indices, int32_t count) {
  Drawn d{type, {}, count};
  // A rectangle's indices are its own six; other draws only keep the type and count.
  if (indices && type == QX_GX_TRIANGLE_LIST && count == 6) {
    const uint16_t* i = static_cast<const uint16_t*>(indices);
    d.indices.assign(i, i + 6);
  }
  g_drawn.push_back(d);
}

// Fixture for the stream tests. Tests that only convert or upload call start(); those that look at
// queued draws call startDrawing(), which also puts recordDraw in place of the back end.
class Streams : public Gx {
 protected:
  void SetUp() override {
    Gx::SetUp();
    // The record is a global and would otherwise carry draws over from the test before.
    g_drawn.clear();
  }
  void startDrawing() {
    start();
    // The hook lives in the module's state, which does not exist until start() has run, so it is
    // set afterwards.
    QxGx().hooks.drawPrimitives = recordDraw;
  }
  // Looks for the text anywhere within a line of the captured output. Tests that ask about a later
  // call empty harness::g_output first.
  bool logged(const std::string& text) const {
    for (const std::string& line : harness::g_output)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // A stream that owns a copy of the values.
  template <typename T>
  static CQxGxStream owned(uint16_t format, std::vector<T> values, int32_t count, uint16_t stride = 0) {
    // The block comes from qxcrt::malloc because the stream takes it over: Release gives it back,
    // and an upload may free it earlier. A test using this helper therefore has to release the
    // stream and must not free the data itself.
    void* data = qxcrt::malloc(values.size() * sizeof(T));
    std::memcpy(data, values.data(), values.size() * sizeof(T));
    CQxGxStream s;
    s.Init(format, data, count, stride);
    return s;
  }
};

// ---- conversions ----

struct ConversionCase {
  // One draw and the triangle list expected from it. The count field is read only when indices is
  // empty; otherwise the size of indices is the count. When converts is false, triangles is not
  // looked at.
  const char* name;
  int32_t type;
  std::vector<uint16_t> indices;  // empty: an un-indexed draw of `count`
  int32_t count;
  bool converts;
  std::vector<uint16_t> triangles;
};

class Conversion : public Streams, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(Conversion, GivesTheTriangleList) {
  start();
  const ConversionCase& c = GetParam();
  int32_t type = c.type;
  // A null pointer is what marks a draw as un-indexed. An empty vector's data() need not be null,
  // so the choice is made explicitly.
  const uint16_t* indices = c.indices.empty() ? nullptr : c.indices.data();
  const uint16_t* given = indices;
  int32_t count = c.indices.empty() ? c.count : static_cast<int32_t>(c.indices.size());
  const int32_t givenCount = count;
  // The call writes its result through all three pointers, which is why the given pointer and
  // count were saved above for the refused case.
  ASSERT_EQ(QxGxToTriangleList(&type, &indices, &count), c.converts);
  if (!c.converts) {
    // The caller keeps its draw as it was.
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(indices, given);
    EXPECT_EQ(count, givenCount);
    return;
  }
  EXPECT_EQ(type, QX_GX_TRIANGLE_LIST);
  // The pointer must be valid even when every triangle was dropped and count is 0, as with the
  // folded quad.
  ASSERT_NE(indices, nullptr);
  EXPECT_EQ(std::vector<uint16_t>(indices, indices + count), c.triangles);
}

// Odd strip triangles swap their first two corners to keep the winding: 0 1 2 3 4 gives (0, 1, 2),
// (2, 1, 3), (2, 3, 4). A quad a b c d becomes (a, b, c) and (a, c, d), and a quad strip's second
// quad starts two indices on, at 2 3 5 4. Triangles naming a vertex twice are dropped: quad 5 6 5
// 8 gives (5, 6, 5) and (5, 5, 8), so nothing is left, yet the conversion still succeeds with a
// count of 0.
INSTANTIATE_TEST_SUITE_P(
    Streams, Conversion,
    ::testing::Values(
        ConversionCase{"StripOfFiveSwapsTheSecond", 1, {0, 1, 2, 3, 4}, 0, true, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        ConversionCase{"FanKeepsItsFirstVertex", 2, {0, 1, 2, 3}, 0, true, {0, 1, 2, 0, 2, 3}},
        ConversionCase{"EightQuadIndicesAreFourTriangles",
                       3,
                       {0, 1, 2, 3, 4, 5, 6, 7},
                       0,
                       true,
                       {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
        ConversionCase{"AFoldedQuadGivesNone", 3, {5, 6, 5, 8}, 0, true, {}},
        ConversionCase{"QuadStripAdvancesByTwo", 4, {0, 1, 2, 3, 4, 5}, 0, true, {0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4}},
        ConversionCase{"StripTriangleWithARepeatedVertexIsDropped", 1, {0, 1, 1, 2}, 0, true, {}},
        ConversionCase{"UnIndexedStripUsesTheTable", 1, {}, 4, true, {0, 1, 2, 2, 1, 3}},
        ConversionCase{"ATriangleListStaysAsItIs", 0, {2, 1, 0}, 0, true, {2, 1, 0}},
        ConversionCase{"AnUnknownTypeFails", 9, {0, 1, 2}, 0, false, {}}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

TEST_F(Streams, AnUnIndexedDrawLongerThanTheTableGrowsItOnceWithALogLine) {
  settings()["GX/UnIndexedStreamMax"] = 64;
  // A fan of 5000 vertices has 4998 triangles, so its list holds 14994 indices or 29988 bytes. The
  // default cache of 16384 bytes could not hold that.
  settings()["GX/DataCacheSize"] = 1 << 20;
  start();
  EXPECT_EQ(QxGxUnIndexedTableSize(), 64);
  int32_t type = QX_GX_TRIANGLE_FAN, count = 5000;
  const uint16_t* indices = nullptr;
  ASSERT_TRUE(QxGxToTriangleList(&type, &indices, &count));
  EXPECT_EQ(count, 4998 * 3);
  // The last fan triangle names the last vertex: the table held it.
  EXPECT_EQ(indices[count - 1], 4999);
  EXPECT_EQ(QxGxUnIndexedTableSize(), 5000);
  EXPECT_TRUE(logged("longer than the index table"));
  // The log is emptied so that the next check sees the second call alone. The three arguments are
  // set again because the first call replaced them with its result.
  harness::g_output.clear();
  type = QX_GX_TRIANGLE_FAN;
  count = 5000;
  indices = nullptr;
  ASSERT_TRUE(QxGxToTriangleList(&type, &indices, &count));
  EXPECT_FALSE(logged("longer than the index table"));
  // Beyond what 16-bit indices name the draw is refused, not wrapped.
  EXPECT_EQ(QxGxUnIndexedTable(70000), nullptr);
}

TEST_F(Streams, TheTableIsBuiltAtStartWithItsDefaultSize) {
  start();
  const uint16_t* table = QxGxUnIndexedTable(3);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(QxGxUnIndexedTableSize(), QX_GX_UNINDEXED_DEFAULT);
  // The table maps each position to itself, so its last entry is its size minus one.
  EXPECT_EQ(table[QX_GX_UNINDEXED_DEFAULT - 1], QX_GX_UNINDEXED_DEFAULT - 1);
}

// ---- slots and setters ----

TEST_F(Streams, AColourStreamOfCountZeroTakesTheVertexCountAndDropsTheConvertedColours) {
  start();
  const float positions[15] = {};
  const uint8_t colours[20] = {};
  QxGxSetVertStream(QX_GX_KIND_MODEL, positions, 5, 0);
  // The state's own address serves merely as a non-null marker here; the test compares the pointer
  // and does not read through it.
  QxGx().convertedColours = &QxGx();
  // A count of 0 stands for "as many as there are vertices", here the 5 set just before, so the
  // vertex stream has to be set first.
  QxGxSetColStream(colours, 0);
  EXPECT_EQ(QxGx().streams.colourCount, 5);
  EXPECT_EQ(QxGx().streams.colours, colours);
  EXPECT_EQ(QxGx().convertedColours, nullptr);
  // With the keep flag the converted stream survives.
  QxGx().flags |= QX_GX_KEEP_COLOUR_STREAM;
  QxGx().convertedColours = &QxGx();
  QxGxSetColStream(colours, 3);
  EXPECT_EQ(QxGx().streams.colourCount, 3);
  EXPECT_NE(QxGx().convertedColours, nullptr);
}

TEST_F(Streams, ObjectSettersGiveDataOnlyForAPackedStreamOfTheirFormat) {
  start();
  float values[24] = {};
  // The raw pointer is handed out only for tightly packed data in the setter's own format. A
  // stride of 24, an offset of 12 or a different format is each enough on its own to leave it
  // null.
  struct Case {
    const char* name;
    uint16_t format, stride;
    uint32_t offset;
    bool data;
  } cases[] = {{"packed", QX_STREAM_THREE_FLOATS, 0, 0, true},
               {"strided", QX_STREAM_THREE_FLOATS, 24, 0, false},
               {"in a buffer at an offset", QX_STREAM_THREE_FLOATS, 0, 12, false},
               {"another format", QX_STREAM_THREE_SHORTS, 0, 0, false}};
  for (const Case& c : cases) {
    // The initialiser's order is format, flags, stride, buffer offset, buffer name, data and
    // count.
    CQxGxStream s{c.format, 0, c.stride, c.offset, 0, values, 4};
    // A non-null value is planted on each round, so the later check shows that this setter clears
    // the skin matrices even when it hands out no data.
    QxGx().skinMatrices = reinterpret_cast<const float*>(values);
    QxGxSetVertStreamObject1(&s);
    EXPECT_EQ(QxGx().streams.positions != nullptr, c.data) << c.name;
    // The object itself is kept: the back end binds a strided stream through it.
    EXPECT_EQ(QxGx().streams.positionObject, &s) << c.name;
    EXPECT_EQ(QxGx().streams.vertexCount, 4) << c.name;
    EXPECT_EQ(QxGx().streams.positionKind, QX_GX_KIND_MODEL);
    EXPECT_EQ(QxGx().skinMatrices, nullptr) << c.name;
    QxGxSetNormStreamObject(&s);
    EXPECT_EQ(QxGx().streams.normals != nullptr, c.data) << c.name;
  }
  // Each setter checks its own format.
  CQxGxStream shorts{QX_STREAM_TWO_SHORTS, 0, 0, 0, 0, values, 4};
  QxGxSetVertStreamObject(QX_GX_KIND_SCREEN_SHORTS, &shorts);
  EXPECT_NE(QxGx().streams.positions, nullptr);
  CQxGxStream bytes{QX_STREAM_FOUR_BYTES, 0, 0, 0, 0, values, 4};
  QxGxSetColStreamObject(&bytes, 0);
  EXPECT_NE(QxGx().streams.colours, nullptr);
  EXPECT_EQ(QxGx().streams.colourCount, 4);
  // Four bytes are not a format for texture coordinates, so the raw pointer stays null while the
  // object is still recorded for the back end.
  QxGxSetUVStreamObject(&bytes, 1);
  EXPECT_EQ(QxGx().streams.uvs[1], nullptr);
  EXPECT_EQ(QxGx().streams.uvObjects[1], &bytes);
}

TEST_F(Streams, AnIndexObjectDrawsItsIndicesAndMarksTheStateDirty) {
  startDrawing();
  uint16_t indices[3] = {0, 1, 2};
  CQxGxStream s{QX_STREAM_INDICES, 0, 0, 0, 0, indices, 3};
  QxGxDrawPrimsObject(QX_GX_TRIANGLE_LIST, &s, 3);
  // The dirty mark comes from the draw call itself, as nothing else in this test changes the state
  // after the start.
  EXPECT_EQ(QxGx().dirty, 1);
  EXPECT_EQ(QxGx().streams.indexObject, &s);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].count, 3);
}

// Without start() there is no state to write to. The setters have to notice that and return, and
// they must not create the state on the way.
TEST_F(Streams, SettersBeforeTheModuleStartsDoNothing) {
  const float positions[3] = {};
  QxGxSetVertStream(QX_GX_KIND_MODEL, positions, 1, 0);
  QxGxSetColStream(positions, 0);
  QxGxDrawPrimsObject(0, nullptr, 3);
  EXPECT_EQ(QxGxStatePtr, nullptr);
}

// ---- stream objects ----

TEST_F(Streams, SizesAndGLTypesFollowTheFormat) {
  CQxGxStream s{QX_STREAM_THREE_FLOATS, 0, 0, 0, 0, nullptr, 10};
  EXPECT_EQ(s.Components(), 3);
  EXPECT_EQ(s.GetGLType(), static_cast<GLenum>(GL_FLOAT));
  // Ten vertices of three 4-byte floats are 120 bytes; ten 16-bit indices below are 20.
  EXPECT_EQ(s.GetByteSize(), 120);
  s.format = QX_STREAM_INDICES;
  EXPECT_EQ(s.GetGLType(), static_cast<GLenum>(GL_UNSIGNED_SHORT));
  EXPECT_EQ(s.GetByteSize(), 20);
  // An interleaved stream is one element of a stride a vertex.
  s = CQxGxStream{QX_STREAM_INTERLEAVED, 0, 24, 0, 0, nullptr, 10};
  EXPECT_EQ(s.GetByteSize(), 240);
  // A view into interleaved vertices ends with its last element.
  s = CQxGxStream{QX_STREAM_TWO_FLOATS, 0, 24, 0, 0, nullptr, 10};
  // The last element needs its own 8 bytes and not a whole stride: 9 * 24 + 8 = 224. Counting 240
  // would run past the end for a view that does not start at offset 0.
  EXPECT_EQ(s.GetByteSize(), 9 * 24 + 8);
  // This flag says that the buffer holds floats although the record keeps its original format, so
  // the GL type follows the flag and not the format.
  s.streamFlags = QX_STREAM_BUFFER_FLOATS;
  s.format = QX_STREAM_FOUR_BYTES;
  EXPECT_EQ(s.GetGLType(), static_cast<GLenum>(GL_FLOAT));
}

TEST_F(Streams, ThreeUnsignedBytesConvertToFloatsInZeroToOne) {
  start();
  CQxGxStream s = owned<uint8_t>(0x1801, {0, 51, 255, 255, 0, 102}, 2);
  ASSERT_TRUE(s.ConvertToFloats());
  // Conversion replaces the data and updates the record to match: the format changes to its float
  // counterpart and the stride falls to 0, since the result is packed. The values are divided by
  // 255, so 51 gives 0.2 and 102 gives 0.4.
  EXPECT_EQ(s.format, 0x1806);
  EXPECT_EQ(s.stride, 0);
  const float* f = static_cast<const float*>(s.data);
  const float expected[6] = {0.0f, 0.2f, 1.0f, 1.0f, 0.0f, 0.4f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(f[i], expected[i]) << i;
  s.Release();
  // Fixed point is divided by 65536; strided shorts are read a stride apart.
  CQxGxStream fixed = owned<int32_t>(0x80C, {65536, -32768}, 2);
  ASSERT_TRUE(fixed.ConvertToFloats());
  EXPECT_FLOAT_EQ(static_cast<const float*>(fixed.data)[1], -0.5f);
  fixed.Release();
  // The stride is in bytes: 4 bytes are two shorts, so the elements are 7 and -3 and the 99s
  // between them are skipped.
  CQxGxStream strided = owned<int16_t>(0x802, {7, 99, -3, 99}, 2, 4);
  ASSERT_TRUE(strided.ConvertToFloats());
  EXPECT_FLOAT_EQ(static_cast<const float*>(strided.data)[1], -3.0f);
  strided.Release();
}

TEST_F(Streams, AnUploadReachesGLOnceAndFreesTheClientCopyWhenAsked) {
  settings()["GX/UploadStreams"] = 1;
  settings()["GX/FreeStreamData"] = 1;
  start();
  gl().setFirstName(7);
  CQxGxStream s = owned<float>(QX_STREAM_THREE_FLOATS, {1, 2, 3, 4, 5, 6}, 2);
  // The address is saved because the upload frees the block and sets the member to null.
  // Afterwards it is compared with the recorded argument but not read.
  const void* data = s.data;
  // The first argument chooses static over dynamic use, the second asks for the client copy to be
  // freed. Two vertices of three floats make the 24 bytes expected below.
  ASSERT_TRUE(s.Upload(true, true));
  EXPECT_EQ(gl().count("glBufferData"), 1);
  EXPECT_EQ(gl().last("glBufferData"), glArgs(GL_ARRAY_BUFFER, 24, data, GL_STATIC_DRAW));
  EXPECT_EQ(s.data, nullptr);
  EXPECT_EQ(s.streamFlags, QX_STREAM_OWNS_BUFFER);
  EXPECT_NE(s.buffer, 0u);
  // Index streams go to the element buffer; a stream kept client-side keeps its data.
  CQxGxStream idx = owned<uint16_t>(QX_STREAM_INDICES, {0, 1, 2}, 3);
  ASSERT_TRUE(idx.Upload(false, false));
  EXPECT_EQ(gl().last("glBufferData")[0], GL_ELEMENT_ARRAY_BUFFER);
  EXPECT_EQ(gl().last("glBufferData")[3], GL_DYNAMIC_DRAW);
  EXPECT_NE(idx.data, nullptr);
  s.Release();
  idx.Release();
  // Both streams own their buffers, so releasing them deletes two, even though the first had
  // already lost its client copy.
  EXPECT_EQ(gl().count("glDeleteBuffers"), 2);
}

TEST_F(Streams, NoUploadWithoutTheSettingOrOnGLES1) {
  settings()["GX/UploadStreams"] = 0;
  start();
  CQxGxStream s = owned<float>(QX_STREAM_TWO_FLOATS, {1, 2}, 1);
  EXPECT_FALSE(s.Upload(true, true));
  // The setting is switched on in the running state, so the GL version is the one thing left that
  // can refuse the second upload.
  QxGx().settings.uploadStreams = 1;
  QxGx().glVersion = 0x100;
  EXPECT_FALSE(s.Upload(true, true));
  EXPECT_EQ(gl().count("glBufferData"), 0);
  EXPECT_NE(s.data, nullptr);
  s.Release();
}

TEST_F(Streams, AFloatOnlyRendererGetsFloatsAndTheRecordKeepsItsOwnType) {
  settings()["GX/UploadStreams"] = 1;
  // The renderer string must be set before start(), which detects the capabilities from it.
  gl().setString(GL_RENDERER, "Adreno Z430");
  start();
  CQxGxStream s = owned<uint8_t>(QX_STREAM_FOUR_BYTES, {255, 0, 0, 255}, 1);
  const void* data = s.data;
  ASSERT_TRUE(s.Upload(true, false));
  // The buffer gets 4 * 4 = 16 bytes converted from the 4 colour bytes. The conversion works on
  // the side: the record's format and client data stay, and just the reported GL type changes, so
  // that binding matches the buffer.
  EXPECT_EQ(gl().last("glBufferData")[1], 16);  // four floats
  EXPECT_EQ(s.format, QX_STREAM_FOUR_BYTES);
  EXPECT_EQ(s.data, data);
  EXPECT_EQ(s.GetGLType(), static_cast<GLenum>(GL_FLOAT));
  // Two-short and index streams go as they are.
  CQxGxStream shorts = owned<int16_t>(QX_STREAM_TWO_SHORTS, {1, 2}, 1);
  ASSERT_TRUE(shorts.Upload(true, false));
  EXPECT_EQ(gl().last("glBufferData")[1], 4);
  EXPECT_EQ(shorts.GetGLType(), static_cast<GLenum>(GL_SHORT));
  s.Release();
  shorts.Release();
}

// One vertex is 12 bytes of position, 4 of colour and 8 of UV, so the stride is 24 and the offsets
// are 0, 12 and 16. The sources turn into views of the target's buffer, and the target alone owns
// it.
TEST_F(Streams, InterleavedSourcesShareOneBufferAtTheirOffsets) {
  settings()["GX/UploadStreams"] = 1;
  settings()["GX/FreeStreamData"] = 1;
  start();
  CQxGxStream positions = owned<float>(QX_STREAM_THREE_FLOATS, {1, 2, 3, 4, 5, 6}, 2);
  CQxGxStream colours = owned<uint8_t>(QX_STREAM_FOUR_BYTES, {10, 20, 30, 40, 50, 60, 70, 80}, 2);
  CQxGxStream uvs = owned<float>(QX_STREAM_TWO_FLOATS, {0.5f, 0.25f, 1, 0}, 2);
  CQxGxStream target{};
  CQxGxStream* sources[3] = {&positions, &colours, &uvs};
  const bool freeFlags[3] = {true, false, true};
  // The buffer's bytes as handed to GL.
  static std::vector<uint8_t> sent;
  sent.clear();
  table_.set("glBufferData", +[](GLenum, GLsizeiptr size, const void* data, GLenum) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    sent.assign(p, p + size);
  });
  // The changed table has to be bound again before the module's GL calls reach the replacement
  // function.
  ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
  ASSERT_TRUE(QxGxInterleaveStreams(&target, sources, freeFlags, 3));
  ASSERT_EQ(sent.size(), 2u * 24);
  float f[2];
  // The second vertex starts at byte 24 and its UV at 16 within it, giving the pair 1, 0. Its
  // colour starts at 12, and the first byte there is 50.
  std::memcpy(f, sent.data() + 24 + 16, 8);
  EXPECT_EQ(f[0], 1.0f);
  EXPECT_EQ(sent[24 + 12], 50);
  EXPECT_EQ(target.format, QX_STREAM_INTERLEAVED);
  EXPECT_EQ(target.stride, 24);
  EXPECT_EQ(target.data, nullptr);  // freed once in the buffer
  EXPECT_TRUE(target.streamFlags & QX_STREAM_OWNS_BUFFER);
  const CQxGxStream* all[3] = {&positions, &colours, &uvs};
  const uint32_t offsets[3] = {0, 12, 16};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(all[i]->buffer, target.buffer) << i;
    EXPECT_EQ(all[i]->bufferOffset, offsets[i]) << i;
    EXPECT_EQ(all[i]->stride, 24) << i;
    EXPECT_FALSE(all[i]->streamFlags & QX_STREAM_OWNS_BUFFER) << i;
    EXPECT_EQ(all[i]->data == nullptr, freeFlags[i]) << i;
  }
  // This source kept its client copy and so still has to be released. That must not delete the
  // shared buffer; the target's release does, which makes one deletion in total.
  colours.Release();
  target.Release();
  EXPECT_EQ(gl().count("glDeleteBuffers"), 1);
}

// The colours cover one vertex and the positions two. The mismatch must be found before any source
// is changed or freed, because the caller still owns both streams after a refusal.
TEST_F(Streams, AShortSourceIsNotInterleavedAndNothingIsLost) {
  start();
  CQxGxStream positions = owned<float>(QX_STREAM_THREE_FLOATS, {1, 2, 3, 4, 5, 6}, 2);
  CQxGxStream colours = owned<uint8_t>(QX_STREAM_FOUR_BYTES, {10, 20, 30, 40}, 1);
  CQxGxStream target{};
  CQxGxStream* sources[2] = {&positions, &colours};
  EXPECT_FALSE(QxGxInterleaveStreams(&target, sources, nullptr, 2));
  EXPECT_TRUE(logged("cannot be interleaved"));
  EXPECT_NE(positions.data, nullptr);
  EXPECT_EQ(positions.stride, 0);
  EXPECT_EQ(gl().count("glBufferData"), 0);
  positions.Release();
  colours.Release();
}

TEST_F(Streams, BindingAStreamInABufferPassesItsOffset) {
  start();
  CQxGxStream s{QX_STREAM_TWO_FLOATS, 0, 24, 12, 9, nullptr, 4};
  s.BindAttribute(1, false);
  EXPECT_EQ(gl().last("glVertexAttribPointer"), glArgs(1, 2, GL_FLOAT, GL_FALSE, 24, 12));
  // The buffer is unbound afterwards so that later client-side pointers are not taken for offsets
  // into it. The attribute keeps its buffer, since GL notes the binding when the pointer is set.
  EXPECT_EQ(gl().argsOf("glBindBuffer"), (std::vector<testsupport::GlArgs>{glArgs(GL_ARRAY_BUFFER, 9), glArgs(GL_ARRAY_BUFFER, 0)}));
  // An index stream without data or a buffer draws the vertices in order.
  CQxGxStream none{QX_STREAM_INDICES, 0, 0, 0, 0, nullptr, 0};
  none.DrawElements(GL_TRIANGLES, 6);
  EXPECT_EQ(gl().last("glDrawArrays"), glArgs(GL_TRIANGLES, 0, 6));
}

// ---- flattening and generated UVs ----

TEST_F(Streams, FlatteningCopiesFaceValuesFromEachTrianglesThirdVertex) {
  start();
  const float positions[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  const uint8_t colours[16] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
  QxGxStreamSet st{};
  st.positionKind = QX_GX_KIND_MODEL;
  st.positions = positions;
  st.vertexCount = 4;
  st.colours = colours;
  uint16_t quad[4] = {0, 1, 3, 2};
  int32_t type = QX_GX_QUAD_LIST, count = 4;
  const uint16_t* indices = quad;
  ASSERT_TRUE(QxGxFlattenStreams(st, &type, &indices, &count));
  EXPECT_EQ(type, QX_GX_TRIANGLE_LIST);
  // After flattening, each corner has a vertex of its own, so the draw goes on without indices and
  // the vertex count equals the corner count: two triangles make 6.
  EXPECT_EQ(indices, nullptr);
  ASSERT_EQ(count, 6);
  EXPECT_EQ(st.vertexCount, 6);
  // Triangles (0, 1, 3) and (0, 3, 2): every corner takes its face's third vertex's colour.
  const uint8_t face[6] = {4, 4, 4, 3, 3, 3};
  const uint16_t corner[6] = {0, 1, 3, 0, 3, 2};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(st.colours[4 * k], face[k]) << k;
    EXPECT_EQ(static_cast<const float*>(st.positions)[3 * k], positions[3 * corner[k]]) << k;
  }
}

TEST_F(Streams, FlatteningLeavesUniformColoursAndBadIndicesAlone) {
  start();
  const float positions[9] = {};
  const uint8_t same[12] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  QxGxStreamSet st{};
  st.positions = positions;
  st.vertexCount = 3;
  st.colours = same;
  int32_t type = QX_GX_TRIANGLE_LIST, count = 3;
  const uint16_t* indices = nullptr;
  // With one colour throughout, flat and smooth shading look the same. False here means that there
  // was nothing to flatten, and the streams stay as they were.
  EXPECT_FALSE(QxGxFlattenStreams(st, &type, &indices, &count));
  // An index past the vertices is refused rather than read.
  const uint8_t differ[12] = {5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7};
  st.colours = differ;
  const uint16_t bad[3] = {0, 1, 40};
  indices = bad;
  EXPECT_FALSE(QxGxFlattenStreams(st, &type, &indices, &count));
  // A refusal must leave the caller's pointers in place, so that the draw is still described by
  // its original streams.
  EXPECT_EQ(st.positions, positions);
  EXPECT_EQ(indices, bad);
  EXPECT_TRUE(logged("names no vertex"));
}

TEST_F(Streams, EnvironmentUVsComeFromTheNormalsInViewSpace) {
  start();
  CQxMaterial material;
  material.flags |= 2u << 22;  // shade mode 2
  QxGxSetMaterial(&material);
  const float normals[6] = {1, 0, 0, 0, 0, 1};
  QxGxSetNormStream(normals, 2);
  ASSERT_TRUE(QxGxMakeEnvMapUVs());
  const float* uv = QxGx().streams.uvs[0];
  ASSERT_NE(uv, nullptr);
  // With the default view, a normal's x and y are mapped from -1..1 to 0..1: (1, 0, 0) gives (1,
  // 0.5), and (0, 0, 1) gives the centre (0.5, 0.5).
  EXPECT_FLOAT_EQ(uv[0], 1.0f);
  EXPECT_FLOAT_EQ(uv[1], 0.5f);
  EXPECT_FLOAT_EQ(uv[2], 0.5f);
  EXPECT_FLOAT_EQ(uv[3], 0.5f);
  // Without the shade mode the function generates nothing and returns false, even though the
  // normals are still set.
  material.flags &= ~QX_MATERIAL_SHADE_MASK;
  QxGxSetUVStream(nullptr, 0);
  EXPECT_FALSE(QxGxMakeEnvMapUVs());
  // The material is a local, so the state must let go of it before the test returns.
  QxGxSetMaterial(nullptr);
}

// ---- screen rectangles ----

TEST_F(Streams, ARectangleIsTwoTrianglesOrOneSpriteWhenTexelsMeetPixels) {
  startDrawing();
  CQxTexture texture;
  texture.image.m_width = 64;
  texture.image.m_height = 32;
  texture.texFlags |= QX_TEXTURE_UPLOADED;
  CQxMaterial material;
  material.flags |= QX_MATERIAL_FLAT | QX_MATERIAL_UNLIT;
  material.textures[0] = &texture;
  QxGxSetMaterial(&material);
  const float uv[2] = {0, 0}, half[2] = {0.5f, 0.5f};
  // The UVs span half of a 64 x 32 texture, which is 32 x 16 texels, exactly the rectangle's size
  // in pixels. That one-to-one match, without a colour stream, lets a single sprite do the work.
  QxGxDrawRectScreenSpace(10, 20, 32, 16, uv, half);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].type, QX_GX_SPRITE);
  EXPECT_EQ(QxGx().streams.positionKind, QX_GX_KIND_SCREEN_SHORTS);
  // A size that does not match the texels draws the corners.
  QxGxDrawRectScreenSpace(10, 20, 30, 16, uv, half);
  ASSERT_EQ(g_drawn.size(), 2u);
  EXPECT_EQ(g_drawn[1].type, QX_GX_TRIANGLE_LIST);
  EXPECT_EQ(g_drawn[1].indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
  const int16_t* p = static_cast<const int16_t*>(QxGx().streams.positions);
  // The corners run top left, bottom left, top right, bottom right, with 10 + 30 = 40 and 20 + 16
  // = 36. The index order 0 1 2, 2 1 3 depends on that sequence.
  EXPECT_EQ(std::vector<int16_t>(p, p + 8), (std::vector<int16_t>{10, 20, 10, 36, 40, 20, 40, 36}));
  EXPECT_FLOAT_EQ(QxGx().streams.uvs[0][7], 0.5f);
  // With a colour stream the sprite path is not taken.
  const uint8_t colours[16] = {};
  QxGxDrawRectScreenSpace(10, 20, 32, 16, uv, half, colours);
  EXPECT_EQ(g_drawn.back().type, QX_GX_TRIANGLE_LIST);
  EXPECT_EQ(QxGx().streams.colourCount, 4);
  // A texture not yet uploaded: the streams are set, nothing is queued.
  QxGx().flags2 |= QX_GX2_TEXTURE_PENDING;
  QxGxDrawRectScreenSpace(0, 0, 4, 4);
  // The count stays at the three earlier draws, so the pending flag stopped this one.
  EXPECT_EQ(g_drawn.size(), 3u);
  QxGxSetMaterial(nullptr);
}

}  // namespace
}  // namespace gxtest
