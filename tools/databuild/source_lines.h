// The builder's text sources are read a line at a time: "#" starts a comment, blank lines are
// skipped, and the first fault stops the walk with "line N: " in front of its text.
#pragma once
#include <sstream>
#include <string>

namespace databuild {

// visit(number, line, fault) returns false with the fault set; the line has its comment cut off.
template <typename Visit>
bool ForEachSourceLine(const std::string& text, std::string& error, Visit visit) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::string fault;
    if (!visit(number, line, fault)) {
      error = "line " + std::to_string(number) + ": " + fault;
      return false;
    }
  }
  return true;
}

}  // namespace databuild
