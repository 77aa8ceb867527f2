// The Khronos headers in one place, so every user sees the same GL ES 1, GL ES 2 and EGL
// prototypes. Only the declarations are used: no deliverable links a GL library.
#pragma once
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <GLES2/gl2.h>
