// The demo's particle effect files ("VFX/Particles/*.ptc"), written with the particle kit's own
// writer (platform/particles) from one text list ('#' starts a comment):
//   file PATH IDENTITY                       a new file (PATH below the data folder)
//   emitter NAME DURATION_MS INFINITE COLOUR  an emitter at the file's root (COLOUR RRGGBBAA)
//   group NAME                                a group folder at the root; the emitters that follow
//                                             belong to it until the next "file" or "group"
//   type NAME ADDITIVE RATE LIFE SIZE RISE DRIFT RADIUS FADE   a particle type of the last emitter
// The fields feed the kit's emitters as platform/particles/SIMULATION.md describes; every file is
// the same bytes on every run (its identity is the one given).
#pragma once
#include <string>
#include <vector>

namespace databuild {

struct ParticleTypeSource {
  std::string name;
  bool additive = false;
  float values[7] = {};  // rate, life, size, rise, drift, radius, fade
};
struct ParticleEmitterSource {
  std::string name;
  int duration = 0;
  bool infinite = false;
  unsigned colour = 0;  // 0x00BBGGRR with alpha on top
  std::string group;    // empty: at the root
  std::vector<ParticleTypeSource> types;
};
struct ParticleFileSource {
  std::string path;
  unsigned identity = 0;
  std::vector<ParticleEmitterSource> emitters;
};

// False with "line N: ..." in error.
bool ParseParticles(const std::string& text, std::vector<ParticleFileSource>& files, std::string& error);
// Writes every file through the bound module; false with the file that failed in error.
bool WriteParticleFiles(const std::vector<ParticleFileSource>& files, std::string& error);

}  // namespace databuild
