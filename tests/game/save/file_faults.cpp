/*
 * Stands between the game's file calls and the loader's real file functions so that tests can make
 * chosen calls fail. Each wrapper first tells the step hook, then applies the armed fault if the
 * call matches it, and otherwise passes the call on. open remembers the handles that later calls
 * are matched against, and close forgets them. All of this lives in the single g_faults, and
 * bindOverWorld ends by disarming, so a plan has to be armed after it.
 */
#include "file_faults.h"

#include <strings.h>

#include <cstring>

#include "entries.h"
#include "qxcrt/bind.h"

namespace filefaults {

namespace {

constexpr char kTemporary[] = "temporarysavefile.bin";

// A handle of 0 means that no such file is open. A failed open gives 0 as well, so the matching
// code rules out 0 before it compares.
struct FaultState {
  Plan plan;
  zyrFile temporary;  // the handle of the temporary file while it is open for writing
  zyrFile target;     // the handle of the file ShortWriteTo names while it is open for writing
  StepHook hook;
  bool skipDiskSync;
};
FaultState g_faults{};

// Matches whole path components: "a/state.bin" ends with "state.bin", but "mystate.bin" does not.
bool endsWith(const char* path, const char* name) {
  const size_t p = path ? std::strlen(path) : 0, n = std::strlen(name);
  return p >= n && std::strcmp(path + p - n, name) == 0 && (p == n || path[p - n - 1] == '/');
}

void step(const char* entry) {
  if (g_faults.hook) g_faults.hook(entry);
}

// Whether the path's last component begins with the name, in any case (drive paths are kept in
// lower case).
bool nameBegins(const char* path, const char* name) {
  // An empty name would match every path, since comparing zero characters gives equality; a plan's
  // default name therefore selects no file.
  if (!path || !*name) return false;
  const char* last = std::strrchr(path, '/');
  return strncasecmp(last ? last + 1 : path, name, std::strlen(name)) == 0;
}

bool onTemporary(zyrFile file, Fault fault) {
  return g_faults.plan.fault == fault && file != 0 && file == g_faults.temporary;
}

zyrFile open(const char* path, const char* mode) {
  step("zyrFileOpen");
  const bool temporary = endsWith(path, kTemporary) && mode && mode[0] == 'w';
  // Fails before the real open, so nothing is created on disk.
  if (temporary && g_faults.plan.fault == Fault::CreateTemporary) return 0;
  const zyrFile file = ::zyrFileOpen(path, mode);
  // Remembered whatever the plan is, so a fault armed while the file is already open still finds
  // it. The target below is noted only if ShortWriteTo is armed when the file is opened.
  if (temporary) g_faults.temporary = file;
  if (g_faults.plan.fault == Fault::ShortWriteTo && mode && mode[0] == 'w' && nameBegins(path, g_faults.plan.from))
    g_faults.target = file;
  return file;
}

uint32_t write(const void* buffer, uint32_t elementSize, uint32_t count, zyrFile file) {
  step("zyrFileWrite");
  const bool target = g_faults.plan.fault == Fault::ShortWriteTo && file != 0 && file == g_faults.target;
  // Only writes counted in single bytes are shortened: 100 asked becomes 99 written and returned.
  // The count test keeps 0 - 1 from wrapping to 4294967295.
  if ((onTemporary(file, Fault::ShortWrite) || target) && elementSize == 1 && count > 0)
    return ::zyrFileWrite(buffer, 1, count - 1, file);
  return ::zyrFileWrite(buffer, elementSize, count, file);
}

uint32_t read(void* buffer, uint32_t elementSize, uint32_t count, zyrFile file) {
  step("zyrFileRead");
  return ::zyrFileRead(buffer, elementSize, count, file);
}

int32_t flush(zyrFile file) {
  step("zyrFileFlush");
  if (onTemporary(file, Fault::FlushTemporary)) return 1;
  return ::zyrFileFlush(file);
}

int32_t sync(zyrFile file) {
  step("zyrFileSync");
  // Tested before the skipDiskSync choice, so a planned sync failure still happens when syncs only
  // flush.
  if (onTemporary(file, Fault::SyncTemporary)) return 1;
  return g_faults.skipDiskSync ? ::zyrFileFlush(file) : ::zyrFileSync(file);
}

int32_t close(zyrFile file) {
  step("zyrFileClose");
  // Must be read before the handle is cleared below, or it could not match. The handle is
  // forgotten so that a later file given the same value is not mistaken for this one.
  const bool fail = onTemporary(file, Fault::CloseTemporary);
  if (file == g_faults.temporary) g_faults.temporary = 0;
  if (file == g_faults.target) g_faults.target = 0;
  const int32_t result = ::zyrFileClose(file);
  return fail ? 1 : result;
}

int32_t replace(const char* from, const char* to) {
  step("zyrFileReplace");
  // Both paths must match, so other replacements go through; a planned failure leaves both files
  // untouched.
  if (g_faults.plan.fault == Fault::Replace && endsWith(from, g_faults.plan.from) && endsWith(to, g_faults.plan.to))
    return 1;
  return ::zyrFileReplace(from, to);
}

int32_t rename(const char* from, const char* to) {
  step("zyrFileRename");
  return ::zyrFileRename(from, to);
}

int32_t remove(const char* path) {
  step("zyrFileDelete");
  return ::zyrFileDelete(path);
}

int32_t syncFolder(const char* path) {
  step("zyrFileSyncDirectory");
  if (g_faults.plan.fault == Fault::SyncFolder) return 1;
  return g_faults.skipDiskSync ? 0 : ::zyrFileSyncDirectory(path);
}

}  // namespace

// Copies the plan but not its strings, which must stay alive until the plan is replaced or
// disarmed.
void arm(const Plan& plan) { g_faults.plan = plan; }
// Clears the plan only; the hook, the disk sync setting and the remembered handles stay.
void disarm() { g_faults.plan = Plan{}; }
void setStepHook(StepHook hook) { g_faults.hook = hook; }
void skipDiskSync(bool skip) { g_faults.skipDiskSync = skip; }

void bindOverWorld() {
  testsupport::TestTable faulty(false);
  addEntries(faulty);
  QxAppBindLoaderTable(faulty.table());
  disarm();
}

void addEntries(testsupport::TestTable& table) {
  table.set("zyrFileOpen", &open)
      .set("zyrFileWrite", &write)
      .set("zyrFileRead", &read)
      .set("zyrFileFlush", &flush)
      .set("zyrFileSync", &sync)
      .set("zyrFileClose", &close)
      .set("zyrFileReplace", &replace)
      .set("zyrFileRename", &rename)
      .set("zyrFileDelete", &remove)
      .set("zyrFileSyncDirectory", &syncFolder);
}

}  // namespace filefaults
