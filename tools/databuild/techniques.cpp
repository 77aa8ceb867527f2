/*
 * Builds the shader technique group from a text source. ParseTechniques splits the text into
 * entries, pastes snippets into them and checks what it can from the text alone. MakeTechnique
 * then has the engine's own parser read one entry and compares what arrived with what was written.
 * WriteTechniqueGroup does this for each technique, collects the results in a resource group and
 * has the resource manager write it, so the manager must exist by then.
 */
#include "techniques.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "gx/gx_shader.h"
#include "land_files.h"
#include "qxcrt/qxcrt.h"
#include "resources/resmanager.h"
#include "util/textparser.h"

namespace databuild {

namespace {

// The engine reads a shader block of at most this many characters, its braces included.
constexpr size_t kEngineBlock = 10000;

struct TypeName {
  const char* word;
  int components;
};
// The engine's parameter types; matrices hold n x n floats.
constexpr TypeName kTypes[] = {{"float", 1}, {"vec2", 2}, {"vec3", 3}, {"vec4", 4}, {"int", 1},  {"ivec2", 2},
                               {"ivec3", 3}, {"ivec4", 4}, {"mat2", 4}, {"mat3", 9}, {"mat4", 16}};

// Matches without regard to case and returns 0 for an unknown type, which checkParam turns into a
// fault.
int componentsOf(const std::string& type) {
  for (const TypeName& t : kTypes)
    if (strcasecmp(type.c_str(), t.word) == 0) return t.components;
  return 0;
}

// The word must be used up entirely by strtod, so "1.0f" is refused for its trailing "f". An empty
// word needs its own test, because there the end pointer also stands on a terminator.
bool isNumber(const std::string& word) {
  char* end = nullptr;
  std::strtod(word.c_str(), &end);
  return !word.empty() && end && *end == 0;
}

// A "param" or "instanceParam" line: name, type, count, then "no_default" or every value.
bool checkParam(const std::string& line, std::string& fault) {
  std::istringstream in(line);
  std::string keyword, name, type, word;
  int count = 0;
  if (!(in >> keyword >> name >> type) || !(in >> count)) {
    fault = keyword + " needs a name, a type and a count";
    return false;
  }
  const int components = componentsOf(type);
  if (components == 0) {
    fault = "parameter " + name + ": unknown type \"" + type + "\"";
    return false;
  }
  if (count < 1) {
    fault = "parameter " + name + ": the count must be 1 or more";
    return false;
  }
  std::vector<std::string> values;
  while (in >> word) values.push_back(word);
  // "no_default" counts only when it stands alone; mixed with numbers it is treated as a value and
  // refused.
  if (values.size() == 1 && values[0] == "no_default") return true;
  // The count is in elements of the type, not in floats: "param p vec3 2" needs 6 values.
  if (values.size() != static_cast<size_t>(count * components)) {
    fault = "parameter " + name + ": " + std::to_string(count * components) + " values needed, " +
            std::to_string(values.size()) + " given";
    return false;
  }
  for (const std::string& v : values)
    if (!isNumber(v)) {
      fault = "parameter " + name + ": \"" + v + "\" is not a number";
      return false;
    }
  return true;
}

// Serves only to recognise lines; the text handed to the engine keeps its original indentation.
// Removing '\r' lets files with Windows line ends match "end" and the keywords.
std::string trimmed(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

bool validName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

}  // namespace

// A small state machine over the lines: outside an entry only an opening line, a comment or a
// blank is accepted; inside one, lines are collected in body until "end". Results go to a local
// list that is moved out at the very end.
bool ParseTechniques(const std::string& text, std::vector<TechniqueSource>& techniques, std::string& error) {
  std::map<std::string, std::string> snippets;
  std::vector<TechniqueSource> made;
  enum class In { Nothing, Snippet, Technique } in = In::Nothing;
  std::string name, body;
  // The line that opened the current entry is remembered so that faults of the entry as a whole,
  // such as a missing stage or "end", point at its start.
  int params = 0, opened = 0;
  bool stages[2] = {};
  std::istringstream lines(text);
  std::string raw;
  int number = 0;
  auto fail = [&](int at, const std::string& fault) {
    error = "line " + std::to_string(at) + ": " + fault;
    return false;
  };
  while (std::getline(lines, raw)) {
    ++number;
    const std::string line = trimmed(raw);
    if (in == In::Nothing) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string kind, extra;
      words >> kind >> name;
      if ((kind != "snippet" && kind != "technique") || (words >> extra))
        return fail(number, "expected \"snippet NAME\" or \"technique NAME\"");
      if (!validName(name)) return fail(number, "the name \"" + name + "\" is not letters, digits and '_'");
      if (kind == "snippet" && snippets.count(name)) return fail(number, "snippet " + name + " is defined twice");
      if (kind == "technique")
        for (const TechniqueSource& t : made)
          if (t.name == name) return fail(number, "technique " + name + " is defined twice");
      in = kind == "snippet" ? In::Snippet : In::Technique;
      body.clear();
      params = 0;
      stages[0] = stages[1] = false;
      opened = number;
      continue;
    }
    // Tested before anything else inside an entry, so a line holding just "end" closes it even in
    // the middle of a shader block.
    if (line == "end") {
      if (in == In::Snippet) {
        snippets[name] = body;
      } else {
        if (!stages[0] || !stages[1]) return fail(opened, "technique " + name + " needs a vertex and a fragment shader");
        made.push_back(TechniqueSource{name, body, params});
      }
      in = In::Nothing;
      continue;
    }
    if (!line.empty() && line[0] == '@') {
      // Only snippets already closed are in the map, so a snippet cannot paste itself. One may
      // paste an earlier one: its body is stored with that text already expanded, so a single
      // lookup is enough here.
      auto it = snippets.find(line.substr(1));
      if (it == snippets.end()) return fail(number, "no snippet " + line.substr(1) + " is defined above");
      // A pasted snippet counts as if its lines stood here.
      std::istringstream pasted(it->second);
      std::string p;
      while (std::getline(pasted, p)) {
        const std::string t = trimmed(p);
        // Only counted, not checked again, since these lines went through checkParam when the
        // snippet was read. Inside a snippet nothing is counted; the count is made when a
        // technique pastes it, once for each paste.
        if (in == In::Technique && (t.rfind("param ", 0) == 0 || t.rfind("instanceParam ", 0) == 0)) ++params;
      }
      body += it->second;
      continue;
    }
    if (in == In::Technique) {
      if (line.rfind("param ", 0) == 0 || line.rfind("instanceParam ", 0) == 0) {
        std::string fault;
        // The count goes up only for lines that passed the check. MakeTechnique later compares
        // this total with the number of parameters the engine holds.
        if (!checkParam(line, fault)) return fail(number, fault);
        ++params;
      }
      if (line.rfind("shader ", 0) == 0) {
        std::istringstream words(line);
        std::string keyword, stage;
        words >> keyword >> stage;
        if (stage != "vertex" && stage != "fragment")
          return fail(number, "the shader stage \"" + stage + "\" is neither vertex nor fragment");
        stages[stage == "vertex" ? 0 : 1] = true;
      }
    } else if (line.rfind("param ", 0) == 0 || line.rfind("instanceParam ", 0) == 0) {
      std::string fault;
      if (!checkParam(line, fault)) return fail(number, fault);
    }
    // The untrimmed line is kept, blank lines and '#' lines included, because inside an entry '#'
    // may begin a GLSL directive such as "#version".
    body += raw + "\n";
  }
  if (in != In::Nothing) return fail(opened, name + " has no \"end\"");
  if (made.empty()) {
    error = "no technique is defined";
    return false;
  }
  techniques = std::move(made);
  return true;
}

// On success the caller owns the returned technique; each failing path deletes it before returning
// null.
CQxGxShaderTechnique* MakeTechnique(const TechniqueSource& source, std::string& error) {
  auto* t = new CQxGxShaderTechnique();
  t->SetName(source.name.c_str());
  CQxTextParser parser;
  if (!parser.PushMemory(source.text.c_str())) {
    delete t;
    error = "technique " + source.name + ": the text parser is full";
    return nullptr;
  }
  char attribute[64];
  for (;;) {
    // An empty word marks the end of the text and ends the loop.
    parser.ReadString(attribute, sizeof attribute);
    if (!attribute[0]) break;
    // Words other than these three are refused before the engine's class sees them, so a misspelt
    // attribute becomes an error that names it.
    if (std::strcmp(attribute, "param") != 0 && std::strcmp(attribute, "instanceParam") != 0 &&
        std::strcmp(attribute, "shader") != 0) {
      error = "technique " + source.name + ": \"" + attribute + "\" is not a technique attribute";
      delete t;
      return nullptr;
    }
    // No result is looked at here, so anything the engine leaves out has to be found by the
    // comparisons after the loop.
    t->ParseAttribute(&parser, attribute);
  }
  std::string fault;
  for (int stage = 0; stage < 2 && fault.empty(); ++stage)
    if (!t->sources[stage] || static_cast<size_t>(t->sourceLengths[stage]) + 2 >= kEngineBlock)
      fault = std::string(stage ? "the fragment" : "the vertex") + " shader is missing or longer than the engine reads";
  // If the source has 3 parameter lines and the engine holds 2, one was lost in reading, and both
  // numbers go into the error.
  if (fault.empty() && t->params.Length() != source.params)
    fault = std::to_string(source.params) + " parameters written, the engine read " + std::to_string(t->params.Length());
  if (!fault.empty()) {
    error = "technique " + source.name + ": " + fault;
    delete t;
    return nullptr;
  }
  return t;
}

bool WriteTechniqueGroup(const std::vector<TechniqueSource>& techniques, const std::string& group, std::string& error) {
  CQxResManager* manager = QxResManager();
  if (!manager) return false;
  manager->SetBuildStyle(nullptr);
  auto* made = new CQxResGroup();
  made->SetName(group.c_str());
  std::snprintf(made->m_path, sizeof made->m_path, "%s", group.c_str());
  made->m_debugName = static_cast<char*>(qxcrt::malloc(QX_RES_PATH_SIZE));
  if (made->m_debugName) std::snprintf(made->m_debugName, QX_RES_PATH_SIZE, "%s", group.c_str());
  // From here on the group is registered with the manager, so success and failure alike must reach
  // DestroyGroup below; the loop therefore breaks instead of returning.
  manager->AddGroup(made);
  bool ok = true;
  for (const TechniqueSource& source : techniques) {
    CQxGxShaderTechnique* t = MakeTechnique(source, error);
    ok = t && made->AddRes("CQxGxShaderTechnique", t);
    if (!ok) {
      // A technique that was not added has no other owner and is deleted here; when MakeTechnique
      // returned null the delete does nothing. Those added earlier are left to the group.
      delete t;
      break;
    }
  }
  const std::string path = group + ".group";
  // The order matters: the folder is made first, and nothing is written if that fails or if a
  // technique was faulty. The path passed on ends in ".group", while the error names the
  // ".group.bin" file that appears on disk.
  if (ok && !(MakeFolderOf(path) && manager->WriteGroup(made, path.c_str()))) {
    error = "cannot write " + path + ".bin";
    ok = false;
  }
  manager->DestroyGroup(made);
  return ok;
}

}  // namespace databuild
