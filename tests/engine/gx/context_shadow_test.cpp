// The context shadow over the GL call recorder: whether it is prepared and active by its
// settings, one entry per uploaded object, nested suspends and resumes that work once, the
// progress bar at most once a second, and a stream whose client data went after its upload that
// comes back from the shadow's copy.
#include <cstring>

#include "gl/gl_egl.h"
#include "graphics/texture.h"
#include "gx/gx_context_shadow.h"
#include "gx/gx_stream.h"
#include "gx_fixture.h"

namespace {

using gxtest::Gx;

// The EGL state is reset on both sides of a test, so that suspend and resume handlers registered
// by one test are not counted in the next. The reset comes after Gx::TearDown().
class ContextShadow : public Gx {
 protected:
  void SetUp() override {
    Gx::SetUp();
    QxGLEglReset();
  }
  void TearDown() override {
    Gx::TearDown();
    QxGLEglReset();
  }
  // The module started and the shadow started as the GL back end starts it.
  void startShadow(int32_t legacy, int32_t memory, int32_t contextLost = 0) {
    // The settings and the context behaviour are in place before the module and the shadow start.
    // A negative memory leaves its setting unwritten.
    settings()["GX/useLegacyContextShadow"] = legacy;
    if (memory >= 0) settings()["GX/useGLContextShadow"] = memory;
    testsupport::GlWorld::suspendsWithApp = contextLost;
    start();
    QxGxShadowStart();
  }
  // Makes a 2 x 2 texture that is not modifiable, so its texels are freed by the upload and a
  // restore has to take them from the shadow. The caller deletes it.
  static CQxTexture* uploaded() {
    CQxTexture* t = new CQxTexture();
    const uint8_t texels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    t->CopyFromBuffer(2, 2, CQxBitmap::ABGR_8888, 8, nullptr, texels);
    t->texFlags |= QX_TEXTURE_NO_MIPMAPS;
    t->Upload();
    return t;
  }
  static int count(const char* call) {
    int n = 0;
    for (const std::string& c : gxtest::g_backEndCalls) n += c == call;
    return n;
  }
};

// The settings of one start and the state they should give. A null report means that no message is
// looked for.
struct StartCase {
  const char* name;
  int32_t legacy, memory, contextLost;
  bool prepared, active;
  const char* report;
};

class ShadowStart : public ContextShadow, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ShadowStart, ThePreparedAndActiveShadowFollowsItsSettings) {
  const StartCase& c = GetParam();
  startShadow(c.legacy, c.memory, c.contextLost);
  const QxGxShadowStatus status = QxGxShadowGetStatus();
  EXPECT_EQ(status.prepared, c.prepared);
  EXPECT_EQ(status.active, c.active);
  // Prepared alone is enough to register the handlers; active decides whether uploads are copied.
  EXPECT_EQ(QxGLEgl().callbackCount, c.prepared ? 2 : 0) << "the suspend and resume handlers";
  if (c.report) { EXPECT_EQ(reports(c.report), 1); }
  // A texture upload makes an entry only when the shadow is active.
  delete uploaded();
  // The texture before this one was uploaded and deleted at once, so an active shadow holds one
  // entry here, not two.
  CQxTexture* kept = uploaded();
  EXPECT_EQ(QxGxShadowGetStatus().entries, c.active ? 1 : 0);
  delete kept;
  EXPECT_EQ(QxGxShadowGetStatus().entries, 0) << "a texture that goes takes its entry";
}

// No memory on a context that gets lost is the mixed case: the shadow is prepared, so its handlers
// run, but keeps no copies. The memory must be more than 952, so 952 itself is refused.
INSTANTIATE_TEST_SUITE_P(
    Settings, ShadowStart,
    ::testing::Values(StartCase{"LegacyOff", 0, 4096, 0, false, false, nullptr},
                      StartCase{"NoMemoryOnAKeptContext", 1, 0, 0, false, false, nullptr},
                      StartCase{"NoMemoryOnALostContext", 1, 0, 1, true, false, nullptr},
                      StartCase{"Bucket", 1, 4096, 0, true, true, nullptr},
                      StartCase{"TooLittleMemory", 1, 952, 0, false, false, "Context shadow must be over '952'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContextShadow, ATextureUploadedTwiceHasOneEntry) {
  startShadow(1, 8192);
  CQxTexture* t = uploaded();
  // Clearing the flag makes the texture count as not uploaded, so Upload() does its work again.
  // The shadow must then reuse the entry it has for this object.
  t->texFlags &= ~QX_TEXTURE_UPLOADED;
  t->Upload();
  EXPECT_EQ(QxGxShadowGetStatus().entries, 1);
  delete t;
}

TEST_F(ContextShadow, NestedSuspendsAndResumesSaveOnceAndRestoreOnce) {
  startShadow(1, 8192);
  CQxTexture* t = uploaded();
  ASSERT_EQ(t->image.m_texels, nullptr) << "the texels went with the upload";
  // The depth goes 1, 2 with the suspends and 1, 0 with the resumes. The save belongs to the first
  // suspend and the restore to the last resume, when the depth is back at 0.
  QxGxShadowSuspend();
  QxGxShadowSuspend();
  QxGxShadowResume();
  EXPECT_EQ(QxGxShadowGetStatus().restores, 0) << "the inner resume does nothing";
  EXPECT_TRUE(t->IsUploaded());
  gl().clear();
  QxGxShadowResume();
  EXPECT_EQ(gl().count("glGenTextures"), 1) << "a new GL texture";
  const QxGxShadowStatus status = QxGxShadowGetStatus();
  EXPECT_EQ(status.saves, 1);
  EXPECT_EQ(status.restores, 1);
  EXPECT_EQ(status.suspendDepth, 0);
  EXPECT_TRUE(t->IsUploaded()) << "uploaded again from the shadow's copy";
  // The depth is already 0, and this extra call must not restore a second time.
  QxGxShadowResume();
  EXPECT_EQ(QxGxShadowGetStatus().restores, 1) << "a resume without a suspend does nothing";
  delete t;
}

TEST_F(ContextShadow, TheProgressBarIsDrawnAtMostOnceASecond) {
  startShadow(1, 16384);
  CQxTexture* textures[4];
  for (CQxTexture*& t : textures) t = uploaded();
  gxtest::g_backEndCalls.clear();
  QxGxShadowSuspend();
  QxGxShadowResume();
  // The test adds no time during the restore, so the four entries fall into the same moment and
  // share one bar.
  EXPECT_EQ(count("swap"), 1) << "four entries restored within one second: one bar";
  QxGxShadowShowProgress(3000);
  EXPECT_EQ(count("swap"), 1);
  testsupport::GlWorld::timeMs += 1000;
  QxGxShadowShowProgress(3000);
  EXPECT_EQ(count("swap"), 2) << "a second later";
  QxGxShadowShowProgress(0);
  // Five seconds rule out the once-a-second limit as the reason why nothing is drawn: it is the
  // progress of 0.
  testsupport::GlWorld::timeMs += 5000;
  QxGxShadowShowProgress(0);
  EXPECT_EQ(count("swap"), 2) << "no progress draws nothing";
  for (CQxTexture* t : textures) delete t;
}

TEST_F(ContextShadow, AStreamWhoseClientDataWentComesBackFromTheShadowsCopy) {
  settings()["GX/UploadStreams"] = 1;
  settings()["GX/FreeStreamData"] = 1;
  startShadow(1, 8192);
  // The data comes from the engine's own heap because the upload gives it up when
  // GX/FreeStreamData is on; an array on the stack could not be freed.
  auto* vertices = static_cast<float*>(qxcrt::malloc(9 * sizeof(float)));
  for (int i = 0; i < 9; ++i) vertices[i] = static_cast<float>(i);
  CQxGxStream stream{};
  stream.Init(QX_STREAM_THREE_FLOATS, vertices, 3, 0);
  ASSERT_TRUE(stream.Upload(true, true));
  EXPECT_EQ(stream.data, nullptr) << "the client copy went after the upload";
  ASSERT_NE(stream.buffer, 0u);
  EXPECT_EQ(QxGxShadowGetStatus().entries, 1);
  gl().clear();
  QxGxShadowSuspend();
  // Suspending deletes the GL buffer, so with the client data gone as well the shadow's copy is
  // the only one left.
  EXPECT_EQ(gl().count("glDeleteBuffers"), 1);
  QxGxShadowResume();
  ASSERT_EQ(gl().count("glBufferData"), 1);
  const testsupport::GlArgs data = gl().last("glBufferData");
  EXPECT_EQ(data[0], GL_ARRAY_BUFFER);
  // Three vertices of three floats at 4 bytes each.
  EXPECT_EQ(data[1], 36) << "the stream's nine floats";
  EXPECT_EQ(data[3], GL_STATIC_DRAW);
  EXPECT_NE(stream.buffer, 0u);
  // Releasing the stream also drops its shadow entry, which must not outlive this local object.
  stream.Release();
  EXPECT_EQ(QxGxShadowGetStatus().entries, 0);
}

}  // namespace
