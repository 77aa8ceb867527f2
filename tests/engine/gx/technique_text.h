// A shader technique read from text the way a text resource reader drives it: attribute names,
// each followed by what that attribute reads, until the text ends.
#pragma once
#include "gx/gx_shader.h"
#include "util/textparser.h"

namespace gxtest {

inline void parseTechniqueText(CQxGxShaderTechnique& t, const char* text, int maxAttributes = 100) {
  CQxTextParser parser;
  if (!parser.PushMemory(text)) return;
  char attribute[64];
  for (int i = 0; i < maxAttributes; ++i) {
    parser.ReadString(attribute, sizeof attribute);
    if (!attribute[0]) break;
    t.ParseAttribute(&parser, attribute);
  }
}

}  // namespace gxtest
