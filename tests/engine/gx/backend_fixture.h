// The module with its own GL back end over the call recorder: every program compiles and links,
// the attributes sit where the test puts them and every uniform exists.
#pragma once
#include <cstring>
#include <map>
#include <string>

#include "gx/gx_backend.h"
#include "gx/gx_program.h"
#include "gx_fixture.h"

namespace gxtest {

// Attribute locations by name; a test may move one.
inline std::map<std::string, GLint> g_attributes;
inline GLint attribLocation(GLuint, const GLchar* name) {
  auto it = g_attributes.find(name);
  return it == g_attributes.end() ? -1 : it->second;
}
// Every uniform of the table exists, at its place in the table.
inline GLint uniformLocation(GLuint, const GLchar* name) {
  for (int u = 0; u < QX_GX_UNIFORM_COUNT; ++u)
    if (std::strcmp(name, kQxGxUniformNames[u]) == 0) return u;
  return -1;
}
inline void statusOk(GLuint, GLenum, GLint* out) { *out = GL_TRUE; }
inline bool contextReady() { return true; }

class GlBackEnd : public Gx {
 protected:
  void SetUp() override {
    Gx::SetUp();
    g_attributes = {{"inVert", 0}, {"inCol", 1}};
    table_.set("glGetAttribLocation", &attribLocation)
        .set("glGetUniformLocation", &uniformLocation)
        .set("glGetShaderiv", &statusOk)
        .set("glGetProgramiv", &statusOk);
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
    gl().setValues(GL_MAX_VERTEX_ATTRIBS, {8});
    backEnd_ = *QxGxGLBackEnd();
    backEnd_.setUpContext = contextReady;
    QxGxSetBackEnd(&backEnd_);
    QxGxStart();
    QxGxStartGL();
    for (CQxMaterial* m : {&a_, &b_}) {
      m->flags = QX_MATERIAL_UNLIT;  // blend mode 0: the opaque list
      m->colAmbient[3] = 255;
    }
    gl().clear();
  }
  void TearDown() override {
    QxGxEndBatch();
    Gx::TearDown();
  }

  QxGxBackEnd backEnd_{};
  CQxMaterial a_, b_;
};

}  // namespace gxtest
