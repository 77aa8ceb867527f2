/*
 * Reads and writes group files, which hold resources in blocks, and finds loaded resources by name
 * hash and type. A load reads the header and then passes each block to the handler registered for
 * its hash; the members block creates the group that the later blocks fill, so it has to come
 * before them. Child paths load further files in the middle of that read, so the outer read is
 * saved and given back around each one. FinishLoading then lists the page materials, resolves
 * references and closes the file, whereas a mounted group keeps its file open and reads resources
 * when a search asks for them. The serialiser QxSerial and the record g are shared by all of this,
 * so whoever changes them for a nested step must restore them.
 */
#include "resources/resmanager.h"

#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "qxcrt/zyr_api.h"
#include "resources/graphics_link.h"
#include "util/factory.h"
#include "util/hash.h"

namespace {

// Nested child-group loads and nested on-demand reads each cost a few hundred bytes of the
// application stack (32 KB by default); real groups nest two or three deep.
constexpr int kMaxNesting = 8;
// Also the size of g.onDemand; LoadOnDemand checks it before it adds an entry.
constexpr int kMaxOnDemandDepth = 8;
// Child files read by one top-level load. Each file may name many children, and a file that
// names itself under another group name would otherwise be read a number of times that grows
// exponentially with the nesting.
constexpr int kMaxChildLoads = 256;
// Descendant searches stop here; children cannot form cycles, this only bounds the stack.
constexpr int kMaxTreeDepth = 64;
constexpr int kBlockHandlerReserve = 16;

// One handler serves both directions and looks at QxSerial.reading to tell which is wanted.
struct BlockHandlerEntry {
  uint32_t hash;
  QxResBlockHandler handler;
};

// Names a directory entry that is being read, so that a resource which refers back to itself gets
// null instead of being read again without end.
struct OnDemandLoad {
  const CQxResList* list;
  int index;
};

// State shared by the manager, the lists and the block handlers. The read fields belong to the
// innermost read; saveRead and restoreRead swap those that a nested read changes.
struct ResState {
  CQxResManager* manager;
  int starts;
  CQxArray<BlockHandlerEntry>* handlers;
  // While a list is being filled, a search must not append to it or move the stream it is read
  // from.
  CQxResList* listSerialising;  // no on-demand load from it
  CQxResGroup* foundGroup;
  int loadDepth;
  CQxResGroup* inProgress;
  char styleDirectory[QX_RES_STYLE_SIZE];
  const char* readPrefixes[2];
  // The header word of the file read last; a file written later carries it on.
  uint16_t lastHeaderWord;
  // The read in progress.
  bool failed;       // the file broke the format; the load is refused
  // Handlers bound their counts by this through remaining(), so a damaged count is refused before
  // memory is reserved for it.
  int64_t blockEnd;  // end of the block being read, or -1
  CQxResGroup* fileGroup;  // the group the file being read created; the blocks fill only it
  // The number of entries in use in loading. Zero marks a top-level load, which is when
  // childLoadsLeft is renewed.
  int nesting;
  int childLoadsLeft;
  CQxResGroup* loading[kMaxNesting];  // groups whose children are being loaded
  OnDemandLoad onDemand[kMaxOnDemandDepth];
  int onDemandCount;
  // The write in progress.
  const QxResBuildScale* scales;
  // Zero whenever scales is null, so the loops in buildDataBlock need no test of the pointer.
  int scaleCount;
};
// Needs no constructor, so block handlers can be registered from static constructors of other
// modules.
constinit ResState g = {};

// Constant-initialised, so a link registered by another module's static constructor is not wiped
// by a later construction of this list.
constinit qxcrt::StaticList<QxResGraphicsLink> g_graphicsLinks;

// The position is the type number: it matches QxResBuildScale's type and the order of the four
// sections in the build data block, so reordering changes the file format.
const char* const kBuildTypes[4] = {"CQxModel", "CQxAnim", "CQxAnimSkel", "CQxAnimSkin"};

uint32_t hashOf(const char* name) { return QxStringHash(name); }

// Stops in an attached debugger and does nothing otherwise. The caller shows the message first,
// and carries on afterwards in both cases.
void reportAndBreak() {
  if (zyrDebugIsDebuggerPresent()) asm volatile("int3");
}

// A file that breaks the format: reported once per load with the path being read.
void bad(const char* what, uint32_t value = 0) {
  // The first fault is kept, since those after it usually follow from it. saveRead clears the
  // flag, so a nested file reports its own.
  if (g.failed) return;
  g.failed = true;
  QxCrtErrorShow("Group file %s.bin is damaged: %s (0x%x)", g.manager ? g.manager->m_path : "?", what,
                 value);
  reportAndBreak();
}

// These two answer -1 without an open stream; remaining() turns a failed position into 0 bytes
// left.
int64_t tell() { return QxSerial.handle ? zyrFileTell(QxSerial.handle) : -1; }
int64_t streamSize() { return QxSerial.handle ? zyrFileGetSize(QxSerial.handle) : -1; }
bool seekTo(int64_t position) {
  // The system layer's seek takes 32 bits, so a larger position is refused before the cast could
  // change it.
  return QxSerial.handle && position >= 0 && position <= INT32_MAX &&
         zyrFileSeek(QxSerial.handle, static_cast<int32_t>(position), 0) == 0;
}
// Bytes that may still be read: to the end of the block being read, else of the stream.
int64_t remaining() {
  // With the position at 100 and a block that ends at 160 this gives 60. A position past the end
  // gives 0, so that every count check then fails for a count above zero.
  int64_t here = tell();
  int64_t end = g.blockEnd >= 0 ? g.blockEnd : streamSize();
  return here < 0 || end < here ? 0 : end - here;
}

// True when all four bytes came through; a short read at the end of the stream is false.
bool readU32(uint32_t* value) { return QxSerialU32(value, 1) == 4; }
// Takes the value by copy because the serialiser wants an address even when it writes.
bool writeU32(uint32_t value) { return QxSerialU32(&value, 1) == 4; }
// Goes in whichever direction the stream is open, for fields that both directions share.
bool serialU32(uint32_t* value) { return QxSerialU32(value, 1) == 4; }

// Drops a name hash that is still set after an object was made, so that it cannot be taken for the
// next object's name.
void clearPending() {
  uint32_t ignored;
  QxSerialTakePendingHash(&ignored);
}

// An object of the class named by the hash, read from the stream; null when the class is
// unknown or the object is no resource (then reported and the load refused). An unknown class
// that the caller can pass over (skippable) leaves the load standing: the factory has already
// named the hash, and *unknown tells the caller to skip the entry.
CQxResource* makeResource(uint32_t classHash, bool skippable = false, bool* unknown = nullptr) {
  // The object reads itself from the stream while it is made, so afterwards the position is behind
  // what it read, even when it is then thrown away.
  CQxManaged* object = QxFactoryMakeSerialised(classHash);
  clearPending();
  if (!object) {
    // Set only on the failure paths that can be skipped or refused, so the caller must start it as
    // false.
    if (unknown) *unknown = skippable;
    if (!skippable) bad("unknown class", classHash);
    return nullptr;
  }
  // The factory makes other managed classes too. One that is no resource is deleted here and
  // refuses the load even when the caller could skip it.
  CQxResource* resource = dynamic_cast<CQxResource*>(object);
  if (!resource) {
    delete object;
    bad("object of a class that is no resource", classHash);
    return nullptr;
  }
  // A resource whose record broke its own format has reported why; with a stored length the
  // reader passes over it, so a reference to it resolves to null.
  if (resource->m_resFlags & CQxResource::kRefused) {
    // Deleted directly, since no list holds a reference to it yet.
    delete resource;
    if (unknown) *unknown = skippable;
    if (!skippable) bad("refused resource", classHash);
    return nullptr;
  }
  return resource;
}

// Gives up one reference and deletes at zero. An object whose count is already 0, which nobody has
// taken up, is deleted as well.
void release(CQxResource* resource) {
  if (!resource) return;
  if (resource->m_refCount > 0) --resource->m_refCount;
  if (resource->m_refCount == 0) delete resource;
}

// Asks whether group lies anywhere below ancestor; the two being equal is not tested here. A tree
// too deep to search answers true, so AddChild refuses the child rather than risk a cycle.
bool descendsFrom(const CQxResGroup* group, const CQxResGroup* ancestor, int depth) {
  if (depth > kMaxTreeDepth) return true;
  for (int i = 0; i < ancestor->m_children.Length(); ++i) {
    const CQxResGroup* child = ancestor->m_children[i];
    if (child == group || descendsFrom(group, child, depth + 1)) return true;
  }
  return false;
}

// Compares by name hash, so another group of the same name counts too. Here a tree too deep to
// search answers no.
bool holdsDescendantHashed(const CQxResGroup* group, uint32_t hash, int depth) {
  if (depth > kMaxTreeDepth) return false;
  for (int i = 0; i < group->m_children.Length(); ++i) {
    const CQxResGroup* child = group->m_children[i];
    if (child->m_nameHash == hash || holdsDescendantHashed(child, hash, depth + 1)) return true;
  }
  return false;
}

// The hash of a path's file name up to its first dot.
uint32_t fileNameHash(const char* path) {
  // For "levels/town.v2" the name starts after the slash and ends before the dot, so the result is
  // the hash of "town". Both kinds of slash count, and a dot in a directory name does no harm.
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  char stem[QX_RES_PATH_SIZE];
  size_t n = 0;
  while (name[n] && name[n] != '.' && n + 1 < sizeof stem) {
    stem[n] = name[n];
    ++n;
  }
  stem[n] = 0;
  return hashOf(stem);
}

// Builds the file name for a group path, which is given without its extension. False for a null
// path or one that does not fit with ".bin" and the terminator.
bool withBin(char out[QX_RES_PATH_SIZE], const char* path) {
  if (!path) return false;
  int n = std::snprintf(out, QX_RES_PATH_SIZE, "%s.bin", path);
  // snprintf returns the length it needed, so a value of QX_RES_PATH_SIZE or more means that the
  // name was cut.
  if (n < 0 || n >= QX_RES_PATH_SIZE) {
    QxCrtErrorShow("Group path %s is too long", path);
    reportAndBreak();
    return false;
  }
  return true;
}

// The first registration of a hash wins. Null lets a read pass over the block, while a write
// fails.
QxResBlockHandler findHandler(uint32_t hash) {
  if (!g.handlers) return nullptr;
  for (int i = 0; i < g.handlers->Length(); ++i)
    if ((*g.handlers)[i].hash == hash) return (*g.handlers)[i].handler;
  return nullptr;
}

// What a nested read changes and must give back.
struct SavedRead {
  // A whole copy of the serialiser, its stream handle included, so the outer stream stays open and
  // continues at its own position.
  QxSerialState serial;
  int64_t blockEnd;
  bool failed;
  CQxResGroup* fileGroup;
};
// Call it before opening another stream. The outer block end and read limit are positions in the
// outer stream and would be wrong in the new one, hence the reset.
SavedRead saveRead() {
  SavedRead saved{QxSerial, g.blockEnd, g.failed, g.fileGroup};
  QxSerial.readLimit = 0;
  g.blockEnd = -1;
  g.failed = false;
  g.fileGroup = nullptr;
  return saved;
}
// Overwrites the serialiser, handle included, so the inner stream must be closed or handed to a
// group by then. The inner read's failed flag goes too: a damaged child does not refuse its
// parent.
void restoreRead(const SavedRead& saved) {
  QxSerial = saved.serial;
  g.blockEnd = saved.blockEnd;
  g.failed = saved.failed;
  g.fileGroup = saved.fileGroup;
}

// Reads every block of the open stream. On failure every group that this read created is
// destroyed, so a damaged file leaves the loaded groups as they were.
// mount: stops after the directory block and keeps the stream open as the new group's file.
CQxResGroup* readGroupStream(bool mount) {
  CQxResManager* m = g.manager;
  CQxResGroup* before = m->m_current;
  // Groups from this position on were made by this read, children included; the failure path below
  // destroys exactly those.
  const int loadedBefore = m->m_groups.Length();
  const uint32_t unknownBefore = QxSerial.unknownClasses;
  bool mounted = false;
  if (m->SerialiseGroupHeader()) {
    if (!mount) {
      // Ends at the zero marker or at the first fault; g.failed tells the two apart afterwards.
      while (QxResReadNextBlock()) {
      }
    } else {
      const uint32_t directory = hashOf("ResGroupDirectory");
      for (;;) {
        uint32_t hash = 0;
        if (!readU32(&hash)) {
          bad("file ends without an end marker");
          break;
        }
        // The end marker came before any directory, so everything has been read and there is
        // nothing to load on demand. The group is then kept as an ordinary loaded one.
        if (hash == 0) {
          QxCrtErrorShow("Group %s is not mountable - it has been loaded in its entirety.", m->m_path);
          reportAndBreak();
          break;
        }
        if (!m->SerialiseGroupBlock(hash)) break;
        if (hash == directory) {
          mounted = true;
          break;
        }
      }
    }
  }
  // The serialiser's report names a class hash only; this one names the file to replace.
  if (QxSerial.unknownClasses != unknownBefore)
    QxCrtErrorShow("Group file %s.bin holds an object of a class this program does not know (the report before "
                   "names its hash): put back the copy of the file that came with this version of the game.",
                   m->m_path);
  // The members block makes its group current, and loadChild puts the parent back after each
  // child, so a changed current group is the one this file made.
  CQxResGroup* made = m->m_current != before ? m->m_current : nullptr;
  if (mounted && !made) bad("directory without a group");
  if (g.failed) {
    while (m->m_groups.Length() > loadedBefore) m->DestroyGroup(m->m_groups[m->m_groups.Length() - 1]);
    // DestroyGroup picks another current group whenever it removes the current one, so the earlier
    // choice has to be put back last. With three groups loaded before, a damaged file that made a
    // fourth and a fifth ends with the first three.
    m->m_current = before;
    QxSerialClose();
    return nullptr;
  }
  if (mounted) {
    // LoadOnDemand needs the version and header word again to read single resources from this file
    // as they were written.
    made->m_file = QxSerial.handle;
    made->m_fileVersion = QxSerial.fileVersion;
    made->m_headerWord = QxSerial.headerWord;
    QxSerial.handle = 0;  // the group owns it now
  } else {
    QxSerialClose();
    // A group that was to be mounted but was read whole is finished here, after its stream is
    // closed. For an ordinary load the caller does this.
    if (mount && made) made->FinishLoading();
  }
  return made;
}

// ---- block handlers ----------------------------------------------------------------------------

CQxResGroup* current() { return g.manager ? g.manager->m_current : nullptr; }
// The group a block fills: the one being written, or the one this file's members block made (a
// file that has none cannot fill a group loaded before it).
CQxResGroup* blockGroup(const char* block) {
  CQxResGroup* group = QxSerial.reading ? g.fileGroup : current();
  if (!group) bad(block);
  return group;
}

// Carries the group's name, its flags and, if it has them, its texture pages. Reading creates the
// group, which is why the other handlers ask blockGroup and fail when this block has not come yet.
bool membersBlock() {
  CQxResManager* m = g.manager;
  const QxResGraphicsLink* gx = QxResGraphics();
  if (!QxSerial.reading) {
    CQxResGroup* group = current();
    if (!group || !group->m_debugName || std::strlen(group->m_debugName) >= QX_RES_NAME_SIZE) {
      QxCrtErrorShow("Cannot write a group without a name of at most %d characters", QX_RES_NAME_SIZE - 1);
      return false;
    }
    // These bits tell how far this run has got with the group, so they stay out of the file.
    uint32_t flags = group->m_flags & ~(QX_GROUP_FINISHED | QX_GROUP_PAGES_UNLISTED | QX_GROUP_RESOLVED);
    if (QxSerialString(group->m_debugName, QX_RES_NAME_SIZE) == 0 || !writeU32(flags)) return false;
    if ((flags & QX_GROUP_TEXTURE_PAGES) && group->m_texturePages && gx)
      return gx->pagesSerialise(group->m_texturePages);
    return true;
  }
  char name[QX_RES_NAME_SIZE] = {};
  if (QxSerialString(name, sizeof name) == 0) return false;
  CQxResGroup* group = new CQxResGroup();
  char* debugName = static_cast<char*>(qxcrt::malloc(QX_RES_PATH_SIZE));
  if (!group || !debugName) {
    delete group;
    qxcrt::free(debugName);
    bad("out of memory");
    return false;
  }
  std::snprintf(debugName, QX_RES_PATH_SIZE, "%s", name);
  group->m_debugName = debugName;
  // The manager's path names the file being read; loaders set it beforehand. The group keeps a
  // copy because the next load changes it.
  qxcrt::strlcpy(group->m_path, m->m_path, sizeof group->m_path);
  group->SetName(name);
  // Added before the rest of the block is read: if that fails, readGroupStream finds the half-made
  // group in the list and destroys it.
  m->AddGroup(group);
  g.fileGroup = group;
  uint32_t flags = 0;
  if (!readU32(&flags)) return false;
  // Bits that describe this run's progress are never taken from a file.
  group->m_flags = flags & ~(QX_GROUP_FINISHED | QX_GROUP_PAGES_UNLISTED | QX_GROUP_RESOLVED);
  if (!(flags & QX_GROUP_TEXTURE_PAGES)) return true;
  if (!gx) {
    bad("texture pages without the graphics module", flags);
    return false;
  }
  // A group flagged for pages has to have a record, as the set follows directly in the stream.
  group->m_texturePages = gx->pagesCreate(group->m_nameHash);
  if (!group->m_texturePages) {
    bad("out of memory");
    return false;
  }
  // Lets other code reach the group through QxResGroupInProgress while its pages are read and
  // built; AddTexturePages clears it.
  g.inProgress = group;
  // The set may not read past its block, so that a damaged one leaves the blocks after it whole.
  const int64_t outerLimit = QxSerial.readLimit;
  if (g.blockEnd >= 0) QxSerial.readLimit = g.blockEnd;
  const bool pagesRead = gx->pagesSerialise(group->m_texturePages);
  QxSerial.readLimit = outerLimit;
  // Cleared so that a page set which ran into its limit is not mistaken for an overrun of the next
  // resource.
  QxSerial.limitReached = false;
  if (!pagesRead) {
    // The page set has said why; the group's other resources still load (the block's length
    // takes the reader past what was left of the set), their sources then uploading alone.
    gx->pagesDelete(group->m_texturePages);
    // Pointer and flag go together, so that neither the destructor nor a later write touches the
    // deleted record.
    group->m_texturePages = nullptr;
    group->m_flags &= ~QX_GROUP_TEXTURE_PAGES;
    g.inProgress = nullptr;
    return !g.failed;
  }
  // The group owns the returned array, which may be null. Its materials cannot join the lists yet,
  // because the resources block empties and refills them; the flag below leaves that to
  // AddTexturePages.
  group->m_pageMaterials = gx->pagesBuild(group->m_texturePages);
  gx->pagesRegister(group->m_texturePages);
  group->m_flags |= QX_GROUP_PAGES_UNLISTED;
  return true;
}

// Would adding a group of this hash (or this very group) make the parent its own descendant?
bool refusesChild(const CQxResGroup* parent, uint32_t hash, const CQxResGroup* existing) {
  if (hash == parent->m_nameHash) return true;
  // A group gets its parent only after its file is read, so m_parent does not show the chain yet.
  // If A loads B and B names A, this list is what reveals it.
  for (int i = 0; i < g.nesting; ++i)
    if (g.loading[i]->m_nameHash == hash) return true;
  int depth = 0;
  for (const CQxResGroup* p = parent->m_parent; p && depth < kMaxTreeDepth; p = p->m_parent, ++depth)
    if (p->m_nameHash == hash) return true;
  // A loaded group is refused as well when the parent already lies somewhere below it, under
  // whatever name.
  return existing && (existing == parent || descendsFrom(parent, existing, 0));
}

// Reads one child file in the middle of the parent's block. The caller must have checked that
// nesting is below kMaxNesting, since the array is written unchecked. Null when the file is
// missing or damaged.
CQxResGroup* loadChild(CQxResGroup* parent, const char* path, uint32_t childFlags) {
  CQxResManager* m = g.manager;
  SavedRead saved = saveRead();
  qxcrt::strlcpy(m->m_path, path, sizeof m->m_path);
  g.loading[g.nesting++] = parent;
  CQxResGroup* child = nullptr;
  // Bit 0 of the child flags asks for mounting: the child keeps its file open and loads its
  // resources on demand.
  if (childFlags & 1) {
    child = QxResMountGroupFile(path);
  } else {
    char file[QX_RES_PATH_SIZE];
    if (withBin(file, path)) {
      QxSerialFileOpen(file, 1);
      if (QxSerial.handle) child = readGroupStream(false);
    }
  }
  --g.nesting;
  restoreRead(saved);
  // The rest of the parent's file needs the parent as current group, and its path for messages.
  m->m_current = parent;
  qxcrt::strlcpy(m->m_path, parent->m_path, sizeof m->m_path);
  return child;
}

// Names the children by path, with flags, build scale and name hash. Reading loads each child on
// the spot unless it is loaded already; a child that cannot be used is skipped and the others
// still load.
bool childPathsBlock() {
  CQxResManager* m = g.manager;
  CQxResGroup* parent = blockGroup("child paths before the group's members");
  if (!parent) return false;
  const uint32_t version = QxSerial.fileVersion;
  if (!QxSerial.reading) {
    // The count is stored in one byte, so a group with 256 children cannot be written.
    if (parent->m_children.Length() > 255) return false;
    uint8_t count = static_cast<uint8_t>(parent->m_children.Length());
    if (QxSerialU8(&count, 1) != 1) return false;
    for (int i = 0; i < count; ++i) {
      CQxResGroup* child = parent->m_children[i];
      uint32_t flags = child->m_childFlags;
      int32_t scale = child->m_childScale;
      uint32_t hash = child->m_nameHash;
      if (QxSerialString(child->m_path, QX_RES_PATH_SIZE) == 0 || !writeU32(flags) ||
          QxSerialS32(&scale, 1) != 4 || !writeU32(hash))
        return false;
    }
    return true;
  }
  uint8_t count = 0;
  if (QxSerialU8(&count, 1) != 1) return false;
  parent->m_children.Reserve(parent->m_children.Length() + count);
  for (int i = 0; i < count; ++i) {
    char path[QX_RES_PATH_SIZE] = {};
    uint32_t childFlags = 0;
    int32_t scale = 0;
    if (QxSerialString(path, sizeof path) == 0) return false;
    // Older files lack the flags, the hash or both. The flags then stay 0, an ordinary load, and
    // the hash comes from the file name.
    if (version >= QX_GROUP_VERSION_CHILD_FLAGS && !readU32(&childFlags)) return false;
    if (QxSerialS32(&scale, 1) != 4) return false;
    uint32_t hash = fileNameHash(path);
    if (version >= QX_GROUP_VERSION_CHILD_HASH && !readU32(&hash)) return false;
    // The string and numbers are not bounded by the block while being read, so this catches an
    // entry that ran past its end before anything is loaded for it.
    if (tell() > g.blockEnd) return false;

    CQxResGroup* existing = m->FindGroupHashed(hash);
    if (refusesChild(parent, hash, existing)) {
      QxCrtErrorShow("Group %s names itself or a group above it as its child %s; the child is skipped",
                     parent->m_path, path);
      reportAndBreak();
      continue;
    }
    if (existing) {
      // Shared with whoever loaded it first: it joins the child list but keeps its parent, which
      // decides who destroys it.
      parent->AddChild(existing, false);
      continue;
    }
    if (g.nesting >= kMaxNesting) {
      QxCrtErrorShow("Group %s: child %s is nested too deeply; it is skipped", parent->m_path, path);
      reportAndBreak();
      continue;
    }
    // Counts over the whole tree of one top-level load, not for each parent.
    if (g.childLoadsLeft <= 0) {
      QxCrtErrorShow("Group %s: too many child groups; %s is skipped", parent->m_path, path);
      reportAndBreak();
      continue;
    }
    --g.childLoadsLeft;
    CQxResGroup* child = loadChild(parent, path, childFlags);
    // The child's failure was reported by its own read; the parent goes on without it.
    if (!child) continue;
    child->m_childFlags = childFlags;
    child->m_childScale = scale;
    // A mounted child is neither finished nor scaled, since finishing would close the file it
    // still reads from.
    if (!(childFlags & 1)) {
      child->FinishLoading();
      if (scale != QX_RES_SCALE_ONE) {
        for (const char* type : kBuildTypes) {
          // Covers the child's own lists of the four build types; its children were scaled by
          // their own entries when they were loaded.
          CQxResList* list = child->GetList(type);
          if (!list) continue;
          for (int r = 0; r < list->m_resources.Length(); ++r)
            if (list->m_resources[r]) list->m_resources[r]->ApplyBuildScale(scale);
        }
      }
    }
    parent->AddChild(child, true);
  }
  return true;
}

// Carries no content. Written, the block is its hash and a length of 4, which is the length field
// itself; read, SerialiseGroupBlock seeks past whatever it holds.
bool hstBlock() { return true; }

// A new empty list at the end of the group's; false, reported, when memory runs out.
bool appendList(CQxResGroup* group) {
  // Deleting is right whether the allocation or the append failed, since deleting null does
  // nothing.
  CQxResList* list = new CQxResList();
  if (!list || group->m_lists.Append(list) < 0) {
    delete list;
    bad("out of memory");
    return false;
  }
  list->m_group = group;
  return true;
}

// For each list the type hash and then pairs of name hash and file offset. Mounting stops after
// this block and later reads single resources by these offsets.
bool directoryBlock() {
  CQxResGroup* group = blockGroup("directory before the group's members");
  if (!group) return false;
  if (!QxSerial.reading) {
    bool flag = (group->m_flags & QX_GROUP_DIRECTORY) != 0;
    uint32_t count = static_cast<uint32_t>(group->m_lists.Length());
    if (QxSerialBool(&flag, 1) != 1 || !writeU32(count)) return false;
    for (int i = 0; i < group->m_lists.Length(); ++i) {
      CQxResList* list = group->m_lists[i];
      uint32_t entries = static_cast<uint32_t>(list->m_directory.Length());
      if (!writeU32(list->m_nameHash) || !writeU32(entries)) return false;
      for (int e = 0; e < list->m_directory.Length(); ++e)
        if (!writeU32(list->m_directory[e].hash) || !writeU32(list->m_directory[e].offset)) return false;
    }
    return true;
  }
  bool flag = false;
  uint32_t count = 0;
  if (QxSerialBool(&flag, 1) != 1) return false;
  if (flag) group->m_flags |= QX_GROUP_DIRECTORY;
  if (!readU32(&count)) return false;
  // A list takes at least 8 bytes, its type hash and its entry count, so with 80 bytes left more
  // than 10 lists cannot be genuine.
  if (count > remaining() / 8) {
    bad("directory list count", count);
    return false;
  }
  // Lists that exist already are reused by position; only the missing ones are added.
  for (uint32_t i = static_cast<uint32_t>(group->m_lists.Length()); i < count; ++i) {
    if (!appendList(group)) return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    CQxResList* list = group->m_lists[static_cast<int32_t>(i)];
    uint32_t entries = 0;
    if (!readU32(&list->m_nameHash) || !readU32(&entries)) return false;
    if (entries > remaining() / 8) {
      bad("directory entry count", entries);
      return false;
    }
    // Keeps the buffer and drops the old entries, so that a directory read again does not grow. An
    // entry also takes 8 bytes, which the check above relies on.
    list->m_directory.m_length = 0;
    if (!list->m_directory.SetCapacity(static_cast<int32_t>(entries))) {
      bad("out of memory");
      return false;
    }
    for (uint32_t e = 0; e < entries; ++e) {
      QxResDirEntry entry{};
      if (!readU32(&entry.hash) || !readU32(&entry.offset)) return false;
      list->m_directory.Append(entry);
    }
  }
  return true;
}

// Holds the lists one after the other, each in the format of SerialiseList. Lists are matched by
// position, so those made by a directory block before it are filled here rather than doubled.
bool resourcesBlock() {
  CQxResGroup* group = blockGroup("resources before the group's members");
  if (!group) return false;
  uint32_t count = static_cast<uint32_t>(group->m_lists.Length());
  if (!serialU32(&count)) return false;
  if (!QxSerial.reading) {
    for (int i = 0; i < group->m_lists.Length(); ++i)
      if (!group->m_lists[i]->SerialiseList()) return false;
    return true;
  }
  if (count > remaining() / 8) {
    bad("resource list count", count);
    return false;
  }
  while (static_cast<uint32_t>(group->m_lists.Length()) > count) {
    CQxResList* last = group->m_lists[group->m_lists.Length() - 1];
    // Shortened before the delete, so code that runs while the list releases its resources does
    // not meet it in the group.
    group->m_lists.m_length--;
    delete last;
  }
  while (static_cast<uint32_t>(group->m_lists.Length()) < count) {
    if (!appendList(group)) return false;
  }
  for (uint32_t i = 0; i < count; ++i)
    if (!group->m_lists[static_cast<int32_t>(i)]->SerialiseList()) return false;
  // After the lists are filled, because SerialiseList releases whatever a list held before.
  group->AddTexturePages();
  return true;
}

// A flat run of class hash and object up to a zero hash, without counts or lengths. Each resource
// goes to the list of its class, and one unknown class refuses the file, since nothing tells where
// the next object starts.
bool optimisedBlock() {
  CQxResGroup* group = blockGroup("resources before the group's members");
  if (!group) return false;
  if (!QxSerial.reading) {
    for (int i = 0; i < group->m_lists.Length(); ++i) {
      CQxResList* list = group->m_lists[i];
      for (int r = 0; r < list->m_resources.Length(); ++r) {
        CQxResource* resource = list->m_resources[r];
        if (!resource) continue;
        if (!writeU32(hashOf(resource->GetClassName()))) return false;
        resource->Serialise();
      }
    }
    return writeU32(0);
  }
  for (int i = 0; i < group->m_lists.Length(); ++i) {
    CQxResList* list = group->m_lists[i];
    // The directory tells how many resources to expect, so the space is reserved once.
    if (list->m_resources.Capacity() < list->m_directory.Length() &&
        !list->m_resources.SetCapacity(list->m_directory.Length())) {
      bad("out of memory");
      return false;
    }
  }
  for (;;) {
    uint32_t classHash = 0;
    // Four bytes must be left inside the block, or this would read the next block's hash as a
    // class.
    if (remaining() < 4 || !readU32(&classHash)) {
      bad("optimised resources without an end");
      return false;
    }
    if (classHash == 0) break;
    CQxResource* resource = makeResource(classHash);
    if (!resource) return false;
    // The list takes its reference only on success, so a refused resource still belongs to this
    // function.
    if (!group->AddResHashed(classHash, resource)) {
      delete resource;
      bad("out of memory");
      return false;
    }
  }
  group->AddTexturePages();
  return true;
}

// Four sections in the order of kBuildTypes, each with a 16-bit count and that many name and scale
// records. It must follow the resources, which it looks up by name.
bool buildDataBlock() {
  CQxResGroup* group = blockGroup("build data before the group's members");
  if (!group) return false;
  for (int type = 0; type < 4; ++type) {
    if (!QxSerial.reading) {
      uint16_t count = 0;
      // The scales come unsorted, so each section goes over them twice: once for the count that
      // stands in front, once for the records.
      for (int i = 0; i < g.scaleCount; ++i)
        if (g.scales[i].type == type) ++count;
      if (QxSerialU16(&count, 1) != 2) return false;
      for (int i = 0; i < g.scaleCount; ++i) {
        if (g.scales[i].type != type) continue;
        CQxResGroupBuildData::ResScale record;
        record.m_nameHash = g.scales[i].hash;
        record.m_scale = g.scales[i].scale;
        record.Serialise();
      }
      continue;
    }
    uint16_t count = 0;
    if (QxSerialU16(&count, 1) != 2) return false;
    // A record takes 8 bytes, so 40 bytes left allow at most 5.
    if (count > remaining() / 8) {
      bad("build data count", count);
      return false;
    }
    const uint32_t typeHash = hashOf(kBuildTypes[type]);
    for (int i = 0; i < count; ++i) {
      CQxResGroupBuildData::ResScale record;
      record.Serialise();
      // Also finds resources in child groups and in other shared groups. A name that is not found
      // is passed over, but its record has been read, so the next one is in step.
      CQxResource* resource = group->FindRes(record.m_nameHash, typeHash, 0, true);
      if (resource) resource->ApplyBuildScale(record.m_scale);
    }
  }
  return true;
}

struct BuiltInBlock {
  const char* name;
  QxResBlockHandler handler;
};
// Blocks are found by the hash of these names, so the order here has no meaning, while a changed
// name would make existing files' blocks unknown and skipped.
const BuiltInBlock kBlocks[] = {
    {"ResGroupMembers", membersBlock},     {"ResGroupBuildData", buildDataBlock},
    {"ResGroupChildPaths", childPathsBlock}, {"ResGroupHST", hstBlock},
    {"ResGroupDirectory", directoryBlock}, {"ResGroupResources", resourcesBlock},
    {"ResGroupResourcesOptimised", optimisedBlock},
};

CQxManaged* makeGroup() { return new CQxResGroup(); }

// Answers a texture that shares another's texels: looks the base up by hash in the current and the
// shared groups. The pending bit is cleared even when none is found, and the caller then gets
// null.
CQxResource* textureSource(CQxResource* texture, uint32_t baseHash, uint32_t* texFlags) {
  const QxResGraphicsLink* gx = QxResGraphics();
  if (gx && gx->textureNameQuery) {
    char name[64];
    gx->textureNameQuery(texture, name, sizeof name);
  }
  CQxResource* base = g.manager ? g.manager->GetResHashed(baseHash, "CQxTexture", 0) : nullptr;
  if (texFlags) *texFlags &= ~0x100u;
  return base;
}

}  // namespace

// ---- graphics link -----------------------------------------------------------------------------

qxcrt::StaticList<QxResGraphicsLink>& QxResGraphicsLinks() { return g_graphicsLinks; }
// With several links registered, the head of the list is the one used.
const QxResGraphicsLink* QxResGraphics() { return g_graphicsLinks.Head(); }

// ---- lists -------------------------------------------------------------------------------------

CQxResList::~CQxResList() { ReleaseAll(); }

// Gives up the list's reference on each resource; one that another group holds too stays alive. It
// goes from the end and shortens the list before each release, so a destructor that searches the
// list cannot meet a deleted entry.
void CQxResList::ReleaseAll() {
  for (int i = m_resources.Length() - 1; i >= 0; --i) {
    CQxResource* resource = m_resources[i];
    m_resources.m_length = i;
    release(resource);
  }
  m_resources.m_length = 0;
}

// Looks at loaded resources only; one that merely stands in the directory is left to FindRes.
CQxResource* CQxResList::Find(uint32_t hash) const {
  for (int i = 0; i < m_resources.Length(); ++i)
    if (m_resources[i] && m_resources[i]->m_nameHash == hash) return m_resources[i];
  return nullptr;
}

int CQxResList::FindInDirectory(uint32_t hash) const {
  for (int i = 0; i < m_directory.Length(); ++i)
    if (m_directory[i].hash == hash) return i;
  return -1;
}

// The list's type hash and count, then two flags in files that have them, then the entries. An
// entry is an optional length, an optional class hash and the object, which starts with its name
// hash. Reading replaces the old contents and returns false when fewer entries arrive than were
// expected.
bool CQxResList::SerialiseList() {
  CQxResGroup* group = QxSerial.reading && g.fileGroup ? g.fileGroup : current();
  const uint32_t groupFlags = group ? group->m_flags : 0;
  const uint32_t version = QxSerial.fileVersion;
  // Without these two bytes the entry format follows from the version alone: old files store
  // lengths, newer ones with bare lists do not.
  const bool flagBytes = version >= QX_GROUP_VERSION_LIST_FLAGS && !(groupFlags & QX_GROUP_BARE_LISTS);
  if (!QxSerial.reading) {
    uint32_t count = static_cast<uint32_t>(m_resources.Length());
    bool oneClass = false;
    bool lengths = flagBytes || version < QX_GROUP_VERSION_LIST_FLAGS;
    if (!writeU32(m_nameHash) || !writeU32(count)) return false;
    if (flagBytes && (QxSerialBool(&oneClass, 1) != 1 || QxSerialBool(&lengths, 1) != 1)) return false;
    for (int i = 0; i < m_resources.Length(); ++i) {
      CQxResource* resource = m_resources[i];
      int64_t start = tell();
      // A placeholder, as the length is known only once the object is written. An object from 200
      // to 260, length field included, gets 60 written at 200, and the stream then returns to 260.
      if (lengths && !writeU32(0xCDCDCDCDu)) return false;
      if (!writeU32(hashOf(resource->GetClassName()))) return false;
      resource->Serialise();
      if (lengths) {
        int64_t end = tell();
        if (!seekTo(start) || !writeU32(static_cast<uint32_t>(end - start)) || !seekTo(end)) return false;
      }
    }
    return true;
  }

  CQxResList* previous = g.listSerialising;
  g.listSerialising = this;
  uint32_t count = 0;
  bool oneClass = false;
  bool lengths = version < QX_GROUP_VERSION_LIST_FLAGS;
  bool ok = readU32(&m_nameHash) && readU32(&count);
  // The shortest entry is a bare name hash of 4 bytes, so a higher count is refused before memory
  // is reserved.
  if (ok && count > remaining() / 4) {
    bad("resource count", count);
    ok = false;
  }
  if (ok && flagBytes) ok = QxSerialBool(&oneClass, 1) == 1 && QxSerialBool(&lengths, 1) == 1;
  if (ok) {
    ReleaseAll();
    if (!m_resources.SetCapacity(static_cast<int32_t>(count))) {
      bad("out of memory");
      ok = false;
    }
  }
  // Found by name, so this can be an earlier loaded group of the same name rather than the one
  // being filled.
  CQxResGroup* lookUp = group && g.manager ? g.manager->FindGroupHashed(group->m_nameHash) : nullptr;
  uint32_t skipped = 0;  // entries of classes this program does not know, passed over by length
  for (uint32_t i = 0; ok && i < count; ++i) {
    const int64_t start = tell();
    uint32_t length = 0;
    uint32_t classHash = m_nameHash;
    uint32_t nameHash = 0;
    if (lengths) {
      if (!readU32(&length)) break;
      // The length counts its own 4 bytes and the name hash, so 8 is the least. The sum is 64-bit
      // and cannot wrap around.
      if (length < 8 || start + length > (g.blockEnd >= 0 ? g.blockEnd : streamSize())) {
        bad("resource length", length);
        break;
      }
    }
    // When the whole list is of one class, the entries leave their class out and the list's type
    // hash stands for it.
    if (!oneClass && !readU32(&classHash)) break;
    if (!readU32(&nameHash)) break;
    // Looks for the same resource in child groups and in shared groups listed earlier, so that it
    // is shared instead of loaded twice. The lists of the group itself are left out.
    CQxResource* existing =
        lookUp ? lookUp->FindRes(nameHash, m_nameHash, QX_RES_RECURSIVE | QX_RES_EXCLUDE_CURRENT, true)
               : nullptr;
    CQxResource* resource = existing;
    if (existing && lengths) {
      // The copy in the file is not needed, and the stored length takes the reader past it
      // unbuilt.
      if (!seekTo(start + length)) break;
    } else {
      // The object's own name hash has just been read from the stream, so it is handed back for
      // the object to take when it reads itself.
      QxSerialSetPendingHash(nameHash);
      // Only a stored length lets the reader find the next entry after one it cannot read; it
      // also bounds what the entry may read.
      bool unknown = false;
      const int64_t outerLimit = QxSerial.readLimit;
      // Keeps the object from reading into the next entry; the outer limit returns right after.
      if (lengths) QxSerial.readLimit = start + length;
      QxSerial.limitReached = false;
      CQxResource* made = makeResource(classHash, lengths, &unknown);
      const bool overran = QxSerial.limitReached;
      QxSerial.readLimit = outerLimit;
      QxSerial.limitReached = false;
      if (made && overran) {
        delete made;
        bad("resource overruns its length", nameHash);
        break;
      }
      if (!made && unknown && seekTo(start + length)) {
        // Counted so that the final check still works out: 5 stored entries with 1 skipped must
        // give 4 in the list.
        ++skipped;
        continue;
      }
      if (!made) {
        if (unknown) bad("unknown class", classHash);
        break;
      }
      if (existing) {
        // Without a length the only way past the entry is to let an object read it.
        delete made;  // the same resource is already loaded; its bytes are only passed over
      } else {
        resource = made;
      }
      // With lengths the entry's end is known: a class that reads less than was written
      // cannot shift the next entry.
      if (lengths && tell() != start + length) {
        // An object that read less than its length is moved on to the entry's end; one that read
        // more refuses the file.
        if (tell() > start + length || !seekTo(start + length)) {
          if (resource == made) delete made;
          bad("resource overruns its length", nameHash);
          break;
        }
      }
    }
    m_resources.Append(resource);
  }
  const int32_t expected = static_cast<int32_t>(count - skipped);
  if (ok && m_resources.Length() != expected && !g.failed) bad("resource list is cut short");
  // Taken in one pass and also for a list that was cut short, because destroying the group
  // releases every entry in it.
  for (int i = 0; i < m_resources.Length(); ++i) ++m_resources[i]->m_refCount;
  g.listSerialising = previous;
  return ok && !g.failed && m_resources.Length() == expected;
}

// Reads one resource of a mounted group from its open file, adds it to the list and resolves it at
// once. Null when the group has no file, the index is out of range, the entry is being read
// already, or the read fails.
CQxResource* CQxResList::LoadOnDemand(int index) {
  CQxResGroup* group = m_group;
  CQxResManager* m = g.manager;
  if (!m || !group || !group->m_file || index < 0 || index >= m_directory.Length()) return nullptr;
  // Two resources that refer to each other would otherwise load each other in turn until the stack
  // ran out.
  for (int i = 0; i < g.onDemandCount; ++i)
    if (g.onDemand[i].list == this && g.onDemand[i].index == index) return nullptr;  // being read
  if (g.onDemandCount >= kMaxOnDemandDepth) {
    QxCrtErrorShow("Resource %08x: on-demand loads nested too deeply", m_directory[index].hash);
    reportAndBreak();
    return nullptr;
  }
  g.onDemand[g.onDemandCount++] = {this, index};
  ++g.loadDepth;
  CQxResGroup* previousCurrent = m->m_current;
  m->m_current = group;
  // Also keeps a fault in this resource from refusing a file whose loading asked for it, as the
  // failed flag is restored below.
  SavedRead saved = saveRead();
  QxSerial.handle = group->m_file;
  QxSerial.reading = true;
  QxSerial.fileVersion = group->m_fileVersion;
  QxSerial.headerWord = group->m_headerWord;
  // The request may come from a resource being read from this very file, so its position has to be
  // put back.
  const int64_t back = tell();

  CQxResource* resource = nullptr;
  uint32_t classHash = 0;
  if (seekTo(m_directory[index].offset) && readU32(&classHash)) {
    // The directory offset points at the class hash, with the object right behind it.
    resource = makeResource(classHash);
    if (resource && m_resources.Append(resource) < 0) {
      delete resource;
      resource = nullptr;
    }
  } else {
    bad("on-demand position", m_directory[index].offset);
  }
  if (resource) {
    // The list's reference, taken before resolving, since resolving may run further searches and
    // loads. Bit 1 then tells the group's Resolve to leave this one out.
    ++resource->m_refCount;
    const int depth = g.loadDepth;
    g.loadDepth = 0;
    resource->Resolve();
    resource->m_resFlags |= 1;
    g.loadDepth = depth;
  }
  seekTo(back);
  restoreRead(saved);
  --g.loadDepth;
  --g.onDemandCount;
  m->m_current = previousCurrent;
  return resource;
}

// ---- groups ------------------------------------------------------------------------------------

CQxResGroup::~CQxResGroup() {
  // A child whose parent is this group passes to another group that holds it, or is destroyed.
  // Children with a different parent are left alone.
  CQxResManager* m = g.manager;
  for (int i = m_children.Length() - 1; i >= 0; --i) {
    // Destroying one child can remove others from this list, so the index is checked again each
    // time.
    if (i >= m_children.Length()) continue;
    CQxResGroup* child = m_children[i];
    if (child->m_parent != this) continue;
    CQxResGroup* holder = nullptr;
    if (m)
      for (int s = 0; s < m->m_groups.Length() && !holder; ++s)
        if (m->m_groups[s] != this && m->m_groups[s]->HoldsChild(child)) holder = m->m_groups[s];
    if (holder) {
      child->m_parent = holder;
      continue;
    }
    // Cut loose first, so that the child's destruction does not come back to this group.
    child->m_parent = nullptr;
    while (m_children.FindAndErase(child)) {
    }
    if (m) m->DestroyGroup(child);
    else delete child;
  }
  for (int i = m_lists.Length() - 1; i >= 0; --i) {
    CQxResList* list = m_lists[i];
    m_lists.m_length = i;
    delete list;
  }
  if (m_pageMaterials) {
    // Materials that never reached a list have a count of 0 and belong to this array; any other is
    // released by the list that holds it.
    for (int i = 0; i < m_pageMaterials->Length(); ++i)
      if ((*m_pageMaterials)[i] && (*m_pageMaterials)[i]->m_refCount == 0) delete (*m_pageMaterials)[i];
    QxCrtDelete(m_pageMaterials);
    m_pageMaterials = nullptr;
  }
  if (m_texturePages && QxResGraphics()) QxResGraphics()->pagesDelete(m_texturePages);
  m_texturePages = nullptr;
  if (m_file) zyrFileClose(m_file);
  m_file = 0;
  // Nothing may go on pointing at the group after it is gone.
  if (g.inProgress == this) g.inProgress = nullptr;
  if (g.foundGroup == this) g.foundGroup = nullptr;
}

CQxResList* CQxResGroup::FindList(uint32_t typeHash) const {
  for (int i = 0; i < m_lists.Length(); ++i)
    if (m_lists[i]->m_nameHash == typeHash) return m_lists[i];
  return nullptr;
}

CQxResList* CQxResGroup::GetList(const char* typeName) const { return FindList(hashOf(typeName)); }

// Returns the existing list of the type or adds an empty one; null when memory runs out.
CQxResList* CQxResGroup::MakeList(uint32_t typeHash) {
  CQxResList* list = FindList(typeHash);
  if (list) return list;
  list = new CQxResList();
  if (!list) return nullptr;
  if (m_lists.Append(list) < 0) {
    delete list;
    return nullptr;
  }
  list->m_nameHash = typeHash;
  list->m_group = this;
  return list;
}

// Adds without looking for a resource of the same name. On false no reference was taken, and the
// resource stays the caller's.
bool CQxResGroup::AddResHashed(uint32_t typeHash, CQxResource* resource) {
  if (!resource) return false;
  CQxResList* list = MakeList(typeHash);
  if (!list || list->m_resources.Append(resource) < 0) return false;
  ++resource->m_refCount;
  return true;
}

bool CQxResGroup::AddRes(const char* typeName, CQxResource* resource) {
  return AddResHashed(hashOf(typeName), resource);
}

bool CQxResGroup::HoldsChild(const CQxResGroup* child) const {
  for (int i = 0; i < m_children.Length(); ++i)
    if (m_children[i] == child) return true;
  return false;
}

// Refuses a child that would close a cycle, which the recursive searches rely on. A child already
// held is not added twice and counts as success. With setParent this group becomes the one that
// destroys it.
bool CQxResGroup::AddChild(CQxResGroup* child, bool setParent) {
  if (!child || child == this || descendsFrom(this, child, 0)) return false;
  if (!HoldsChild(child) && m_children.Append(child) < 0) return false;
  if (setParent) child->m_parent = this;
  return true;
}

void CQxResGroup::AddTexturePages() {
  const QxResGraphicsLink* gx = QxResGraphics();
  // The flag makes this run once: the resources blocks call it, and FinishLoading calls it again
  // for files without one.
  if (!(m_flags & QX_GROUP_PAGES_UNLISTED)) return;
  if (m_pageMaterials && gx) {
    const uint32_t textureType = hashOf("CQxTexture");
    for (int i = 0; i < m_pageMaterials->Length(); ++i) {
      CQxResource* material = (*m_pageMaterials)[i];
      // A material that no list took is deleted here, because the array that knows it is dropped
      // below.
      if (!material || !AddRes("CQxMaterial", material)) {
        if (material && material->m_refCount == 0) delete material;
        continue;
      }
      CQxResource* texture = gx->materialTexture(material);
      CQxResList* textures = FindList(textureType);
      // Several page materials may use one texture, so it is listed once by name.
      if (texture && !(textures && textures->Find(texture->m_nameHash))) AddResHashed(textureType, texture);
    }
    // Frees the array alone; the materials now live by their list references.
    QxCrtDelete(m_pageMaterials);
    m_pageMaterials = nullptr;
  }
  m_flags &= ~QX_GROUP_PAGES_UNLISTED;
  g.inProgress = nullptr;
}

// Ends a complete load. The group can no longer load on demand afterwards, so the file is closed
// and the directories are freed. It must not run on a group that is to stay mounted.
void CQxResGroup::FinishLoading() {
  m_flags |= QX_GROUP_FINISHED;
  // Pages built from a file that had no resources block still join the group.
  AddTexturePages();
  // After the page materials are listed, so that they are resolved with the rest.
  Resolve();
  if (m_file) zyrFileClose(m_file);
  m_file = 0;
  for (int i = 0; i < m_lists.Length(); ++i) m_lists[i]->m_directory.ReleaseBuffer();
}

void CQxResGroup::Resolve() {
  if (m_flags & QX_GROUP_RESOLVED) return;
  // Marked before the work starts, so a group reached again through another parent or during its
  // own resolving is left alone.
  m_flags |= QX_GROUP_RESOLVED;
  CQxResManager* m = g.manager;
  CQxResGroup* previousCurrent = m ? m->m_current : nullptr;
  CQxResGroup* previousInProgress = g.inProgress;
  g.inProgress = this;
  // Resources look up their references through the manager, which searches the current group, so
  // it has to be this one.
  if (m) m->m_current = this;
  // Children first, so that this group's resources find theirs already resolved.
  for (int i = 0; i < m_children.Length(); ++i) m_children[i]->Resolve();
  for (int l = 0; l < m_lists.Length(); ++l) {
    CQxResList* list = m_lists[l];
    // The length is read on each turn, because resolving a resource can load others on demand into
    // this same list.
    for (int r = 0; r < list->m_resources.Length(); ++r) {
      CQxResource* resource = list->m_resources[r];
      if (!resource || (resource->m_resFlags & 1)) continue;
      resource->Resolve();
      resource->m_resFlags |= 1;
    }
  }
  if (m) m->m_current = previousCurrent;
  g.inProgress = previousInProgress;
}

// Searches this group's list, loading from its directory if need be, then the children, then, if
// searchOthers is set, the other groups in load order. The first hit wins, so a group's own
// resource hides one of the same name elsewhere.
CQxResource* CQxResGroup::FindRes(uint32_t hash, uint32_t typeHash, uint32_t flags, bool searchOthers) {
  CQxResManager* m = g.manager;
  CQxResGroup* cur = m ? m->m_current : nullptr;
  // While a list is read the question is whether the resource exists elsewhere, so the group being
  // read is passed over. A group with a descendant of its own name is passed over as well.
  const bool skipOwn = (flags & QX_RES_EXCLUDE_CURRENT) &&
                       ((cur && m_nameHash == cur->m_nameHash) || holdsDescendantHashed(this, m_nameHash, 0));
  if (!skipOwn) {
    CQxResList* list = FindList(typeHash);
    if (list) {
      CQxResource* found = list->Find(hash);
      if (!found) {
        int entry = list->FindInDirectory(hash);
        if (entry >= 0) {
          // Offset 0 marks an entry that is known by name but was not written to the file.
          if (list->m_directory[entry].offset == 0) {
            QxCrtErrorShow("Resource %08x requested, but it was optimised out.", hash);
            reportAndBreak();
          } else if (list != g.listSerialising) {
            found = list->LoadOnDemand(entry);
          }
        }
      }
      if (found) {
        g.foundGroup = this;
        return found;
      }
    }
  }
  if (!(flags & QX_RES_NO_CHILDREN)) {
    for (int i = 0; i < m_children.Length(); ++i) {
      CQxResGroup* child = m_children[i];
      CQxResource* found = child->FindRes(hash, typeHash, flags | QX_RES_RECURSIVE, false);
      if (found) {
        // Replaces what the inner search stored, so a hit deeper down is credited to the direct
        // child of this group.
        g.foundGroup = child;
        return found;
      }
    }
  }
  if (searchOthers && m) {
    for (int i = 0; i < m->m_groups.Length(); ++i) {
      CQxResGroup* other = m->m_groups[i];
      if (other == this) {
        // Ends the search at this group's own place, so only groups listed before it can supply
        // the resource.
        if (flags & QX_RES_EXCLUDE_CURRENT) return nullptr;
        continue;
      }
      if (((other->m_flags & QX_GROUP_SHARED) && !(flags & QX_RES_NO_SHARED)) || (flags & QX_RES_ALL_GROUPS)) {
        // Called without searchOthers, or two groups would search each other without end.
        CQxResource* found = other->FindRes(hash, typeHash, flags | QX_RES_RECURSIVE, false);
        if (found) return found;
      }
    }
  }
  return nullptr;
}

// Without a type name it tries each type that this group has a list for; a type that only a child
// or another group has is not tried.
CQxResource* CQxResGroup::GetResNamed(uint32_t hash, const char* typeName, uint32_t flags, bool searchOthers) {
  if (typeName) return FindRes(hash, hashOf(typeName), flags, searchOthers);
  for (int i = 0; i < m_lists.Length(); ++i) {
    CQxResource* found = FindRes(hash, m_lists[i]->m_nameHash, flags | QX_RES_RECURSIVE, searchOthers);
    if (found) return found;
  }
  return nullptr;
}

// Merges another group into this one and takes ownership of it. Lists of types that this group
// lacks are not moved and go with the other group.
void CQxResGroup::ReplaceWith(CQxManaged* other) {
  if (!other || other == this) return;
  CQxResGroup* from = dynamic_cast<CQxResGroup*>(other);
  if (!from) {
    delete other;
    return;
  }
  for (int l = 0; l < m_lists.Length(); ++l) {
    CQxResList* list = m_lists[l];
    CQxResList* given = from->FindList(list->m_nameHash);
    if (!given) continue;
    for (int r = 0; r < given->m_resources.Length(); ++r) {
      CQxResource* resource = given->m_resources[r];
      if (!resource) continue;
      CQxResource* existing = list->Find(resource->m_nameHash);
      if (existing == resource) {
        release(resource);  // the same object: only the other group's reference goes
      } else if (existing && resource->m_refCount <= 1) {
        // A count of at most 1 means that only the other group holds it, so its contents can be
        // handed to the existing object, and pointers to that object stay good.
        existing->ReplaceWith(resource);
      } else if (existing) {
        // Held by a third group as well: replacing it in place would pull it from under that
        // group, so this group keeps its own copy.
        release(resource);
      } else if (list->m_resources.Append(resource) < 0) {
        release(resource);
      }
    }
    // Each reference was moved or released above; emptying the list keeps the other group's
    // destructor from releasing them again.
    given->m_resources.m_length = 0;
  }
  from->m_parent = nullptr;
  if (g.manager) g.manager->DestroyGroup(from);
  else delete from;
}

// ---- manager -----------------------------------------------------------------------------------

CQxResManager::CQxResManager() {
  // The classes and block handlers must be registered before the first load, since files name both
  // by hash. Without a graphics link neither materials nor textures can be made.
  const QxResGraphicsLink* gx = QxResGraphics();
  if (gx) QxFactoryRegister(gx->materialClass, gx->createMaterial, gx->materialSize());
  QxFactoryRegister("CQxResGroup", makeGroup, sizeof(CQxResGroup));
  if (gx) QxFactoryRegister(gx->textureClass, gx->createTexture, gx->textureSize());
  for (const BuiltInBlock& block : kBlocks) QxResRegisterBlockHandler(hashOf(block.name), block.handler);
  if (gx && gx->textureSourceHook) *gx->textureSourceHook = textureSource;
}

CQxResManager::~CQxResManager() {
  while (m_groups.Length() > 0) {
    CQxResGroup* first = m_groups[0];
    // DestroyGroup takes the group out of the list and may take its children too, so the loop
    // starts from the front again each time.
    first->m_parent = nullptr;
    DestroyGroup(first);
  }
  const QxResGraphicsLink* gx = QxResGraphics();
  if (gx) QxFactoryRemove(hashOf(gx->materialClass));
  QxFactoryRemove(hashOf("CQxResGroup"));
  if (gx) QxFactoryRemove(hashOf(gx->textureClass));
  for (const BuiltInBlock& block : kBlocks) QxResUnregisterBlockHandler(hashOf(block.name));
  // Cleared only if it is still this manager's function, so that a hook set by someone else stays.
  if (gx && gx->textureSourceHook && *gx->textureSourceHook == textureSource) *gx->textureSourceHook = nullptr;
}

// The newest group becomes current. Groups of the same name are all kept, and FindGroupHashed
// returns the one added first.
void CQxResManager::AddGroup(CQxResGroup* group) {
  if (!group) return;
  m_groups.Append(group);
  m_current = group;
}

CQxResGroup* CQxResManager::FindGroupHashed(uint32_t hash) const {
  for (int i = 0; i < m_groups.Length(); ++i)
    if (m_groups[i]->m_nameHash == hash) return m_groups[i];
  return nullptr;
}

void CQxResManager::DestroyGroup(CQxResGroup* group) {
  if (!group) return;
  for (int i = 0; i < m_groups.Length(); ++i) {
    if (m_groups[i] == group) {
      // Out of the list before the delete, so the destructor's search for another holder and any
      // lookup it sets off do not find a group half destroyed.
      m_groups.EraseRange(i, i + 1);
      break;
    }
  }
  if (m_groups.Length() == 0) m_groups.ReleaseBuffer();
  // No other group may keep it as a child.
  for (int i = 0; i < m_groups.Length(); ++i) {
    while (m_groups[i]->m_children.FindAndErase(group)) {
    }
  }
  const bool wasCurrent = m_current == group;
  if (wasCurrent) m_current = nullptr;
  // May come back into this function for the children, so the loop below reads the list's length
  // afresh.
  delete group;
  // Its children were handed over or destroyed; any group still naming it as parent has none.
  for (int i = 0; i < m_groups.Length(); ++i)
    if (m_groups[i]->m_parent == group) m_groups[i]->m_parent = nullptr;
  // Falls back to the newest group that is left, or to null after the last.
  if (wasCurrent || !m_current) m_current = m_groups.Length() ? m_groups[m_groups.Length() - 1] : nullptr;
}

// Searches the groups in load order, but only the current one and the shared ones unless all are
// asked for. Each of them searches its children and other groups in turn. "Current" goes by name
// hash, so a second group of that name counts too.
CQxResource* CQxResManager::GetResHashed(uint32_t hash, const char* typeName, uint32_t flags) {
  for (int i = 0; i < m_groups.Length(); ++i) {
    CQxResGroup* group = m_groups[i];
    const bool isCurrent = m_current && group->m_nameHash == m_current->m_nameHash;
    if (isCurrent || ((group->m_flags & QX_GROUP_SHARED) && !(flags & QX_RES_NO_SHARED)) ||
        (flags & QX_RES_ALL_GROUPS)) {
      CQxResource* found = group->GetResNamed(hash, typeName, flags | QX_RES_RECURSIVE, true);
      if (found) return found;
    }
  }
  return nullptr;
}

bool CQxResManager::AddRes(const char* typeName, CQxResource* resource) {
  return m_current && m_current->AddRes(typeName, resource);
}

// A reference is stored as the name hash, 0 for null. Reading without resolveNow leaves the hash
// in the pointer slot itself, so the slot must not be used as a pointer until QxResManagerResolve
// has run on it.
void CQxResManager::SerialiseResource(CQxResource** slot, const char* typeName, bool resolveNow) {
  if (!slot) return;
  if (!QxSerial.reading) {
    uint32_t hash = *slot ? (*slot)->m_nameHash : 0;
    QxSerialU32(&hash, 1);
    return;
  }
  uint32_t hash = 0;
  // A short read leaves the slot as it was.
  if (QxSerialU32(&hash, 1) != 4) return;
  if (resolveNow && hash != 0) {
    *slot = GetResHashed(hash, typeName, 0);
    return;
  }
  *reinterpret_cast<uintptr_t*>(slot) = hash;
}

// Turns a style such as "gles1" into the directory "data-gles1" and puts it on the file search
// path. An empty style clears the path; one that is too long is reported and the former style
// stays.
bool CQxResManager::SetBuildStyle(const char* style) {
  if (!style || !*style) {
    g.styleDirectory[0] = 0;
    QxFileSetSearchPaths(nullptr, nullptr);
    return true;
  }
  char directory[QX_RES_STYLE_SIZE + 8];
  int n = std::snprintf(directory, sizeof directory, "data-%s", style);
  // The local buffer is 8 bytes larger, but the result has to fit g.styleDirectory, so that size
  // is the limit.
  if (n < 0 || n >= QX_RES_STYLE_SIZE) {
    QxCrtErrorShow("Prefixed build style path too long");
    reportAndBreak();
    return false;
  }
  qxcrt::strlcpy(g.styleDirectory, directory, sizeof g.styleDirectory);
  // A list that ends with null, held in g next to the string it points to.
  g.readPrefixes[0] = g.styleDirectory;
  g.readPrefixes[1] = nullptr;
  QxFileSetSearchPaths(g.readPrefixes, g.styleDirectory);
  return true;
}

const char* CQxResManager::BuildStyleDirectory() const { return g.styleDirectory; }

bool CQxResManager::SerialiseGroupHeader() {
  uint8_t bytes[4] = {0x3D, 3, 6, 6};
  if (!QxSerial.reading) {
    QxSerial.fileVersion = QX_GROUP_VERSION;
    uint16_t word = g.lastHeaderWord;
    return QxSerialU8(bytes, 4) == 4 && QxSerialU16(&word, 1) == 2;
  }
  if (QxSerialU8(bytes, 4) != 4) {
    bad("no header");
    return false;
  }
  // The last three bytes form the version, highest first, so that versions compare as numbers: 3,
  // 6, 6 gives 0x030606.
  QxSerial.fileVersion = (static_cast<uint32_t>(bytes[1]) << 16) | (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
  // Older files go straight on to the first block; reading a word there would shift everything
  // after it.
  if (QxSerial.fileVersion >= QX_GROUP_VERSION_HEADER_WORD) {
    uint16_t word = 0;
    if (QxSerialU16(&word, 1) != 2) {
      bad("no header word");
      return false;
    }
    QxSerial.headerWord = word;
    g.lastHeaderWord = word;
  }
  return true;
}

// Frames one block as hash, length and content, where the length counts its own field. Reading
// expects the hash to be consumed already, calls the handler and makes sure that the stream ends
// up at the block's end.
bool CQxResManager::SerialiseGroupBlock(uint32_t hash) {
  QxResBlockHandler handler = findHandler(hash);
  if (!QxSerial.reading) {
    if (!handler || !writeU32(hash)) return false;
    const int64_t start = tell();
    // Placeholder for the length, filled in after the handler. With the field at 104 and 20 bytes
    // of content the end is 128 and the stored length 24.
    if (!writeU32(0xCDCDCDCDu)) return false;
    const int64_t savedEnd = g.blockEnd;
    g.blockEnd = -1;
    bool ok = handler();
    g.blockEnd = savedEnd;
    const int64_t end = tell();
    return ok && seekTo(start) && writeU32(static_cast<uint32_t>(end - start)) && seekTo(end);
  }
  const int64_t start = tell();
  uint32_t length = 0;
  if (start < 0 || !readU32(&length)) {
    bad("block without a length", hash);
    return false;
  }
  const int64_t end = start + length;
  // A length under 4 would not cover its own field, and a zero would leave the reader in place.
  if (length < 4 || end > streamSize()) {
    bad("block length outside the file", length);
    return false;
  }
  // Blocks of unknown kinds are passed over, so a file may carry more than this program
  // understands.
  if (!handler) return seekTo(end);
  const int64_t savedEnd = g.blockEnd;
  // Set for this handler only and put back after it, since a handler can load other files with
  // blocks of their own.
  g.blockEnd = end;
  bool ok = handler();
  g.blockEnd = savedEnd;
  if (g.failed) return false;
  const int64_t here = tell();
  if (!ok || here > end) {
    bad("block does not hold what it claims", hash);
    return false;
  }
  // Content that the handler left unread is skipped, so the next block starts in the right place.
  return here == end || seekTo(end);
}

CQxResGroup* CQxResManager::LoadGroup(const char* path, bool optional) {
  char file[QX_RES_PATH_SIZE];
  if (!withBin(file, path)) return nullptr;
  // A missing optional file is answered with null before anything is opened or reported.
  if (optional && !QxFileExistsSearched(file)) return nullptr;
  qxcrt::strlcpy(m_path, path, sizeof m_path);
  // A load started from within another one goes on using the outer budget.
  if (g.nesting == 0) g.childLoadsLeft = kMaxChildLoads;
  SavedRead saved = saveRead();
  QxSerialFileOpen(file, 1);
  CQxResGroup* group = QxSerial.handle ? readGroupStream(false) : nullptr;
  restoreRead(saved);
  // After the outer read is restored, because resolving can start loads of its own and must not
  // find this file's closed stream.
  if (group) group->FinishLoading();
  std::snprintf(m_path, sizeof m_path, "?");
  return group;
}

// The counterpart of LoadGroup for a group file held in memory. It leaves the manager's path
// alone, so the group and the messages carry whatever path is set at the time.
CQxResGroup* CQxResManager::LoadGroupFromMemory(void* block, uint32_t size) {
  if (!block) return nullptr;
  if (g.nesting == 0) g.childLoadsLeft = kMaxChildLoads;
  SavedRead saved = saveRead();
  QxSerialMemoryOpen(block, size, 1);
  CQxResGroup* group = QxSerial.handle ? readGroupStream(false) : nullptr;
  restoreRead(saved);
  if (group) group->FinishLoading();
  return group;
}

namespace {

// Writes the blocks in the order that reading depends on: members first to create the group, the
// directory ahead of the resources, and the build data behind the resources it refers to.
bool writeGroupStream(CQxResManager* m, CQxResGroup* group, bool optimised, const QxResBuildScale* scales,
                      int scaleCount) {
  g.scales = scales;
  g.scaleCount = scales ? scaleCount : 0;
  bool ok = m->SerialiseGroupHeader() && m->SerialiseGroupBlock(hashOf("ResGroupMembers"));
  if (ok && group->m_children.Length() > 0) ok = m->SerialiseGroupBlock(hashOf("ResGroupChildPaths"));
  if (ok) ok = m->SerialiseGroupBlock(hashOf("ResGroupHST"));
  bool directory = false;
  for (int i = 0; i < group->m_lists.Length(); ++i)
    if (group->m_lists[i]->m_directory.Length() > 0) directory = true;
  if (ok && directory) ok = m->SerialiseGroupBlock(hashOf("ResGroupDirectory"));
  if (ok) ok = m->SerialiseGroupBlock(hashOf(optimised ? "ResGroupResourcesOptimised" : "ResGroupResources"));
  if (ok && g.scaleCount > 0) ok = m->SerialiseGroupBlock(hashOf("ResGroupBuildData"));
  // The zero hash that ends the file; QxResReadNextBlock takes a file without it as damaged.
  if (ok) ok = writeU32(0);
  g.scales = nullptr;
  g.scaleCount = 0;
  return ok;
}

}  // namespace

bool CQxResManager::WriteGroup(CQxResGroup* group, const char* path, bool optimised,
                               const QxResBuildScale* scales, int scaleCount) {
  char file[QX_RES_PATH_SIZE];
  if (!group || !withBin(file, path)) return false;
  SavedRead saved = saveRead();
  CQxResGroup* previous = m_current;
  // The handlers write whatever group is current, so this one takes that place for the time of the
  // write.
  m_current = group;
  QxSerialFileOpen(file, 0);
  bool ok = QxSerial.handle && writeGroupStream(this, group, optimised, scales, scaleCount);
  QxSerialClose();
  m_current = previous;
  restoreRead(saved);
  return ok;
}

bool CQxResManager::WriteGroupToMemory(CQxResGroup* group, void* block, uint32_t size, uint32_t* written,
                                       bool optimised) {
  if (!group || !block) return false;
  SavedRead saved = saveRead();
  CQxResGroup* previous = m_current;
  m_current = group;
  QxSerialMemoryOpen(block, size, 0);
  // Written without build scales, so the result has no build data block.
  bool ok = QxSerial.handle && writeGroupStream(this, group, optimised, nullptr, 0);
  // The stream position is the size written, so it has to be asked for before the close. A failed
  // write reports 0.
  if (written) *written = ok ? static_cast<uint32_t>(tell()) : 0;
  QxSerialClose();
  m_current = previous;
  restoreRead(saved);
  return ok;
}

// The base class part comes first and the scale after it; buildDataBlock counts on 8 bytes for the
// two.
void CQxResGroupBuildData::ResScale::Serialise() {
  CQxManaged::Serialise();
  QxSerialS32(&m_scale, 1);
}

// ---- module functions --------------------------------------------------------------------------

void QxResManagerInit() {
  // Starts are counted, and only the first makes the manager; each needs its own
  // QxResManagerTerminate.
  if (g.starts++ > 0) return;
  g.manager = new CQxResManager();
  if (!g.manager) return;
  char style[256] = {};
  // A result other than 0 means that no value was read. The second section is asked only then, and
  // the built-in default is used when both fail.
  if (zyrConfigGetString("RESMANAGER", "ResBuildStyle", style) != 0 &&
      zyrConfigGetString("GX", "ResBuildStyle", style) != 0) {
    const QxResGraphicsLink* gx = QxResGraphics();
    std::snprintf(style, sizeof style, "%s", gx && gx->started && gx->started() ? "gles1" : "sw");
  }
  // Cuts the style to what QX_RES_STYLE_SIZE holds. The "data-" prefix is still to be added, so
  // SetBuildStyle can refuse it even so.
  style[QX_RES_STYLE_SIZE - 1] = 0;
  g.manager->SetBuildStyle(style);
}

void QxResManagerTerminate() {
  // A call without a matching start does nothing, and the manager goes only with the last one.
  if (g.starts == 0 || --g.starts > 0) return;
  delete g.manager;
  g.manager = nullptr;
  g.styleDirectory[0] = 0;
  QxFileSetSearchPaths(nullptr, nullptr);
  g.listSerialising = nullptr;
  g.foundGroup = nullptr;
  g.inProgress = nullptr;
  g.loadDepth = 0;
}

CQxResManager* QxResManager() { return g.manager; }
CQxResGroup* QxResGroupInProgress() { return g.inProgress; }
CQxResGroup* QxResFoundGroup() { return g.foundGroup; }

// Turns the name hash that SerialiseResource left in the slot into a pointer, or null when nothing
// is found. It must run once per slot: a second call would take the pointer for a hash. A slot of
// 0 stays null.
void QxResManagerResolve(CQxResource** slot, const char* typeName, uint32_t flags) {
  if (!slot) return;
  const uintptr_t hash = *reinterpret_cast<uintptr_t*>(slot);
  if (hash == 0) return;
  *slot = g.manager ? g.manager->GetResHashed(static_cast<uint32_t>(hash), typeName, flags) : nullptr;
}

// False both at the end marker and on a fault, so a caller that loops on it has to look at the
// failed flag afterwards.
bool QxResReadNextBlock() {
  if (!g.manager) return false;
  uint32_t hash = 0;
  if (!readU32(&hash)) {
    bad("file ends without an end marker");
    return false;
  }
  if (hash == 0) return false;
  return g.manager->SerialiseGroupBlock(hash);
}

// The array is made on the first registration. A second handler for the same hash does not replace
// the first, which findHandler meets earlier.
void QxResRegisterBlockHandler(uint32_t hash, QxResBlockHandler handler) {
  if (!g.handlers) {
    g.handlers = QxCrtNew<CQxArray<BlockHandlerEntry>>(kBlockHandlerReserve);
    if (!g.handlers) return;
  }
  g.handlers->Append(BlockHandlerEntry{hash, handler});
}

// Removes the first entry of that hash, so a later registration of the same hash then comes into
// effect. The array is freed with its last entry and made anew when needed.
void QxResUnregisterBlockHandler(uint32_t hash) {
  if (!g.handlers) return;
  for (int i = 0; i < g.handlers->Length(); ++i) {
    if ((*g.handlers)[i].hash == hash) {
      g.handlers->EraseRange(i, i + 1);
      break;
    }
  }
  if (g.handlers->Length() == 0) {
    QxCrtDelete(g.handlers);
    g.handlers = nullptr;
  }
}

void QxResManagerCloseGroupFile() { QxSerialClose(); }

// Opens a group for on-demand loading and reads it up to its directory. The caller must have set
// the manager's path and saved the outer read, as loadChild does. The group returned is not
// resolved, and it normally owns the open file until it is finished or destroyed.
CQxResGroup* QxResMountGroupFile(const char* path) {
  CQxResManager* m = g.manager;
  char file[QX_RES_PATH_SIZE];
  if (!m || !withBin(file, path)) return nullptr;
  QxSerialFileOpen(file, 1);
  if (!QxSerial.handle) return nullptr;
  return readGroupStream(true);
}
