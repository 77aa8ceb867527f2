// The game's calls into the engine's graphics: binding the GL back end, starting the GL layer and
// setting a technique's parameter.
#include "frame/svc_boot.h"
#include "frame/svc_graphics.h"
#include "gl/gl_egl.h"
#include "gx/gx.h"
#include "gx/gx_shader.h"
#include "qxcrt/zyr_api.h"

// The quad batch, the overlays and the sprite GUI draw only where there is GL to draw on: with a
// display their quads go to the screen, without one they are batched and counted but skipped.
void QxGxInstallGLBackEnd() {
  QxGxStartGL();
  if (QxGxStatePtr && QxGx().hardware)
    GameGxView.flags &= ~QXGX_FLAG_SKIP_QUADS;
  else
    GameGxView.flags |= QXGX_FLAG_SKIP_QUADS;
}

// Without GL (version 0) there is no layer to start: the game runs headless.
void QxGLInit() {
  if (zyrGLGetInt(0) != 0) QxGLStart();
}

void ShaderParamSet(CQxGxShaderParam* parameter, const float* values, int32_t count) {
  if (!parameter || !values) return;
  const int32_t components = parameter->Components();
  if (components <= 0) return;
  for (int32_t element = 0; (element + 1) * components <= count; ++element)
    parameter->Set(element, values + element * components);
}
