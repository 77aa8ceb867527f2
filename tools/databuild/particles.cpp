/*
 * Reads the particle text into files, emitters and types, and turns each file into a node tree
 * that the kit's writer makes into bytes. While parsing, a line belongs to whatever was opened
 * last: an emitter to the last file and current group, a type to the last emitter. Groups are kept
 * only as a name on each emitter; WriteParticleFiles builds the folders from those names.
 */
#include "particles.h"

#include <sstream>

#include "land_files.h"
#include "particles/ptc_file.h"

namespace databuild {

namespace {

// Returns false every time, so that a caller can set the error and leave in one statement.
bool lineError(int line, const std::string& what, std::string& error) {
  error = "line " + std::to_string(line) + ": " + what;
  return false;
}

}  // namespace

bool ParseParticles(const std::string& text, std::vector<ParticleFileSource>& files, std::string& error) {
  std::istringstream in(text);
  std::string line;
  std::string group;
  // n also counts blank and comment lines, so that it matches the line in the text.
  for (int n = 1; std::getline(in, line); ++n) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind)) continue;
    if (kind == "file") {
      ParticleFileSource f;
      std::string identity;
      if (!(words >> f.path >> identity)) return lineError(n, "file PATH IDENTITY", error);
      // Base 0 lets the prefix choose the notation: "0x1F" and "31" are the same identity.
      f.identity = static_cast<unsigned>(std::stoul(identity, nullptr, 0));
      if (f.identity == 0) return lineError(n, "an identity of 0 is drawn at random; give one", error);
      if (f.path.size() < 5 || f.path.compare(f.path.size() - 4, 4, ".ptc") != 0)
        return lineError(n, "a particle file ends in \".ptc\"", error);
      files.push_back(f);
      // Without this, the new file's first emitters would land in the previous file's group.
      group.clear();
    } else if (files.empty()) {
      return lineError(n, "\"" + kind + "\" before the first file", error);
    } else if (kind == "group") {
      if (!(words >> group) || group.size() > 255) return lineError(n, "group NAME", error);
    } else if (kind == "emitter") {
      ParticleEmitterSource e;
      std::string colour;
      int infinite = 0;
      if (!(words >> e.name >> e.duration >> infinite >> colour) || colour.size() != 8 || e.name.size() > 255)
        return lineError(n, "emitter NAME DURATION_MS INFINITE RRGGBBAA", error);
      // For example FF804020 (red FF, green 80, blue 40, alpha 20) becomes 0x204080FF.
      const unsigned rgba = static_cast<unsigned>(std::stoul(colour, nullptr, 16));
      // RRGGBBAA as written to the kit's 0x00BBGGRR word with alpha on top.
      e.colour = (rgba & 0xFF) << 24 | ((rgba >> 8) & 0xFF) << 16 | ((rgba >> 16) & 0xFF) << 8 | (rgba >> 24);
      e.infinite = infinite != 0;
      e.group = group;
      files.back().emitters.push_back(e);
    } else if (kind == "type") {
      // A new file starts without emitters, so a type cannot slip into the emitter of the file
      // before it.
      if (files.back().emitters.empty()) return lineError(n, "a type before its emitter", error);
      ParticleTypeSource t;
      int additive = 0;
      if (!(words >> t.name >> additive) || t.name.size() > 255) return lineError(n, "type NAME ADDITIVE ...", error);
      for (float& v : t.values)
        if (!(words >> v)) return lineError(n, "type NAME ADDITIVE RATE LIFE SIZE RISE DRIFT RADIUS FADE", error);
      t.additive = additive != 0;
      files.back().emitters.back().types.push_back(t);
    } else {
      return lineError(n, "unknown line \"" + kind + "\"", error);
    }
  }
  for (const ParticleFileSource& f : files)
    for (const ParticleEmitterSource& e : f.emitters)
      if (e.types.empty()) return lineError(0, "emitter " + e.name + " has no type", error);
  return true;
}

bool WriteParticleFiles(const std::vector<ParticleFileSource>& files, std::string& error) {
  // Must keep the order of ParticleTypeSource::values, because values[i] is stored under
  // kParams[i].
  static const int kParams[7] = {ptc::PARAM_RATE,  ptc::PARAM_LIFE,   ptc::PARAM_SIZE, ptc::PARAM_RISE,
                                 ptc::PARAM_DRIFT, ptc::PARAM_RADIUS, ptc::PARAM_FADE};
  for (const ParticleFileSource& f : files) {
    ptc::WriteNode root;
    root.folder = true;
    for (const ParticleEmitterSource& e : f.emitters) {
      ptc::WriteNode node;
      node.name.Set(e.name.c_str());
      node.system.name = node.name;
      node.system.lifetimeMs = e.duration;
      node.system.infinite = e.infinite ? 1 : 0;
      node.system.colour = e.colour;
      for (const ParticleTypeSource& t : e.types) {
        ptc::ParticleType type;
        type.name.Set(t.name.c_str());
        type.additive = t.additive ? 1 : 0;
        for (int i = 0; i < 7; ++i) type.params[kParams[i]] = ptc::ParamOf(t.values[i]);
        node.system.types.push_back(type);
        // Adds one picture entry per type, so both lists keep the same length.
        node.typePictures.emplace_back();
      }
      ptc::WriteNode* parent = &root;
      // The folder is made when the first emitter naming it arrives, and later ones find it by
      // name. Emitters using the same group name in one file therefore share a folder, even when
      // the text opens that group twice.
      if (!e.group.empty()) {
        parent = nullptr;
        for (ptc::WriteNode& c : root.children)
          if (c.folder && c.name.Equals(e.group.c_str())) parent = &c;
        if (!parent) {
          ptc::WriteNode folder;
          folder.folder = true;
          folder.groupFlag = 1;
          folder.name.Set(e.group.c_str());
          root.children.push_back(folder);
          // Points into root.children, which may move when it grows, so the pointer is used at
          // once and looked up anew for the next emitter.
          parent = &root.children.back();
        }
      }
      parent->children.push_back(node);
    }
    ptc::WriteOptions options;
    options.identity = f.identity;
    const ptc::Vec<uint8_t> bytes = ptc::WriteFile(root, options);
    // Files already written stay in place when a later one fails.
    if (!WriteBytes(f.path, std::vector<uint8_t>(bytes.begin(), bytes.end()))) {
      error = "cannot write " + f.path;
      return false;
    }
  }
  return true;
}

}  // namespace databuild
