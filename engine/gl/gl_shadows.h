// Shadows of textures and buffers, so that they come back after a lost context without anyone
// reloading them: what the caller uploaded and the parameters it set ("CacheTextures",
// "CacheVBOs"). Textures whose pixels were made on the GPU (rendered into, or given mipmaps) are
// read back at the suspend: drawn a tile at a time into the window with the blit program and read
// with glReadPixels. Images are stored with packed rows, whatever the caller's unpack alignment.
#pragma once
#include <cstdint>

#include "zyr/zyr_gl.h"

// Levels kept per face: a level of 12 or more reaches GL but is not kept.
constexpr int QX_GL_SHADOW_LEVELS = 12;
constexpr int QX_GL_CUBE_FACES = 6;

struct QxGLImage {
  void* data;
  uint32_t size;
};

struct QxGLTextureShadow {
  GLenum magFilter;
  GLenum minFilter;
  GLenum wrapS, wrapT;
  int32_t generateMipmap;    // GL_GENERATE_MIPMAP of GL ES 1.1
  uint8_t mipmapsGenerated;  // a glGenerateMipmap succeeded: read back at the suspend
  uint8_t compressed;
  uint8_t cubeMap;
  int32_t width, height;     // level 0
  GLenum format;             // 0: nothing recorded yet
  GLenum type;
  int32_t unpackAlignment;
  QxGLImage* levels;         // 12 (2-D) or 6 x 12 face-major (cube map), made at the first upload
};

struct QxGLBufferShadow {
  const void* data;
  uint32_t size;
  GLenum usage;
  bool ownsData;  // a copy (false: the caller's own data under "CacheVBOPointers")
};

// Bytes of an uncompressed image of n pixels, rows packed.
uint32_t QxGLImageBytes(GLenum format, GLenum type, uint32_t pixels);

// Installs the texture and buffer shadow functions in the name tables.
void QxGLShadowsInstall();

// The blit program (GL ES 2), made at start-up and again after a resume, gone at stop.
void QxGLBlitCreate();
void QxGLBlitDestroy();
// Draws the texture bound on unit 0 into a rectangle of the surface (surface pixels), with
// texture coordinates (u, v) to (u + du, v + dv) and a colour.
void QxGLBlit(int32_t x, int32_t y, int32_t width, int32_t height, float u, float v, float du, float dv,
              uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Reads a texture's level 0 back into its shadow (the texture's driver name).
void QxGLTextureReadBack(QxGLTextureShadow* shadow, uint32_t driverName);
