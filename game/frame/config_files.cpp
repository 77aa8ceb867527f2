/*
 * Keeps a list of data files and passes their lines to handlers that fill a table or set
 * constants. RegisterConfigFile builds a record, chooses its handler and calls Load, which reads
 * from a URL, the disk or a copy fetched from the server; pushed text reaches the same handlers
 * through LoadFromText. Both line readers share one buffer in g_config, so a handler that starts
 * another read loses the line it was given. The balance folder flag has to be set before a file is
 * registered, because the record takes its own copy of it.
 */
#include "frame/config_files.h"

#include <cstdio>
#include <cstring>

#include "frame/bitmap_font.h"
#include "frame/data_tables.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/tunables.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

// A value above zero makes the next DrawConfigDebug empty the list of pushes and set this back to
// 0.
AUTOREG(ClearConfigDebug, 0.0f);

namespace {

constexpr char kDefaultBalanceFolder[] = "BalanceFiles";
constexpr char kDesktopFolder[] = "Desktop/";
constexpr char kReceivedPrefix[] = "Received/";
// The extra 16 bytes hold the nine characters of "Received/" in front of a path of full length.
constexpr int kReceivedPathSize = CONFIG_PATH_SIZE + 16;
constexpr int kPushNoteKeep = 118;   // characters of a long pushed path that the list keeps
constexpr int kPushNoteLong = 126;
constexpr int kOverlayRows = 72;
constexpr float kOverlayScale = 0.4f;
constexpr float kOverlayTop = 80;
constexpr float kOverlayRowHeight = 14;
constexpr float kOverlayLeft = 20;
constexpr float kOverlayColumnGap = 0.02f;  // of the screen width
constexpr uint32_t kOverlayColourUnmatched = 0xff0000ffu;
constexpr uint32_t kOverlayColourMatched = 0xff002000u;

struct PushNote {
  char text[CONFIG_PUSH_TEXT_SIZE];
  int32_t notRegistered;
};

// Owns the records in files, of which the first count are non-null. The uint8_t newestPush wraps
// from 255 to 0 and indexes pushes directly, so CONFIG_PUSH_ENTRIES has to cover that whole range.
struct ConfigRegistry {
  ConfigFile* files[MAX_CONFIG_FILES];
  int32_t count;
  int32_t useBalanceFolder;
  char line[CONFIG_LINE_SIZE];
  ConfigFile desktopFile;  // LoadDesktopFile's record, outside the list
  PushNote pushes[CONFIG_PUSH_ENTRIES];
  uint8_t newestPush;
};
ConfigRegistry g_config{};

// Frees the records, so pointers obtained from GetConfigFile are dead afterwards. The balance
// folder is switched on again, since zeroing alone would leave it off.
void resetConfigRegistry() {
  for (int i = 0; i < g_config.count; ++i) qxcrt::free(g_config.files[i]);
  g_config = ConfigRegistry{};
  g_config.useBalanceFolder = 1;
}
GAME_RESET_HOOK(ConfigRegistry, resetConfigRegistry);


bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// A line is empty when nothing comes before its line end.
bool isSkipped(const char* line) { return line[0] == 0 || isLineEnd(line[0]) || line[0] == '#'; }

// Splits a text at "\n" and "\r" (runs of them count as one), cutting lines longer than
// CONFIG_LINE_MAX there, and hands each line that does not begin with "#" to the handler, with
// "\n" appended when asked.
void runTextLines(const char* text, ConfigLineHandler handler, bool appendLineEnd, const char* name) {
  if (!text || !handler) return;
  LogDroppedLineCount count(name);
  int index = 0;
  const char* p = text;
  while (*p) {
    while (isLineEnd(*p)) ++p;
    // Line ends at the close of the text finish here, so they give the handler no empty line.
    if (!*p) break;
    size_t length = std::strcspn(p, "\r\n");
    // What lies past the cut is not dropped: p moves on by the shortened length, and the rest
    // comes round as the next line.
    if (length > CONFIG_LINE_MAX) length = CONFIG_LINE_MAX;
    std::memcpy(g_config.line, p, length);
    p += length;
    if (appendLineEnd) g_config.line[length++] = '\n';
    g_config.line[length] = 0;
    // Comment lines take no index: "#head", "A", "B" gives A index 0 and B index 1, which keeps
    // the rows contiguous.
    if (g_config.line[0] != '#') handler(index++, g_config.line);
  }
}

// Reads a file line by line; false when it does not open. A line longer than the buffer goes on
// as the next lines, as it always has; the first such line is said once for the file, since its
// pieces land in rows of their own.
bool readFileLines(const char* path, ConfigLineHandler handler) {
  zyrFile file = zyrFileOpen(path, "rb");
  if (!file) return false;
  LogDroppedLineCount count(path);
  int index = 0;
  int lineNumber = 1;  // of the file's own lines, from 1
  bool toldLong = false, pieceCut = false;
  while (zyrFileReadString(g_config.line, CONFIG_LINE_MAX + 1, file)) {
    // A piece that follows one the buffer cut is the rest of that line.
    if (pieceCut && !toldLong) {
      toldLong = true;
      qxcrt::fprintf(qxcrt::stderr, "Varnok: the data file %s: line %d is longer than 2,045 characters; its rest was "
                     "read as further rows\n", path, lineNumber);
      LogPrint(LOG_CONFIG, "ERROR: %s: line %d is longer than 2,045 characters; its rest was read as further rows",
               path, lineNumber);
    }
    const size_t length = std::strlen(g_config.line);
    const bool ended = length > 0 && g_config.line[length - 1] == '\n';
    // A last line without "\n" is shorter than the limit and so is not taken for a cut one. If a
    // full buffer ends the file, no further piece arrives and nothing is logged.
    pieceCut = !ended && length >= static_cast<size_t>(CONFIG_LINE_MAX);
    // Pieces of one long line share its number, because the count moves on when the line end
    // itself has been read.
    if (ended) ++lineNumber;
    if (isSkipped(g_config.line)) continue;
    if (handler) handler(index, g_config.line);
    ++index;
  }
  zyrFileClose(file);
  return true;
}

// Compares the ends of two paths without regard to case, with "\" counted as "/": true when
// path ends with the whole of suffix.
bool pathEndsWith(const char* path, const char* suffix) {
  const size_t pathLength = std::strlen(path);
  const size_t suffixLength = std::strlen(suffix);
  // An empty suffix is refused, as it would otherwise match the first path it was compared with.
  if (suffixLength == 0 || suffixLength > pathLength) return false;
  const char* tail = path + pathLength - suffixLength;
  for (size_t i = 0; i < suffixLength; ++i) {
    char a = tail[i] == '\\' ? '/' : tail[i];
    char b = suffix[i] == '\\' ? '/' : suffix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The caller owns the zeroed record and still has to set its handler. The folder flag is stored
// before SetName, which decides by it where the name goes.
ConfigFile* makeFile(const char* name, const char* subFolder, int tableIndex) {
  auto* file = static_cast<ConfigFile*>(qxcrt::calloc(1, sizeof(ConfigFile)));
  if (!file) return nullptr;
  file->inBalanceFolder = g_config.useBalanceFolder;
  file->tableIndex = tableIndex;
  qxcrt::strlcpy(file->subFolder, subFolder ? subFolder : "", sizeof file->subFolder);
  file->SetName(name);
  return file;
}

// The record registered under this name, sub-folder and table (in the balance folder or not, as
// a registration now would be), or null.
ConfigFile* findFile(const char* name, const char* subFolder, int tableIndex) {
  const char* sub = subFolder ? subFolder : "";
  for (int i = 0; i < g_config.count; ++i) {
    ConfigFile* file = g_config.files[i];
    // In the balance folder, path begins with the folder, so the bare name is in nameBuffer;
    // outside it, path is the name.
    const char* held = file->inBalanceFolder ? file->nameBuffer : file->path;
    if (file->tableIndex == tableIndex && file->inBalanceFolder == g_config.useBalanceFolder &&
        std::strcmp(held, name ? name : "") == 0 && std::strcmp(file->subFolder, sub) == 0)
      return file;
  }
  return nullptr;
}

// A table's file read in one bracket, so that the table says its shape once for the file.
struct TableFileBracket {
  // Open just for a table read by the standard handler. The record's lineHandler must therefore be
  // set before the bracket is made.
  bool open;
  explicit TableFileBracket(const ConfigFile* file, const char* readPath = nullptr)
      : open(file->tableIndex >= 0 && file->lineHandler == &TableLineHandler) {
    if (open) BeginTableFile(file->tableIndex, readPath ? readPath : file->path);
  }
  ~TableFileBracket() {
    if (open) EndTableFile();
  }
  // A copy would call EndTableFile a second time for the same file.
  TableFileBracket(const TableFileBracket&) = delete;
  TableFileBracket& operator=(const TableFileBracket&) = delete;
};

// An explicit handler wins; otherwise a table index selects the table reader, and -1 means lines
// of constants.
ConfigLineHandler chooseHandler(ConfigLineHandler given, int tableIndex) {
  if (given) return given;
  return tableIndex != -1 ? &TableLineHandler : &ConstantFileLineHandler;
}

}  // namespace

int ConstantFileLineHandler(int lineIndex, const char* line) {
  ApplyConstantLine(lineIndex, line);
  return 0;
}

// ---- the record ---------------------------------------------------------------------------------

void ConfigFile::SetName(const char* newName) {
  const char* text = newName ? newName : "";
  if (inBalanceFolder) {
    const char* folder = gFrame.BalanceFolderName[0] ? gFrame.BalanceFolderName : kDefaultBalanceFolder;
    // For now path holds just the folder and its slash. GetPath writes the rest from folderLength
    // on, 13 for "BalanceFiles/", and can so be called repeatedly.
    std::snprintf(path, sizeof path, "%s/", folder);
    folderLength = static_cast<int32_t>(std::strlen(path));
    // strlcpy returns the length it wanted to write, so a result at or above the buffer size means
    // the name was cut. Such a name is refused whole: the empty path makes Load stop early instead
    // of opening some other file.
    if (qxcrt::strlcpy(nameBuffer, text, sizeof nameBuffer) >= sizeof nameBuffer) {
      LogPrint(LOG_CONFIG, "Config file name too long: %s", text);
      nameBuffer[0] = 0;
      path[0] = 0;
      folderLength = 0;
    }
  } else {
    nameBuffer[0] = 0;
    folderLength = 0;
    if (qxcrt::strlcpy(path, text, sizeof path) >= sizeof path) {
      LogPrint(LOG_CONFIG, "Config file name too long: %s", text);
      path[0] = 0;
    }
  }
  // Points into this same record, so a plain copy of the record would still refer to the buffer of
  // its source.
  name = nameBuffer;
  // Judged by the name alone. Load reads path, so a URL has to be registered with the balance
  // folder off, or the folder would stand in front of it.
  isUrl = std::strncmp(text, "http", 4) == 0;
}

ConfigFile* ConfigFile::GetPath() {
  // Without a balance folder name, path is already complete, and the sub-folder is not applied.
  if (nameBuffer[0] == 0) return this;
  const char* fileName = nameBuffer;
  char* tail = path + folderLength;
  const size_t room = sizeof path - static_cast<size_t>(folderLength);
  if (subFolder[0]) {
    // Drops the name's own leading slash: "Maps/" and "/a.csv" become "BalanceFiles/Maps/a.csv".
    // No slash is added between the two, so the sub-folder has to bring its own.
    if (folderLength > 0 && path[folderLength - 1] == '/' && fileName[0] == '/') ++fileName;
    std::snprintf(tail, room, "%s%s", subFolder, fileName);
  } else {
    std::snprintf(tail, room, "%s", fileName);
  }
  return this;
}

// Returns 0 when the file is unchanged, the URL was read before or did not finish, or the server
// fetch failed; otherwise 1, even if a local file did not open. The table is made current first
// because the handlers receive no table index.
int ConfigFile::Load() {
  SetCurrentTable(tableIndex);
  GetPath();
  if (path[0] == 0) return 1;  // a refused name: nothing to read
  if (isUrl) {
    // A URL has no write time, so the stamp merely marks it as tried. It is set before the read,
    // and a failed read is not repeated until ReloadConfigFile clears it.
    if (stamp != 0) return 0;
    stamp = 1;
    LogPrint(LOG_CONFIG, "Read file %s", path);
    LogDroppedLineCount count(path);
    TableFileBracket bracket(this);
    const bool done = ReadConfigUrl(path, lineHandler);
    MarkTableLoaded(tableIndex);
    return done ? 1 : 0;
  }

  const int64_t written = zyrFileCheckExists(path) ? zyrFileGetLastWriteTime(path) : 0;
  // The signed difference copes with the wrap: stamp 0xFFFFFFF0 and time 0x10 differ by 32, so the
  // file counts as newer. Equal times give 0 and no read.
  const uint32_t time = written > 0 ? static_cast<uint32_t>(written) : 0;
  // Only the low 32 bits are kept, so "newer" is judged across their wrap.
  if (stamp != 0 && static_cast<int32_t>(time - stamp) <= 0) return 0;
  // A missing file leaves the stamp at 0, so the next Load asks the server again.
  stamp = time;

  bool fetchFailed = false;
  const char* readPath = path;
  char received[kReceivedPathSize];
  if (!zyrFileCheckExists(path)) {
    std::snprintf(received, sizeof received, "%s%s", kReceivedPrefix, path);
    // A failed fetch does not end the load: a copy already at the received path is still read,
    // though the result is 0.
    fetchFailed = !FetchDataFileFromServer(path, received);
    readPath = received;
  }
  TableFileBracket bracket(this, readPath);
  if (readFileLines(readPath, lineHandler)) MarkTableLoaded(tableIndex);
  return fetchFailed ? 0 : 1;
}

// The stamp is left alone, so pushed contents stay until Load finds the file on disk newer than
// its last read. Lines get "\n" appended to look as they do when read from a file.
int ConfigFile::LoadFromText(const char* text) {
  SetCurrentTable(tableIndex);
  TableFileBracket bracket(this);
  runTextLines(text, lineHandler, true, path);
  MarkTableLoaded(tableIndex);
  return 1;
}

// ---- the registry -------------------------------------------------------------------------------

int RegisterConfigFile(const char* name, const char* subFolder, int tableIndex, ConfigLineHandler lineHandler,
                       int parentTable) {
  // A full list gives 0, the same value as a load that read nothing. Duplicates are not looked
  // for; a second registration adds a second record, and findFile returns the first.
  if (g_config.count >= MAX_CONFIG_FILES) {
    qxcrt::printf("Too many config files registered\n");
    return 0;
  }
  ConfigFile* file = makeFile(name, subFolder, tableIndex);
  if (!file) {
    qxcrt::printf("No memory for config file %s\n", name ? name : "");
    return 0;
  }
  g_config.files[g_config.count++] = file;
  // The parent and then the handler are set before Load, which passes rows on at once.
  if (tableIndex != -1) SetTableParent(tableIndex, parentTable);
  LogPrint(LOG_CONFIG, "Balance file %s", file->path);
  file->lineHandler = chooseHandler(lineHandler, tableIndex);
  file->stamp = 0;
  return file->Load();
}

// Returns -1 for an unknown file, else the result of Load. The search uses the present balance
// folder flag, so it must be as it was at registration.
int ReloadConfigFile(const char* name, const char* subFolder, int tableIndex) {
  ConfigFile* file = findFile(name, subFolder, tableIndex);
  if (!file) return -1;
  file->stamp = 0;  // read again whatever its time says
  return file->Load();
}

int RegisterTableFile(const char* name, const char* subFolder, const char* tableName, ConfigLineHandler lineHandler) {
  return RegisterConfigFile(name, subFolder, FindTable(tableName), lineHandler, -1);
}

int LoadDesktopFile(const char* name, ConfigLineHandler lineHandler) {
  // One record is reused and wiped at each call, so its stamp is 0 and the file is read even if
  // unchanged.
  ConfigFile& file = g_config.desktopFile;
  file = ConfigFile{};
  file.inBalanceFolder = g_config.useBalanceFolder;
  file.tableIndex = -1;
  qxcrt::strlcpy(file.subFolder, kDesktopFolder, sizeof file.subFolder);
  file.SetName(name);
  file.lineHandler = chooseHandler(lineHandler, -1);
  return file.Load();
}

// Affects later registrations and searches; records already made keep their own flag.
void SetUseBalanceFolder(int flag) { g_config.useBalanceFolder = flag; }

int GetLastConfigFileIndex() { return g_config.count - 1; }

ConfigFile* GetConfigFile(int index) { return index >= 0 && index < g_config.count ? g_config.files[index] : nullptr; }

// Renames the first file of the table without reading it. The stamp stays, so a later Load
// compares the new file's time with that of the old one.
void SetTableFileName(int tableIndex, const char* name) {
  for (int i = 0; i < g_config.count; ++i) {
    if (g_config.files[i]->tableIndex != tableIndex) continue;
    g_config.files[i]->SetName(name);
    return;
  }
}

// ---- pushed files -------------------------------------------------------------------------------

void ApplyPushedFile(const char* pushedPath, const char* text, ConfigLineHandler fallbackHandler) {
  if (!pushedPath) return;
  for (int i = 0; i < g_config.count; ++i) {
    ConfigFile* file = g_config.files[i];
    // GetPath runs first because path may hold just the folder until then. The first match wins,
    // and a bare "a.csv" also matches "BalanceFiles/Maps/a.csv".
    if (!pathEndsWith(file->GetPath()->path, pushedPath)) continue;
    NoteConfigPush(pushedPath, 0);
    file->LoadFromText(text);
    MarkTableLoaded(file->tableIndex);
    return;
  }
  NoteConfigPush(pushedPath, 1);
  runTextLines(text, fallbackHandler, false, pushedPath);
}

void NoteConfigPush(const char* path, int notRegistered) {
  if (!path) return;
  const size_t prefix = sizeof kDesktopFolder - 1;
  if (std::strlen(path) < prefix) return;
  char head[sizeof kDesktopFolder];
  std::memcpy(head, path, prefix);
  head[prefix] = 0;
  // Other folders are not listed. Both strings have the same length here, so this is an equality
  // test that also accepts "desktop\".
  if (!pathEndsWith(head, kDesktopFolder)) return;
  const char* rest = path + prefix;
  const size_t length = std::strlen(rest);
  // The end of a path tells more than its start: of 130 characters the first 12 are skipped and
  // 118 kept, while 126 or fewer stay whole.
  if (length > kPushNoteLong) rest += length - kPushNoteKeep;
  ++g_config.newestPush;
  PushNote& note = g_config.pushes[g_config.newestPush];
  qxcrt::strlcpy(note.text, rest, sizeof note.text);
  note.notRegistered = notRegistered;
}

const char* GetConfigPush(int age, int* notRegistered) {
  if (age < 0 || age >= CONFIG_PUSH_ENTRIES) return nullptr;
  // The cast wraps backwards through the ring: with newestPush 2, age 5 gives -3, which becomes
  // slot 253.
  const PushNote& note = g_config.pushes[static_cast<uint8_t>(g_config.newestPush - age)];
  if (note.text[0] == 0) return nullptr;
  if (notRegistered) *notRegistered = note.notRegistered;
  return note.text;
}

void DrawConfigDebug() {
  if (ClearConfigDebug > 0) {
    ClearConfigDebug = 0;
    // newestPush can stay where it is, since an empty text marks a slot as unused.
    std::memset(g_config.pushes, 0, sizeof g_config.pushes);
  }
  float x = kOverlayLeft;
  float widest = 0;
  for (int i = 0; i < CONFIG_PUSH_ENTRIES; ++i) {
    if (i > 0 && i % kOverlayRows == 0) {
      // Starts a new column to the right of the widest text so far, cut to a whole pixel: 20 + 100
      // + 2% of 1280 is 145.6, so x becomes 145.
      x = static_cast<float>(static_cast<int>(x + widest + kOverlayColumnGap * gFrame.ScreenWidth));
      widest = 0;
    }
    int notRegistered = 0;
    const char* text = GetConfigPush(i, &notRegistered);
    if (!text) continue;
    char shown[CONFIG_PUSH_TEXT_SIZE + 8];
    std::snprintf(shown, sizeof shown, "%d:%s", i + 1, text);
    const float y = kOverlayTop + kOverlayRowHeight * static_cast<float>(i % kOverlayRows);
    const float width = DrawDebugFontText(x, y, kOverlayScale,
                                          notRegistered ? kOverlayColourUnmatched : kOverlayColourMatched, shown);
    if (width > widest) widest = width;
  }
}

void FreeConfigFiles() { resetConfigRegistry(); }
