// The game's shader techniques, written as one resource group with the engine's own technique
// class and serialiser from one text source. The source holds two kinds of entries, each closed by
// a line "end":
//   snippet NAME        lines kept as they are, pasted wherever a line "@NAME" stands later
//   technique NAME      the technique's text attributes as the engine reads them ("param",
//                       "instanceParam", "shader vertex { ... }", "shader fragment { ... }")
// Outside entries a line starting with '#' is a comment; inside one every line is kept (GLSL's own
// comments stay in the shader). Every technique has both shader stages, and every parameter line
// names a known type with as many values as its count asks (or "no_default"), so a typing slip is
// caught when the data is built rather than dropped silently when the game reads it.
#pragma once
#include <string>
#include <vector>

class CQxGxShaderTechnique;

namespace databuild {

struct TechniqueSource {
  std::string name;
  std::string text;  // the engine's attribute text, snippets pasted in
  int params = 0;    // "param" and "instanceParam" lines
};

// False with "line N: ..." in error; the list is then unchanged.
bool ParseTechniques(const std::string& text, std::vector<TechniqueSource>& techniques, std::string& error);

// The engine's technique read from the source's text (the caller deletes it); null when the engine
// reads fewer parameters or stages than the source holds, which names the fault in error.
CQxGxShaderTechnique* MakeTechnique(const TechniqueSource& source, std::string& error);

// Writes "<group>.group.bin" holding every technique under its name; needs the engine's runtime.
bool WriteTechniqueGroup(const std::vector<TechniqueSource>& techniques, const std::string& group, std::string& error);

}  // namespace databuild
