// The apply-material hook: a material's bits as GL state, on the fixed-function pipeline (GL ES 1)
// and the programmable one (GL ES 2). The GL layer's state cache drops repeated state, so every
// apply states the whole of it; only texture binds are cached here, per stage.
#include <utility>

#include "graphics/material.h"
#include "graphics/texture.h"
#include "gx/gx.h"
#include "gx/gx_render.h"

namespace {

// A stage whose bound texture is not known: the next bind always reaches GL.
CQxTexture* const kUnknown = reinterpret_cast<CQxTexture*>(~uintptr_t{0});

struct ApplyState {
  CQxTexture* bound[QX_MATERIAL_STAGES] = {kUnknown, kUnknown, kUnknown, kUnknown};
  bool depthWrite = true;
};
ApplyState g_apply;

// Alpha-test functions by alpha-test mode (0 = off).
constexpr GLenum kAlphaFunctions[9] = {0, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL,
                                       GL_ALWAYS};
// Texture environment modes of stage 1 by combine mode (5 and 6 combine with a scale).
constexpr GLint kCombineModes[5] = {GL_MODULATE, GL_DECAL, GL_ADD, GL_REPLACE, GL_BLEND};
// Blend mode 5 with an alpha texture tests alpha above 0.75 in 16.16 fixed point.
constexpr GLfixed kBlendModeFiveReference = 0xc000;

bool fixedFunction() { return QxGx().glApi == 1; }

uint32_t stageCount() {
  const QxGxState& s = QxGx();
  if (s.numTextureUnits) return s.numTextureUnits < QX_MATERIAL_STAGES ? s.numTextureUnits : QX_MATERIAL_STAGES;
  return fixedFunction() ? 2 : QX_MATERIAL_STAGES;
}

void parameter(GLenum target, GLenum pname, GLint value) {
  QxGxState& s = QxGx();
  if (s.hooks.textureParameter)
    s.hooks.textureParameter(target, pname, value);
  else if (fixedFunction())
    QxGxTextureParameterES1(target, pname, value);
  else
    QxGxTextureParameterES2(target, pname, value);
}

// Clamp when the texture asks for it, or on stage 0 when the material does; the texture keeps
// the mode GL has, so the parameter is sent only on a change.
void applyWrap(int stage, CQxTexture* t, const CQxMaterial* m) {
  const bool clamp = (t->texFlags & QX_TEXTURE_CLAMP) || (stage == 0 && m->IsStage0Clamped());
  const bool clamped = t->texFlags & QX_TEXTURE_WRAP_CLAMPED;
  if (clamp == clamped) return;
  const GLenum target = (t->texFlags & QX_TEXTURE_CUBE_MAP) ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
  const GLint mode = clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  parameter(target, GL_TEXTURE_WRAP_S, mode);
  parameter(target, GL_TEXTURE_WRAP_T, mode);
  t->texFlags ^= QX_TEXTURE_WRAP_CLAMPED;
}

// Binds a stage (null unbinds it); true when a texture is bound there afterwards.
bool bindStage(int stage, CQxTexture* t, const CQxMaterial* m) {
  if (static_cast<uint32_t>(stage) >= stageCount()) return false;
  const bool ff = fixedFunction();
  if (g_apply.bound[stage] != t) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
    if (!t) {
      if (ff) glDisable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, 0);
    } else {
      const GLenum target = (t->texFlags & QX_TEXTURE_CUBE_MAP) ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
      if (ff) glEnable(target);
      glBindTexture(target, t->glName == QX_TEXTURE_NO_NAME ? 0 : t->glName);
      // The texture matrix takes the share of the padded GL texture that the image covers; the
      // fixed-function draw loads it with the batch's UV offset.
      if (ff && stage < 2) QxGxSetTexMatrixScale(stage, t->uvScaleU, t->uvScaleV);
    }
    g_apply.bound[stage] = t;
  }
  if (t) applyWrap(stage, t, m);
  return t != nullptr;
}

void stage1Combine(const CQxMaterial* m) {
  const int mode = m->CombineMode();
  if (mode == 7) return;
  glActiveTexture(GL_TEXTURE1);
  if (mode <= 4) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, kCombineModes[mode]);
  } else if (QxGxHasTexCombine()) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE, mode == 5 ? 2 : 4);
  } else {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
  }
}

void blending(const CQxMaterial* m, bool alphaTestedByBlend) {
  const bool ff = fixedFunction();
  if (m->ShadeMode() == 5) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_ZERO, GL_SRC_COLOR);
    return;
  }
  switch (m->BlendMode()) {
    case 1:
    case 4:
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      if (m->BlendMode() == 4 && ff) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFuncx(GL_GREATER, 0);
      }
      break;
    case 2:
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
    case 3:
      glEnable(GL_BLEND);
      glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
      break;
    case 6:
    case 7:
      break;  // as the previous draw left it
    default:
      glDisable(GL_BLEND);
      if (alphaTestedByBlend && ff) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFuncx(GL_GREATER, kBlendModeFiveReference);
      }
      break;
  }
}

void alphaTest(const CQxMaterial* m, bool alphaTestedByBlend) {
  const int mode = m->AlphaTestMode();
  if (alphaTestedByBlend && mode == 0) return;
  if (mode == 0 || mode > 8) {
    glDisable(GL_ALPHA_TEST);
    return;
  }
  const GLfixed reference = (mode == 1 || mode == 8) ? 0 : static_cast<GLfixed>(m->alphaTestRef * 65536 / 255);
  glEnable(GL_ALPHA_TEST);
  glAlphaFuncx(kAlphaFunctions[mode], reference);
}

void culling(const CQxMaterial* m) {
  switch (m->GetCullMode()) {
    case QX_CULL_NONE:
      glDisable(GL_CULL_FACE);
      break;
    case QX_CULL_FRONT:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_FRONT);
      break;
    default:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      break;
  }
}

// Stage 0's combine on the fixed-function pipeline: a DOT3 normal map, vertex colour only, or the
// plain modulation every other material draws with.
void stage0Combine(const CQxMaterial* m, bool normalMapSwapped) {
  glActiveTexture(GL_TEXTURE0);
  if (normalMapSwapped) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_DOT3_RGB);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_PREVIOUS);
    glActiveTexture(GL_TEXTURE1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glActiveTexture(GL_TEXTURE0);
  } else if (m->ShadeMode() == 4) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_PRIMARY_COLOR);
  } else {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  }
}

}  // namespace

void QxGxForgetBoundStages() {
  for (CQxTexture*& t : g_apply.bound) t = kUnknown;
}

void QxGxSetMaterialDepthWrite(bool on) { g_apply.depthWrite = on; }

void QxGxApplyMaterialGL(CQxMaterial* m) {
  QxGxState& s = QxGx();
  if (!m) m = s.defaultMaterial;
  if (!m) return;
  const bool ff = fixedFunction();
  const int shade = m->ShadeMode();
  const bool swapped = ff && m->IsNormalMapped() && QxGxHasTexCombine() && !m->shader;
  // Shade mode 7 draws stage 0 alone where no custom shader does the rest.
  const bool stage0Only = shade == 7 && (ff || (s.flags & QX_GX_NO_CUSTOM_SHADERS));
  CQxTexture* first = m->textures[0];
  CQxTexture* second = stage0Only ? nullptr : m->textures[1];
  if (swapped) std::swap(first, second);

  const bool bound0 = bindStage(0, first, m);
  const bool bound1 = bindStage(1, bound0 ? second : nullptr, m);
  if (ff && bound1) stage1Combine(m);
  if (!ff) {
    const bool bound2 = bindStage(2, bound1 && !stage0Only ? m->textures[2] : nullptr, m);
    bindStage(3, bound2 ? m->textures[3] : nullptr, m);
  }
  glActiveTexture(GL_TEXTURE0);
  if (ff) glShadeModel((m->flags & QX_MATERIAL_FLAT) ? GL_FLAT : GL_SMOOTH);

  const CQxTexture* t0 = m->textures[0];
  const bool alphaTestedByBlend = m->BlendMode() == 5 && t0 && (t0->texFlags & QX_TEXTURE_HAS_ALPHA);
  blending(m, alphaTestedByBlend);
  if (ff) alphaTest(m, alphaTestedByBlend);
  culling(m);
  if (ff) stage0Combine(m, swapped);

  const int blend = m->BlendMode();
  const bool noDepthWrite = (m->flags & QX_MATERIAL_NO_DEPTH_WRITE) || (blend >= 1 && blend <= 4);
  glDepthMask(noDepthWrite ? GL_FALSE : (g_apply.depthWrite ? GL_TRUE : GL_FALSE));
}
