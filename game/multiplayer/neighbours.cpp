// Placeholders for the neighbours' calls (neighbours.h): each gives its owner's empty outcome and is
// deleted when the owner lands.
#include "multiplayer/neighbours.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "multiplayer/session.h"
#include "qxcrt/qxcrt.h"

void TrimWhiteSpace(char* text) {
  if (!text) return;
  size_t start = 0;
  while (text[start] && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  size_t end = std::strlen(text);
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  std::memmove(text, text + start, end - start);
  text[end - start] = '\0';
}

float MeasureFontText(float scale, const char* text) { return text ? 8.0f * scale * std::strlen(text) : 0.0f; }
void DrawFontText(float, float, float, uint32_t, const char*) {}
