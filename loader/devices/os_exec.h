// The OS-exec extension "zyrOSExec" (also registered as "zyrExtOSExec"): hands a command text to
// the desktop. Only two kinds of text do anything here, so that a text that reaches the game from
// outside can never start an arbitrary program:
// - a web address ("http://" or "https://", nothing else in the text) is opened with the desktop's
//   opener, `xdg-open`, started with an argument vector, never through a shell;
// - a program that the configuration names as a developer tool ([ZYR] "OSExecTool0" to
//   "OSExecTool9", each a full native path) is started with its arguments as separate words, and
//   the call waits up to 30 seconds for it to finish.
// Every other text is refused with 1.
//
// Command texts are split as on the desktop the game was made for: leading spaces skipped; a
// program in double quotes runs to the closing quote (none: failure) and the arguments begin
// right after it; otherwise the program runs to the first space and the arguments follow it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int OS_EXEC_TOOL_SETTINGS = 10;
constexpr int OS_EXEC_WAIT_MS = 30000;

// Shortens the wait for a tool (0 restores OS_EXEC_WAIT_MS): a test of a tool that outlives it
// should not take half a minute.
void osExecSetWait(int ms);

void osExecRegister();

// The extension's one function: 0 success, 1 failure; with exitAfter set the application is then
// asked to exit.
int32_t osExecExecute(const char* command, int32_t exitAfter);

// The split of a command text; false for an unclosed quote.
bool osExecSplit(const char* command, std::string* program, std::string* arguments);
// The command line that the desktop would be given: the program in quotes, a space, the arguments.
std::string osExecCommandLine(const std::string& program, const std::string& arguments);
// The arguments as words for an argument vector: white space separates, double quotes group (and
// are removed).
std::vector<std::string> osExecWords(const std::string& arguments);
// True when the configuration names the program as a developer tool.
bool osExecToolAllowed(const std::string& program);
