// File handles: the pool of 32 handles and the loader's reserve, mode texts, opening files on the
// drives or over memory, the one shared 512-byte cache, text mode, and the entries that read,
// write, seek, size, flush and close.
//
// The cache exists to turn many small reads and writes into few back-end calls. One buffer serves
// the whole device and belongs to at most one handle; while a handle owns it, the back end stands
// at the buffer's file offset plus fill and the handle's position is that offset plus position.
#include <cstring>

#include "drives.h"
#include "entries.h"
#include "errors.h"
#include "subsystems.h"
#include "zyr/zyr_table.h"

namespace {

FileCache& cache() { return g_file.cache; }

// ---- Back-end calls of a handle ---------------------------------------------------------------

uint32_t backendRead(zyrFileRecord* r, void* buffer, uint32_t count) {
  // A drive without a read operation gives 0 bytes, which the callers treat just like the end of
  // the file.
  return FILE_DRIVE_HAS(r->drive, read) ? r->drive->ops->read(r->drive, buffer, count, r->backend) : 0;
}

uint32_t backendWrite(zyrFileRecord* r, const void* data, uint32_t count) {
  return FILE_DRIVE_HAS(r->drive, write) ? r->drive->ops->write(r->drive, data, count, r->backend) : 0;
}

int64_t backendSeek(zyrFileRecord* r, int64_t offset, int32_t origin) {
  return FILE_DRIVE_HAS(r->drive, seek) ? r->drive->ops->seek(r->drive, r->backend, offset, origin) : -1;
}

void backendClose(zyrFileRecord* r) {
  if (FILE_DRIVE_HAS(r->drive, close)) r->drive->ops->close(r->drive, r->backend);
}

// A record that has no drive yet counts as not read-only.
bool driveReadOnly(const zyrFileRecord* r) { return r->drive && r->drive->readOnly; }

// ---- Records ----------------------------------------------------------------------------------

zyrFile handleOf(const zyrFileRecord* r) {
  // The reserve lies outside the records array, so it needs a fixed handle value of its own; the
  // pointer difference below holds for pool records alone.
  if (r == &g_file.reserve) return FILE_RESERVE_HANDLE;
  return FILE_HANDLE_BASE + static_cast<zyrFile>(r - g_file.records);
}

// A record for a new open: the reserve inside an internal call while it has never served one,
// else a pool record. Reports when the pool is full.
zyrFileRecord* recordTake() {
  zyrThreadRecord* thread = threadRecordCurrent();
  zyrFileRecord* r = nullptr;
  // Two marks guard the reserve: reserveOpen covers the time between this take and the storing of
  // a back-end handle, and the kept back-end handle bars a second use after the close.
  if (thread && thread->internalDepth > 0 && !g_file.reserve.backend && !g_file.reserveOpen) {
    r = &g_file.reserve;
    *r = {};
    r->flags = FILE_FLAG_RESERVE;
    g_file.reserveOpen = 1;
  } else {
    for (int k = 0; k < FILE_POOL_SIZE && !r; ++k) {
      // The search starts at the counter and wraps, which delays the reuse of a handle value just
      // closed. With the counter at 30 and slots 30, 31 and 0 taken, k = 3 gives slot 1.
      const uint32_t slot = (g_file.recordCounter + k) % FILE_POOL_SIZE;
      if (g_file.recordInUse[slot]) continue;
      g_file.recordInUse[slot] = 1;
      ++g_file.recordCounter;
      r = &g_file.records[slot];
      *r = {};
    }
    if (!r) {
      fileError(ZYR_FILE_ERR_TOO_MANY, ZYR_PRI_MISUSE, "Out of zyrFile handles");
      return nullptr;
    }
  }
  // -1 means that no byte is pushed back. The zero left by clearing the record would be handed out
  // by fileGetCharText as a byte of value 0.
  r->pushback = -1;
  return r;
}

// A pool record is cleared and its slot freed. The reserve keeps its back-end handle, so it
// serves no further open until the device restarts, but its value stops being a valid handle.
void recordRelease(zyrFileRecord* r) {
  if (r == &g_file.reserve) {
    g_file.reserveOpen = 0;
    return;
  }
  const size_t slot = static_cast<size_t>(r - g_file.records);
  *r = {};
  g_file.recordInUse[slot] = 0;
}

// ---- Memory back end --------------------------------------------------------------------------

uint32_t memoryRead(zyrFileDriveRecord*, void* buffer, uint32_t count, void* handle) {
  auto* m = static_cast<FileOpenRecord*>(handle);
  // Comparing with the bytes left avoids a sum that could wrap. It relies on position staying at
  // or below length, which memorySeek and memoryWrite keep. With length 10, position 7 and count
  // 8, n is 3.
  const uint32_t n = count < m->length - m->position ? count : m->length - m->position;
  std::memcpy(buffer, m->data + m->position, n);
  m->position += n;
  return n;
}

uint32_t memoryWrite(zyrFileDriveRecord*, const void* data, uint32_t count, void* handle) {
  auto* m = static_cast<FileOpenRecord*>(handle);
  // A write that does not fit is refused whole, since the caller's buffer cannot grow. The sum is
  // made in 64 bits so that a large count cannot wrap past the test.
  if (static_cast<uint64_t>(m->position) + count > m->length) return 0;
  std::memcpy(m->data + m->position, data, count);
  m->position += count;
  return count;
}

int64_t memorySeek(zyrFileDriveRecord*, void* handle, int64_t offset, int32_t origin) {
  auto* m = static_cast<FileOpenRecord*>(handle);
  // Origin 0 counts from the start, 1 from the current position, and any other value from the end.
  const int64_t base = origin == 0 ? 0 : origin == 1 ? m->position : m->length;
  int64_t target = base + offset;
  // Targets outside the buffer are pulled to its edges instead of failing. With length 100,
  // position 40, origin 1 and offset 80, the target 120 becomes 100.
  if (target > m->length) target = m->length;
  if (target < 0) target = 0;
  m->position = static_cast<uint32_t>(target);
  return target;
}

// This frees the pool record alone; the memory itself stays with the caller that supplied it.
void memoryClose(zyrFileDriveRecord*, void* handle) { fileOpenRecordFree(static_cast<FileOpenRecord*>(handle)); }

// ---- The cache --------------------------------------------------------------------------------

void fileCacheFill(zyrFileRecord* r) {
  FileCache& c = cache();
  // Anything the buffer holds that is not plainly this handle's consumed bytes goes first, so the
  // back end stands at the handle's position when the read starts.
  if (c.owner && (c.owner != r || c.dirty || c.fill != c.position)) fileCacheFlush();
  const uint32_t n = backendRead(r, c.data, FILE_CACHE_SIZE);
  // At the end of the file the buffer's state is left as it was: either without an owner after the
  // flush above, or with no unread bytes. The caller finds nothing to copy in both cases.
  if (n == 0) return;
  c.owner = r;
  c.position = 0;
  // fill tells how far past the buffer's start the back end stands; valid tells how many bytes
  // hold data. They are equal after a read, but a later write can raise valid while fill stays,
  // because the back end has not moved.
  c.valid = c.fill = n;
  c.dirty = 0;
}

uint32_t fileCachedRead(void* buffer, uint32_t count, zyrFileRecord* r) {
  FileCache& c = cache();
  auto* out = static_cast<uint8_t*>(buffer);
  // The flush writes out the other handle's bytes and sets its back end to its logical position
  // before this handle takes the buffer. After it the counters are zero, so unread is 0.
  if (c.owner != r) {
    if (c.owner) fileCacheFlush();
    c.owner = r;
  }
  uint32_t done = 0;
  const uint32_t unread = c.valid - c.position;
  // A request within the buffer ends here. With valid 512, position 500 and count 20, 12 bytes are
  // copied first, the buffer is flushed and refilled, and the remaining 8 come from its start.
  if (unread >= count) {
    std::memcpy(out, c.data + c.position, count);
    c.position += count;
    return count;
  }
  if (unread > 0) {
    std::memcpy(out, c.data + c.position, unread);
    c.position += unread;
    done = unread;
    fileCacheFlush();
  }
  const uint32_t remaining = count - done;
  // A remainder of a full buffer or more goes straight into the caller's memory, as buffering
  // would only add a copy. The flush comes first so that the back end stands at the handle's
  // position.
  if (remaining >= FILE_CACHE_SIZE || (r->flags & FILE_FLAG_UNBUFFERED)) {
    if (c.owner == r) fileCacheFlush();
    done += backendRead(r, out + done, remaining);
  } else {
    fileCacheFill(r);
    // fileCacheFill can leave the buffer without an owner when it flushed and then read nothing.
    if (c.owner == r) {
      const uint32_t available = c.valid - c.position;
      const uint32_t n = available < remaining ? available : remaining;
      std::memcpy(out + done, c.data + c.position, n);
      c.position += n;
      done += n;
    }
  }
  // The mark is set by a read that comes up short, so reading exactly the last byte does not set
  // it yet.
  if (done < count) r->flags |= FILE_FLAG_EOF;
  return done;
}

uint32_t fileCachedWrite(const void* data, zyrFileRecord* r, uint32_t size) {
  FileCache& c = cache();
  // Tells flushBackend that this handle has something to push; it stays set until a back-end flush
  // succeeds or is not offered.
  r->written = 1;
  // The limit differs from the read side: a write of exactly 512 bytes still goes through the
  // buffer, while a read of 512 goes direct.
  if (size > FILE_CACHE_SIZE || (r->flags & FILE_FLAG_UNBUFFERED)) {
    if (c.owner == r) fileCacheFlush();
    if (driveReadOnly(r)) return 0;
    const uint32_t n = backendWrite(r, data, size);
    // The mark lasts beyond this call, so the next flush or close of the handle reports the loss
    // as well.
    if (n != size) r->flags |= FILE_FLAG_WRITE_FAILED;
    return n;
  }
  if (c.owner != r) {
    if (c.owner) fileCacheFlush();
    c.owner = r;
  }
  // A write is not split over two buffers. At position 500, 20 more bytes would reach 520, so the
  // buffer is emptied and the write starts at 0.
  if (c.position + size > FILE_CACHE_SIZE) {
    fileCacheFlush();
    // The flush dropped the ownership. Without taking it back, the bytes copied below would belong
    // to no handle and the next flush would discard them.
    c.owner = r;
  }
  std::memcpy(c.data + c.position, data, size);
  c.dirty = 1;
  c.position += size;
  // Overwriting inside loaded data keeps its tail: with valid 512, writing 10 bytes at position
  // 100 leaves 512. In an empty buffer the same write raises valid to 10.
  if (c.valid < c.position) c.valid = c.position;
  return size;
}

// ---- Text mode and end of file ----------------------------------------------------------------

int readByte(zyrFileRecord* r) {
  uint8_t b;
  return fileCachedRead(&b, 1, r) == 1 ? b : -1;
}

// A CR LF pair reads as one LF; a CR at the very end reads as the end.
int fileGetCharText(zyrFileRecord* r) {
  int c;
  if (r->pushback >= 0) {
    // A pushed-back byte passes through the CR test again. CR CR LF thus reads as 13, with the
    // second CR pushed back, and then as 10.
    c = r->pushback;
    r->pushback = -1;
  } else {
    c = readByte(r);
    if (c < 0) return -1;
  }
  if (c != 13) return c;
  const int next = readByte(r);
  if (next < 0) return -1;
  if (next == 10) return 10;
  r->pushback = next;
  return 13;
}

void fileEofError(zyrFileRecord* r) {
  const FileCache& c = cache();
  // No error is raised while this handle still has unread bytes in the buffer, even if the end
  // mark is set.
  if ((c.owner != r || c.position >= c.valid) && (r->flags & FILE_FLAG_EOF))
    fileError(ZYR_FILE_ERR_EOF, ZYR_PRI_EXPECTED, nullptr);
}

// The device does not turn bytes handed to a handle opened for reading into silent losses.
bool writable(zyrFileRecord* r) {
  if (r->mode & FILE_MODE_WRITABLE) return true;
  fileError(ZYR_FILE_ERR_ACCESS, ZYR_PRI_MISUSE, "File %#x is not open for writing", handleOf(r));
  return false;
}

// Reports data that the back end refused since the last report; true when there was any.
bool reportLostWrites(zyrFileRecord* r) {
  if (!(r->flags & FILE_FLAG_WRITE_FAILED)) return false;
  // Clearing the mark makes one loss give one report, so a flush that reported it is not followed
  // by a second report from the close.
  r->flags &= ~FILE_FLAG_WRITE_FAILED;
  if (g_file.writeFailure[0])
    // The report's text has room for 127 characters: the reason takes the handle's place.
    fileError(ZYR_FILE_ERR_DEVICE, ZYR_PRI_FAILURE, "Could not write buffered data: %s", g_file.writeFailure);
  else
    fileError(ZYR_FILE_ERR_DEVICE, ZYR_PRI_FAILURE, "Could not write buffered data to file p=%p", static_cast<void*>(r));
  // Emptied so that a later loss, perhaps on another handle, is not explained by this reason.
  g_file.writeFailure[0] = 0;
  return true;
}

// 0, or 1 when the back end's flush failed.
int flushBackend(zyrFileRecord* r) {
  // The buffered bytes must reach the back end before its own flush, or that flush would miss
  // them.
  if (cache().owner == r) fileCacheFlush();
  if (!r->written) return 0;
  zyrFileDriveRecord* d = r->drive;
  if (d && d->active && d->ops && !d->ops->flush) {
    r->written = 0;  // unbuffered back ends hold nothing to push further
    return 0;
  }
  // written is cleared on success alone, so a failed flush is tried again by the next one.
  if (FILE_DRIVE_HAS(d, flush) && d->ops->flush(d, r->backend) == 0) {
    r->written = 0;
    return 0;
  }
  return 1;
}

bool sizeOverflows(uint32_t elementSize, uint32_t count) {
  // Dividing avoids the overflow that is being tested for. With 4-byte elements the largest count
  // is 1073741823; one more gives a product of 2 to the power 32, which would wrap to 0.
  if (elementSize == 0 || count <= UINT32_MAX / elementSize) return false;
  fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_MISUSE, "%u elements of %u bytes are too many", count, elementSize);
  return true;
}

}  // namespace

// The open entry is null because zyrFileOpenFromMemory makes the back-end handle itself through
// fileMemoryOpen.
const zyrFileSystemOps g_fileMemoryOps = {
    FILE_BACKEND_MEMORY, 0,
    nullptr, memoryRead, memorySeek, memoryClose, nullptr, nullptr, nullptr, memoryWrite, nullptr, nullptr,
    nullptr, nullptr,    nullptr,    nullptr,     nullptr, nullptr, nullptr, nullptr,     nullptr, nullptr,
    nullptr, nullptr,    nullptr,
};

// ---- Pools ------------------------------------------------------------------------------------

FileOpenRecord* fileOpenRecordTake() {
  for (int k = 0; k < FILE_OPEN_RECORDS; ++k) {
    // Rotates through the slots in the same way as recordTake.
    const uint32_t slot = (g_file.openCounter + k) % FILE_OPEN_RECORDS;
    FileOpenRecord& r = g_file.open[slot];
    if (r.inUse) continue;
    ++g_file.openCounter;
    r = {};
    r.inUse = 1;
    // 0 is a valid descriptor of the system, so a cleared record would appear to hold one; -1
    // marks none.
    r.fd = -1;
    return &r;
  }
  return nullptr;
}

void fileOpenRecordFree(FileOpenRecord* record) { *record = {}; }

// The buffer is borrowed, not copied, so it must stay valid until the handle is closed. Null means
// that no open record is free; the caller reports it.
void* fileMemoryOpen(void* data, uint32_t length) {
  FileOpenRecord* r = fileOpenRecordTake();
  if (!r) return nullptr;
  r->data = static_cast<uint8_t*>(data);
  r->length = length;
  return r;
}

uint32_t filePathHash(const char* path) { return zyrHashNameFolded(path); }

int fileParseMode(const char* text, int32_t* modeNumber, bool* binary, bool* skipUser) {
  char m[10];
  size_t n = 0;
  // The letters M, V, C and R are dropped wherever they stand and at most nine others are kept. A
  // capital R therefore does not count as the read mode, although "W" and "A" are accepted.
  for (const char* p = text; *p && n < 9; ++p)
    if (!std::strchr("MVCR", *p)) m[n++] = *p;
  m[n] = 0;
  *binary = *skipUser = false;
  // A qualifier may stand before the plus sign. "rb+" sets binary, and closing the gap leaves "r+"
  // for the table below.
  if (m[0] && (m[1] == 'U' || m[1] == 'b' || m[1] == 't')) {
    if (m[1] == 'U') *skipUser = true;
    if (m[1] == 'b') *binary = true;
    std::memmove(m + 1, m + 2, std::strlen(m + 2) + 1);
  }
  // Entries are matched as prefixes, so the longer texts must come first. With "r" ahead of "r+",
  // the plus sign would be left over and the mode refused.
  static const struct {
    const char* text;
    int32_t number;
  } kModes[] = {{"r+", FILE_MODE_RP}, {"w+", FILE_MODE_WP}, {"a+", FILE_MODE_AP},
                {"r", FILE_MODE_R},   {"w", FILE_MODE_W},   {"a", FILE_MODE_A}};
  for (const auto& mode : kModes) {
    const size_t length = std::strlen(mode.text);
    bool match = true;
    // Setting bit 0x20 turns 'W' (0x57) into 'w' (0x77) and leaves '+' (0x2B) unchanged. The test
    // of m[i] stops at the end of a short text.
    for (size_t i = 0; i < length && match; ++i)
      match = m[i] && (m[i] | 0x20) == mode.text[i];
    if (!match) continue;
    const char* rest = m + length;
    if (*rest == 'b') {
      *binary = true;
      ++rest;
    } else if (*rest == 't') {
      ++rest;
    }
    if (*rest == 'U') {
      *skipUser = true;
      ++rest;
    }
    // Leftover characters, as in "rx", lead to the error below. binary and skipUser may be set by
    // then, so they have a meaning only when the result is 0.
    if (*rest) break;
    *modeNumber = mode.number;
    return 0;
  }
  fileError(ZYR_FILE_ERR_INVALID_MODE, ZYR_PRI_MISUSE, "Mode \"%s\" is invalid", text);
  return 1;
}

// ---- Handle operations ------------------------------------------------------------------------

void fileCacheFlush() {
  FileCache& c = cache();
  zyrFileRecord* r = c.owner;
  // The buffer has no owner from here on, even if the write fails. Code that goes on using it for
  // a handle must set the owner again.
  c.owner = nullptr;
  if (r) {
    if (c.dirty) {
      // The back end stands fill bytes past the buffer's start. With fill 512, valid 512, position
      // 110 and the back end at 1536, this seek goes to 1024, the write covers 512 bytes, and the
      // last seek sets 1134.
      const int64_t start = backendSeek(r, -static_cast<int64_t>(c.fill), 1);
      bool ok = start >= 0;
      if (ok && !driveReadOnly(r)) ok = backendWrite(r, c.data, c.valid) == c.valid;
      // The back end must end at the handle's logical position, which can lie before the end of
      // the bytes just written.
      if (start >= 0) backendSeek(r, start + c.position, 0);
      // The flush has no result, and the handle that lost data may not be the one being served, so
      // the loss is marked on its record for a later report.
      if (!ok) r->flags |= FILE_FLAG_WRITE_FAILED;
    } else if (c.fill > c.position) {
      // Bytes read ahead but not consumed are given back: with fill 512 and position 100, the back
      // end moves 412 bytes back.
      backendSeek(r, -static_cast<int64_t>(c.fill - c.position), 1);
    }
  }
  c.position = c.valid = c.fill = 0;
  c.dirty = 0;
}

zyrFile fileOpen(const char* path, const char* mode, bool native) {
  if (!subsystemIsStarted(SUBSYS_FILE)) {
    fileError(ZYR_FILE_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
    return 0;
  }
  if (!mode) {
    fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_MISUSE, "NULL paramater");
    return 0;
  }
  char canonical[FILE_RAW_PATH_MAX];
  if (native) {
    if (!path) {
      fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_MISUSE, "Null path");
      return 0;
    }
    // A native path does not pass through fileCheckPath; it is taken as given, within the size of
    // the buffer.
    std::strncpy(canonical, path, sizeof canonical - 1);
    canonical[sizeof canonical - 1] = 0;
  } else if (fileCheckPath(path, canonical, ZYR_DEV_FILE)) {
    return 0;
  }
  // From here on, each failing exit must release the record, or its slot stays taken.
  zyrFileRecord* r = recordTake();
  if (!r) return 0;
  int32_t number;
  bool binary, skipUser;
  if (fileParseMode(mode, &number, &binary, &skipUser)) {
    recordRelease(r);
    return 0;
  }
  if (!binary) r->flags |= FILE_FLAG_TEXT;
  zyrFileDriveRecord* drive;
  if (native) {
    drive = fileDrive(FILE_DRIVE_RAW);
  } else {
    uint32_t options = 0;
    // Modes without the must-exist bit may create the file, so the search cannot depend on the
    // file being there and asks about its parent.
    if (!(number & FILE_MODE_MUST_EXIST)) options |= FILE_FIND_PARENT;
    // Each mode except plain "r" asks for a drive that can be written.
    if (number != FILE_MODE_R) options |= FILE_FIND_WRITE;
    if (skipUser) options |= FILE_FIND_SKIP_USER;
    drive = fileFindDrive(path, options, ZYR_DEV_FILE);
  }
  if (!drive) {
    recordRelease(r);
    return 0;
  }
  // Handles on application file systems bypass the shared buffer, so each read or write reaches
  // the registered functions directly.
  if (drive->ops && drive->ops->kind == FILE_BACKEND_USER) r->flags |= FILE_FLAG_UNBUFFERED;
  const uint32_t hash = filePathHash(canonical);
  for (int i = 0; i < FILE_POOL_SIZE; ++i) {
    const zyrFileRecord& other = g_file.records[i];
    if (!g_file.recordInUse[i] || &other == r || other.pathHash != hash) continue;
    // Several pool handles may read one path at once, but a writer on either side, already open or
    // being opened, rules out sharing.
    if ((other.mode | number) & FILE_MODE_WRITABLE) {
      fileError(ZYR_FILE_ERR_ACCESS, ZYR_PRI_FAILURE, "file %s is already open", path);
      recordRelease(r);
      return 0;
    }
  }
  r->pathHash = hash;
  r->mode = number;
  r->drive = drive;
  // The back end is asked for binary in all modes, because the joining of CR LF is done here by
  // fileGetCharText.
  static const char* const kStrings[] = {"rb", "wb", "ab", "r+b", "w+b", "a+b"};
  const char* modeString = number == FILE_MODE_R ? kStrings[0] : number == FILE_MODE_W ? kStrings[1]
                         : number == FILE_MODE_A ? kStrings[2] : number == FILE_MODE_RP ? kStrings[3]
                         : number == FILE_MODE_WP ? kStrings[4] : kStrings[5];
  // Cleared first, so that a value other than 0 after the call belongs to this open.
  g_file.openFailure = 0;
  void* backend = FILE_DRIVE_HAS(drive, open) ? drive->ops->open(drive, canonical, modeString, number) : nullptr;
  if (!backend) {
    // The system's reason travels in the detail: a file this user may not read and a full disk
    // need different remedies.
    if (g_file.openFailure)
      fileError(ZYR_FILE_ERR_DEVICE, ZYR_PRI_FAILURE, "OS failure opening %s: %s", path, std::strerror(g_file.openFailure));
    else
      fileError(ZYR_FILE_ERR_DEVICE, ZYR_PRI_FAILURE, "OS failure opening %s", path);
    // The reason moves here because openFailure is reset for the next open.
    g_file.lastOpenFailure = g_file.openFailure;
    g_file.openFailure = 0;
    *r = {};
    recordRelease(r);
    return 0;
  }
  r->backend = backend;
  return handleOf(r);
}

// An invalid handle is reported here, so the callers just return their own failure value. The
// range is tested before the value serves as an index.
zyrFileRecord* fileHandleGet(zyrFile handle) {
  if (handle == FILE_RESERVE_HANDLE && g_file.reserveOpen) return &g_file.reserve;
  if (handle >= FILE_HANDLE_BASE && handle < FILE_HANDLE_BASE + FILE_POOL_SIZE &&
      g_file.recordInUse[handle - FILE_HANDLE_BASE])
    return &g_file.records[handle - FILE_HANDLE_BASE];
  fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_MISUSE, "Invalid zyrFile descriptor %#x", static_cast<unsigned>(handle));
  return nullptr;
}

int fileClose(zyrFileRecord* r) {
  // The order matters: the flush needs the back end still open, and the report needs the flags
  // that recordRelease clears. The handle is closed even when data was lost; the result 1 tells of
  // the loss.
  if (cache().owner == r) fileCacheFlush();
  const int result = reportLostWrites(r) ? 1 : 0;
  backendClose(r);
  recordRelease(r);
  return result;
}

int fileSeek(zyrFileRecord* r, int64_t offset, int32_t origin) {
  if (origin < 0 || origin > 2) {
    fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  // An offset of 0 or more cannot lead before the start, so the cost of finding the base is paid
  // for negative offsets alone.
  if (offset < 0) {
    int64_t base = 0;
    if (origin != 0) {
      loaderCallLeave();
      base = origin == 1 ? fileTell(r) : fileSize(r);
      loaderCallReturn();
    }
    // At position 10, offset -20 with origin 1 gives -10 and is refused. If the base could not be
    // found it is -1, and the seek is refused too.
    if (base + offset < 0) {
      fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_FAILURE, "Attempt to seek before beginning of file (%d %d %d)",
                static_cast<int>(offset), static_cast<int>(origin), static_cast<int>(base));
      return 1;
    }
  }
  // Buffered writes must land at their old offset, and the buffer's counters hold only while the
  // back end stays where they assume, so the buffer is emptied before the move.
  if (cache().owner == r) fileCacheFlush();
  // The pushed-back byte belongs to the old position and would otherwise be the first one read at
  // the new position.
  if (r->flags & FILE_FLAG_TEXT) r->pushback = -1;
  if (backendSeek(r, offset, origin) < 0) {
    fileError(ZYR_FILE_ERR_DEVICE, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  return 0;
}

int64_t fileTell(zyrFileRecord* r) {
  const int64_t position = backendSeek(r, 0, 1);
  if (position < 0) return -1;
  const FileCache& c = cache();
  // The back end is fill bytes past the buffer's start. At 1536 with fill 512 and position 110,
  // the handle is at 1134; after 10 buffered writes at offset 0, with fill 0, it is at 10.
  if (c.owner == r) return position + c.position - c.fill;
  return position;
}

int64_t fileSize(zyrFileRecord* r) {
  loaderCallLeave();
  // Asking the size is no seek for the caller: a byte read ahead in text mode stays.
  const int32_t pushback = r->pushback;
  int64_t size = -1;
  const int64_t here = fileTell(r);
  // The size is the position at the end of the file. fileSeek empties the buffer on the way, so
  // buffered writes are counted.
  if (here >= 0 && fileSeek(r, 0, 2) == 0) {
    size = fileTell(r);
    // A size is worthless to the caller if the handle could not return to its place, so that
    // counts as a failure.
    if (fileSeek(r, here, 0) != 0) size = -1;
  }
  r->pushback = pushback;
  loaderCallReturn();
  // Reported after loaderCallReturn, outside the span whose errors are kept from the application.
  if (size < 0) fileError(ZYR_FILE_ERR_DEVICE, ZYR_PRI_FAILURE, nullptr);
  return size;
}

int fileFlush(zyrFileRecord* r) {
  const bool backendFailed = flushBackend(r) != 0;  // reported by the back end
  // This runs even when the back end's flush failed, so that a loss is reported and its mark
  // cleared in the same call.
  const bool lost = reportLostWrites(r);
  return backendFailed || lost ? 1 : 0;
}

// Each close may still write through the drive's operations, so this must run before the drive is
// taken down.
void fileCloseAllOnDrive(const zyrFileDriveRecord* drive) {
  for (int i = 0; i < FILE_POOL_SIZE; ++i)
    if (g_file.recordInUse[i] && g_file.records[i].drive == drive) fileClose(&g_file.records[i]);
}

void fileCloseAll() {
  for (int i = 0; i < FILE_POOL_SIZE; ++i)
    if (g_file.recordInUse[i]) fileClose(&g_file.records[i]);
  if (g_file.reserveOpen) fileClose(&g_file.reserve);
  fileCacheFlush();
}

// Losses found here stay marked on their handles: the handle's own flush or close reports them.
void fileFlushAll() {
  // One flush is enough for all handles, as there is a single buffer; the loop then passes on what
  // the back ends hold.
  fileCacheFlush();
  for (int i = 0; i < FILE_POOL_SIZE; ++i)
    if (g_file.recordInUse[i]) flushBackend(&g_file.records[i]);
}

// ---- Entries ----------------------------------------------------------------------------------

zyrFile zyrFileOpen(const char* path, const char* mode) { return fileOpen(path, mode, false); }

zyrFile zyrFileOpenFromMemory(void* buffer, uint32_t length) {
  if (!buffer) {
    fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_MISUSE, "Null buffer pointer.");
    return 0;
  }
  zyrFileRecord* r = recordTake();
  if (!r) return 0;
  zyrFileDriveRecord* memory = fileDrive(FILE_DRIVE_MEMORY);
  if (!memory->active) {  // memory files need no started device
    memory->index = FILE_DRIVE_MEMORY;
    memory->ops = &g_fileMemoryOps;
    memory->active = 1;
  }
  void* backend = fileMemoryOpen(buffer, length);
  if (!backend) {
    fileError(ZYR_FILE_ERR_TOO_MANY, ZYR_PRI_MISUSE, "Out of open file records");
    // The pool record was taken before the open record, so it has to be given back here.
    recordRelease(r);
    return 0;
  }
  r->drive = memory;
  r->backend = backend;
  r->flags |= FILE_FLAG_UNBUFFERED;
  // Memory files are open for reading and writing, and without the text flag their bytes pass
  // unchanged.
  r->mode = FILE_MODE_RP;
  return handleOf(r);
}

int32_t zyrFileClose(zyrFile file) {
  zyrFileRecord* r = fileHandleGet(file);
  return r ? fileClose(r) : 1;
}

uint32_t zyrFileRead(void* buffer, uint32_t elementSize, uint32_t count, zyrFile file) {
  zyrFileRecord* r = fileHandleGet(file);
  if (!r) return 0;
  if (!buffer) {
    fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_MISUSE, "Null pointer");
    return 0;
  }
  if (sizeOverflows(elementSize, count)) return 0;
  const uint32_t total = elementSize * count;
  // This also catches an element size of 0 before the division at the end.
  if (total == 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t got = 0;
  // Joining CR LF makes the number of stored bytes unknown beforehand, so text is read byte by
  // byte until total translated bytes are there.
  if (r->flags & FILE_FLAG_TEXT) {
    while (got < total) {
      const int c = fileGetCharText(r);
      if (c < 0) break;
      out[got++] = static_cast<uint8_t>(c);
    }
  } else if (r->flags & FILE_FLAG_UNBUFFERED) {
    got = backendRead(r, out, total);
  } else {
    got = fileCachedRead(out, total, r);
  }
  if (got < total) {
    // fileCachedRead has set this mark already; the text and unbuffered branches may not have.
    r->flags |= FILE_FLAG_EOF;
    fileEofError(r);
  }
  // The result counts whole elements. With 10 bytes read and an element size of 4 it is 2,
  // although all 10 bytes are in the buffer and the position has moved past them.
  return got / elementSize;
}

char* zyrFileReadString(char* buffer, int32_t maxLength, zyrFile file) {
  zyrFileRecord* r = fileHandleGet(file);
  if (!r) return nullptr;
  if (!buffer) {
    fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_MISUSE, "Null string pointer.");
    return nullptr;
  }
  if (maxLength <= 0) {
    fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_FAILURE, "maxLen is %d", maxLength);
    return nullptr;
  }
  // There is room for the ending zero alone, so this succeeds without touching the file.
  if (maxLength == 1) {
    buffer[0] = 0;
    return buffer;
  }
  int32_t n = 0;
  // One place is kept for the ending zero: a maxLength of 5 takes at most 4 bytes, the line feed
  // included.
  while (n < maxLength - 1) {
    const int c = readByte(r);
    if (c < 0) break;
    buffer[n++] = static_cast<char>(c);
    if (c == 10) break;
  }
  // Null means that the end came before the first byte, and the buffer is untouched. A last line
  // without a line feed is still returned.
  if (n == 0) return nullptr;
  buffer[n] = 0;
  return buffer;
}

int32_t zyrFileGetChar(zyrFile file) {
  zyrFileRecord* r = fileHandleGet(file);
  if (!r) return -1;
  const int c = (r->flags & FILE_FLAG_TEXT) ? fileGetCharText(r) : readByte(r);
  if (c < 0) fileEofError(r);
  return c;
}

int32_t zyrFilePutChar(int32_t character, zyrFile file) {
  zyrFileRecord* r = fileHandleGet(file);
  if (!r) return -1;
  // Tested before the handle's mode, so a read-only drive gives the unsupported error whatever the
  // mode.
  if (driveReadOnly(r)) {
    fileError(ZYR_FILE_ERR_UNSUPPORTED, ZYR_PRI_FAILURE, nullptr);
    return -1;
  }
  if (!writable(r)) return -1;
  // The low 8 bits alone are written and returned: 321 becomes 65.
  const uint8_t byte = static_cast<uint8_t>(character);
  if (fileCachedWrite(&byte, r, 1) != 1) {
    fileError(ZYR_FILE_ERR_DATA, ZYR_PRI_FAILURE, nullptr);
    return -1;
  }
  return byte;
}

uint32_t zyrFileWrite(const void* buffer, uint32_t elementSize, uint32_t count, zyrFile file) {
  zyrFileRecord* r = fileHandleGet(file);
  if (!r) return 0;
  if (!buffer) {
    fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_FAILURE, "Null data buffer pointer.");
    return 0;
  }
  if (elementSize == 0 || count == 0) return 0;
  if (sizeOverflows(elementSize, count)) return 0;
  if (r->flags & FILE_FLAG_TEXT) r->pushback = -1;
  if (driveReadOnly(r)) {
    fileError(ZYR_FILE_ERR_UNSUPPORTED, ZYR_PRI_FAILURE, nullptr);
    return 0;
  }
  if (!writable(r)) return 0;
  const uint32_t total = elementSize * count;
  // A partial write counts as a failure and returns 0, even though some bytes may have reached the
  // back end.
  if (fileCachedWrite(buffer, r, total) < total) {
    fileError(ZYR_FILE_ERR_DATA, ZYR_PRI_MISUSE, "Could not write %d bytes to file p=%p", static_cast<int>(total),
              static_cast<void*>(r));
    return 0;
  }
  return count;
}

int32_t zyrFileSeek(zyrFile file, int32_t offset, int32_t origin) {
  zyrFileRecord* r = fileHandleGet(file);
  if (!r) return 1;
  if (fileSeek(r, offset, origin) != 0) return 1;
  // The end mark is cleared here and not in fileSeek, because fileSize also goes through fileSeek
  // and must leave the mark alone.
  r->flags &= ~FILE_FLAG_EOF;
  return 0;
}

int32_t zyrFileTell(zyrFile file) {
  zyrFileRecord* r = fileHandleGet(file);
  return r ? static_cast<int32_t>(fileTell(r)) : -1;
}

int32_t zyrFileGetSize(zyrFile file) {
  zyrFileRecord* r = fileHandleGet(file);
  return r ? static_cast<int32_t>(fileSize(r)) : -1;
}

bool zyrFileEOF(zyrFile file) {
  zyrFileRecord* r = fileHandleGet(file);
  // An invalid handle counts as being at its end, so a loop that reads until the end stops.
  if (!r) return true;
  const FileCache& c = cache();
  // Unread bytes in the buffer outweigh an end mark left by an earlier read.
  if (c.owner == r && c.position < c.valid) return false;
  return (r->flags & FILE_FLAG_EOF) != 0;
}

int32_t zyrFileFlush(zyrFile file) {
  zyrFileRecord* r = fileHandleGet(file);
  return r ? fileFlush(r) : 1;
}

// The flush alone leaves the bytes with the operating system; a power cut can still lose them.
int32_t zyrFileSync(zyrFile file) {
  zyrFileRecord* r = fileHandleGet(file);
  if (!r) return 1;
  // The bytes must have left the shared buffer before the back end can make them durable.
  if (fileFlush(r) != 0) return 1;
  // A back end without a sync operation counts as done.
  return FILE_DRIVE_HAS(r->drive, sync) ? r->drive->ops->sync(r->drive, r->backend) : 0;
}
