// OS exec: web addresses through the desktop opener, developer tools by configuration, nothing else.
#include "os_exec.h"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "config.h"
#include "entries.h"
#include "ext_register.h"
#include "extensions.h"
#include "platform/x11_dialog/x11_dialog.h"
#include "zyr/zyr_table.h"

// Splits a command text into program and arguments, then starts a configured tool or opens the
// text as a web address; any other text gives 1. osExecExecute turns away null and empty text and
// hands the rest to run, which tries the tool list first and the address second. runTool polls its
// child on the calling thread until it ends or g_waitMs runs out, and a detached thread then
// collects the late one. osExecRegister puts osExecExecute under both extension names.
extern char** environ;

namespace {

int g_waitMs = OS_EXEC_WAIT_MS;

void* reapLater(void* arg) {
  // The pid travels in the pointer value itself, so no memory has to outlive reapInBackground.
  const pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(arg));
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return nullptr;
}

// A process that outlives the wait is left to run; a thread of its own collects it at its end.
void reapInBackground(pid_t pid) {
  pthread_t reaper;
  if (pthread_create(&reaper, nullptr, reapLater, reinterpret_cast<void*>(static_cast<intptr_t>(pid))) == 0)
    pthread_detach(reaper);
}

// 0 when the tool ran and finished within the wait.
int32_t runTool(const std::string& program, const std::string& arguments) {
  std::vector<std::string> words = osExecWords(arguments);
  words.insert(words.begin(), program);
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change until posix_spawn has
  // returned.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // No descriptor of the loader but the standard output and error reaches the tool.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid;
  // The program is taken as a path, with no search of PATH. Failure comes back as the return
  // value, not in errno.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 1;
  // waited counts the sleeps, not a clock: the default 30000 allows 3000 sleeps of 10 ms, and the
  // real time runs somewhat longer.
  for (int waited = 0;; waited += 10) {
    int status;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // The exit status is not looked at: a tool that ends with code 3 still gives 0.
    if (done == pid) return 0;
    if (done < 0 && errno != EINTR) return 1;
    if (waited >= g_waitMs) {
      reapInBackground(pid);
      return 1;
    }
    ::usleep(10000);
  }
}

bool isWebAddress(const char* text) {
  return strncasecmp(text, "http://", 7) == 0 || strncasecmp(text, "https://", 8) == 0;
}

int32_t run(const char* command) {
  std::string program, arguments;
  if (!osExecSplit(command, &program, &arguments)) return 1;
  if (osExecToolAllowed(program)) return runTool(program, arguments);
  // An address opens only when it is the whole text (its surrounding spaces aside).
  std::string text = command;
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  // Text of spaces alone has no first character and becomes empty, which then fails the address
  // test.
  text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
  if (isWebAddress(text.c_str())) return dialogOpenLink(text.c_str()) ? 0 : 1;
  std::fprintf(stderr, "zyrOSExec: refused \"%s\": neither a web address nor a configured developer tool\n",
               command);
  return 1;
}

}  // namespace

bool osExecSplit(const char* command, std::string* program, std::string* arguments) {
  const char* p = command;
  while (*p == ' ') ++p;
  // For "/opt/a b/tool" -x with the quotes in the text, the program is /opt/a b/tool and the
  // arguments are -x with its leading space, which osExecWords later drops.
  if (*p == '"') {
    const char* end = std::strchr(p + 1, '"');
    if (!end) return false;
    program->assign(p + 1, end);
    arguments->assign(end + 1);
    return true;
  }
  const char* space = std::strchr(p, ' ');
  if (!space) {
    program->assign(p);
    arguments->clear();
  } else {
    program->assign(p, space);
    arguments->assign(space + 1);
  }
  return true;
}

std::string osExecCommandLine(const std::string& program, const std::string& arguments) {
  return "\"" + program + "\" " + arguments;
}

std::vector<std::string> osExecWords(const std::string& arguments) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (const char c : arguments) {
    // A quote also begins a word, so a pair of quotes with nothing between gives an empty word,
    // and a"b c"d gives the one word ab cd.
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  // The last word has no blank after it to end it; an unclosed quote runs to the end of the text.
  if (inWord) words.push_back(word);
  return words;
}

bool osExecToolAllowed(const std::string& program) {
  if (program.empty()) return false;
  for (int i = 0; i < OS_EXEC_TOOL_SETTINGS; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "OSExecTool%d", i);
    char value[CONFIG_VALUE_MAX] = "";
    configGetStringDefault(key, value);
    // The match is exact and case-sensitive over the whole path; an empty setting matches nothing.
    if (value[0] && program == value) return true;
  }
  return false;
}

void osExecSetWait(int ms) { g_waitMs = ms > 0 ? ms : OS_EXEC_WAIT_MS; }

int32_t osExecExecute(const char* command, int32_t exitAfter) {
  if (!command || !*command) return 1;
  const int32_t result = run(command);
  // The exit is requested after a failed command too.
  if (exitAfter) zyrDeviceExit(0);
  return result;
}

void osExecRegister() {
  static const zyrFn kTable[] = {reinterpret_cast<zyrFn>(osExecExecute)};
  for (const char* name : {"zyrOSExec", "zyrExtOSExec"}) extRegisterOnce(name, kTable, nullptr, nullptr, 0);
}
