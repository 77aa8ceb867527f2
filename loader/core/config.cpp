// The settings store and a reader of the plain forms of the ".qcf" format (sections, key and value
// lines, quoted values, comments). Computed values and conditional blocks are not read here yet.
#include "config.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "paths.h"
#include "report.h"
#include "subsystems.h"
#include "zyr/zyr_table.h"

namespace {

struct Item {
  uint32_t hash;
  std::string value;
};

struct ConfigState {
  std::vector<Item>* items;
};
ConfigState g_config;

Item* findItem(uint32_t hash) {
  if (!g_config.items) return nullptr;
  for (Item& item : *g_config.items)
    if (item.hash == hash) return &item;
  return nullptr;
}

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool readWholeFile(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  std::fclose(f);
  return true;
}

}  // namespace

int configStart() {
  if (!g_config.items) g_config.items = new std::vector<Item>();
  return 0;
}

void configStop() {
  delete g_config.items;
  g_config.items = nullptr;
}

uint32_t configHash(const char* section, const char* key) {
  uint32_t h = 5381;
  for (const char* parts[2] = {section, key}; const char* p : parts)
    for (; *p; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
      h = h * 33u + c;
    }
  return h;
}

int configSet(const char* section, const char* key, const char* value, bool replace) {
  if (!g_config.items || !section || !key || !value) return 1;
  const uint32_t hash = configHash(section, key);
  if (Item* item = findItem(hash)) {
    if (replace) item->value = std::string(value).substr(0, 127);
    return 0;
  }
  g_config.items->push_back({hash, std::string(value).substr(0, 127)});
  return 0;
}

int configFindHash(uint32_t hash, char* out) {
  const Item* item = findItem(hash);
  if (!item) return 1;
  std::snprintf(out, CONFIG_VALUE_MAX, "%s", item->value.c_str());
  return 0;
}

int configFind(const char* section, const char* key, char* out) {
  if (!section || !key || !out) return 1;
  return configFindHash(configHash(section, key), out);
}

int configGetIntOut(const char* key, int* out) {
  char value[CONFIG_VALUE_MAX];
  if (configFind("ZYR", key, value) != 0) return 1;
  char* end = nullptr;
  long v = std::strtol(value, &end, 0);
  if (end == value) return 1;
  *out = static_cast<int>(v);
  return 0;
}

int configGetIntDefault(const char* key, int defaultValue) {
  int v = defaultValue;
  return configGetIntOut(key, &v) == 0 ? v : defaultValue;
}

void configGetStringDefault(const char* key, char* buffer) {
  char value[CONFIG_VALUE_MAX];
  if (configFind("ZYR", key, value) == 0) std::snprintf(buffer, CONFIG_VALUE_MAX, "%s", value);
}

bool configGetBool(const char* key, bool defaultValue) {
  int v = 0;
  if (configGetIntOut(key, &v) != 0) return defaultValue;
  return (v & 0xff) != 0;
}

int configGetStringAlternatives(const char* const* sections, int sectionCount,
                                const char* const* keys, int keyCount, char* out) {
  const int pairs = sectionCount > keyCount ? sectionCount : keyCount;
  for (int i = 0; i < pairs; ++i) {
    const char* section = sections[i < sectionCount ? i : sectionCount - 1];
    const char* key = keys[i < keyCount ? i : keyCount - 1];
    if (configFind(section, key, out) == 0) return 0;
  }
  return 1;
}

int configParseText(const char* text, size_t length, const char* fileName) {
  if (!text) return 1;
  std::string section;
  bool sectionValid = false;
  size_t pos = 0;
  while (pos < length) {
    size_t end = pos;
    while (end < length && text[end] != '\n') ++end;
    std::string line(text + pos, end - pos);
    pos = end + 1;
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    line = trim(line);
    if (line.empty() || line[0] == '#' || line.rfind("//", 0) == 0) continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      section = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      sectionValid = !section.empty() && section.size() <= 127;
      continue;
    }
    if (line[0] == '{' || !sectionValid) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    if (!value.empty() && value[0] == '"') {
      size_t close = value.find('"', 1);
      value = value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
      size_t cut = std::min(value.find('#'), value.find("//"));
      if (cut != std::string::npos) value = trim(value.substr(0, cut));
    }
    if (!key.empty()) configSet(section.c_str(), key.c_str(), value.c_str(), true);
  }
  return 0;
}

int configReadFiles(const char* prepend, const char* append) {
  if (prepend) configParseText(prepend, std::strlen(prepend), "prepend");
  std::string text;
  if (readWholeFile(dataFolderPath("zyr.qcf"), &text))
    configParseText(text.data(), text.size(), "zyr.qcf");
  else
    loaderError("could not find zyr.qcf, either embedded or as an external file");
  std::string app, game;
  const bool haveApp = readWholeFile(dataFolderPath("app.qcf"), &app);
  const bool haveGame = readWholeFile(dataFolderPath("game.qcf"), &game);
  if (haveApp && haveGame) loaderError("app.qcf and game.qcf both found on device.");
  if (haveApp) configParseText(app.data(), app.size(), "app.qcf");
  else if (haveGame) configParseText(game.data(), game.size(), "game.qcf");
  if (append) configParseText(append, std::strlen(append), "append");
  return 0;
}
