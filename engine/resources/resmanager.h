// The resource manager: resource groups read from group files (the group's path with ".bin"
// appended), each a set of typed resource lists and child groups; look-ups by name hash and type
// across the loaded groups; resources shared between groups through reference counts; groups
// mounted instead of loaded, whose resources are read from the open file on first request.
//
// Group file: a header {0x3D, major, minor, revision, and from 3.1.2 a 16-bit header word}, then
// blocks {u32 name hash, u32 length counted from the length field, body}, ended by a name hash 0.
// Every block length is checked to lie inside the file and reading continues at the block's end,
// so an unknown block is skipped and a known one cannot run into the next. A file that breaks
// the format is refused whole: the groups it created are destroyed and nothing else changes.
// Children are refused when they would make the group its own descendant. A resource of a class
// the factory does not know is skipped when its list stores entry lengths; in a list without them
// (QX_GROUP_BARE_LISTS) the file is refused.
//
// Settings: "ResBuildStyle" of group "RESMANAGER", else of group "GX".
// Application thread only.
#pragma once
#include <cstdint>

#include "qxcrt/qxcrt.h"
#include "util/array.h"
#include "util/managed.h"
#include "util/serial.h"
#include "zyr/zyr_types.h"

class CQxResGroup;

// Look-up flags.
constexpr uint32_t QX_RES_RECURSIVE = 0x1;       // set on recursive calls; no other effect
constexpr uint32_t QX_RES_ALL_GROUPS = 0x2;      // search every loaded group
constexpr uint32_t QX_RES_NO_SHARED = 0x4;       // do not search shared groups
constexpr uint32_t QX_RES_NO_CHILDREN = 0x8;     // do not search children
constexpr uint32_t QX_RES_EXCLUDE_CURRENT = 0x20;

// Group flags.
constexpr uint32_t QX_GROUP_SHARED = 0x1;
constexpr uint32_t QX_GROUP_FINISHED = 0x2;
constexpr uint32_t QX_GROUP_TEXTURE_PAGES = 0x4;
constexpr uint32_t QX_GROUP_PAGES_UNLISTED = 0x8;
constexpr uint32_t QX_GROUP_BARE_LISTS = 0x10;  // lists carry neither lengths nor flag bytes
constexpr uint32_t QX_GROUP_DIRECTORY = 0x20;
constexpr uint32_t QX_GROUP_RESOLVED = 0x40;

// The version writers use, and the versions at which the format changed.
constexpr uint32_t QX_GROUP_VERSION = 0x030606;
constexpr uint32_t QX_GROUP_VERSION_HEADER_WORD = 0x030102;
constexpr uint32_t QX_GROUP_VERSION_CHILD_HASH = 0x030402;
constexpr uint32_t QX_GROUP_VERSION_LIST_FLAGS = 0x030408;
constexpr uint32_t QX_GROUP_VERSION_CHILD_FLAGS = 0x030504;

constexpr int QX_RES_PATH_SIZE = 160;   // paths up to 159 characters
constexpr int QX_RES_NAME_SIZE = 64;    // group names up to 63 characters
constexpr int QX_RES_STYLE_SIZE = 64;   // "data-" and the build style
constexpr int32_t QX_RES_SCALE_ONE = 4096;  // build scales are 12-bit fixed point

struct QxResDirEntry {
  uint32_t hash;
  uint32_t offset;  // 0: the resource was left out of the file
};

class CQxResList : public CQxManaged {
 public:
  CQxArray<CQxResource*> m_resources;  // each holds one reference
  CQxArray<QxResDirEntry> m_directory;  // mounted groups only
  CQxResGroup* m_group = nullptr;       // the owning group

  ~CQxResList() override;
  const char* GetClassName() const override { return "CQxResList"; }
  // The record of the group file format; false when the data breaks it (reading stops with the
  // resources read so far, each holding its reference).
  bool SerialiseList();
  void Serialise() override { SerialiseList(); }
  CQxResource* Find(uint32_t hash) const;
  int FindInDirectory(uint32_t hash) const;
  // Reads a resource of a mounted group from its recorded position; null when it cannot.
  CQxResource* LoadOnDemand(int index);
  // Drops the list's references, deleting resources nobody holds any more.
  void ReleaseAll();
};

class CQxResGroup : public CQxManaged {
 public:
  uint32_t m_flags = 0;
  CQxArray<CQxResList*> m_lists;
  CQxArray<CQxResGroup*> m_children;
  CQxResGroup* m_parent = nullptr;
  char m_path[QX_RES_PATH_SIZE] = {};
  void* m_texturePages = nullptr;  // the graphics module's record (flags bit 2)
  zyrFile m_file = 0;              // open while mounted
  // Kept with a mounted group so that resources read later see the version of their own file.
  uint32_t m_fileVersion = 0;
  uint16_t m_headerWord = 0;
  uint32_t m_childFlags = 0;  // the flags its parent loaded it with (bit 0: mounted)
  int32_t m_childScale = QX_RES_SCALE_ONE;
  CQxArray<CQxResource*>* m_pageMaterials = nullptr;  // built and not yet listed

  CQxResGroup() = default;
  ~CQxResGroup() override;
  bool ParseAttribute(CQxTextParser*, const char*) override { return true; }
  void Resolve() override;
  const char* GetClassName() const override { return "CQxResGroup"; }
  void AddDebugMenuItems(CQxDebugMenu*) override {}
  void ReplaceWith(CQxManaged* other) override;

  CQxResource* FindRes(uint32_t hash, uint32_t typeHash, uint32_t flags, bool searchOthers);
  CQxResource* GetResNamed(uint32_t hash, const char* typeName, uint32_t flags, bool searchOthers);
  CQxResList* GetList(const char* typeName) const;
  CQxResList* FindList(uint32_t typeHash) const;
  // The list of that type, made when missing; null when it cannot be made.
  CQxResList* MakeList(uint32_t typeHash);
  bool AddRes(const char* typeName, CQxResource* resource);
  bool AddResHashed(uint32_t typeHash, CQxResource* resource);
  bool AddChild(CQxResGroup* child, bool setParent);
  void FinishLoading();
  // Lists the materials and textures built from the texture pages.
  void AddTexturePages();
  bool HoldsChild(const CQxResGroup* child) const;
};

// Written by CQxResManager::WriteGroup into the build-data block: type 0 to 3 stand for
// "CQxModel", "CQxAnim", "CQxAnimSkel" and "CQxAnimSkin".
struct QxResBuildScale {
  int type;
  uint32_t hash;
  int32_t scale;
};

class CQxResGroupBuildData {
 public:
  class ResScale : public CQxManaged {
   public:
    int32_t m_scale = QX_RES_SCALE_ONE;
    const char* GetClassName() const override { return "CQxResGroupBuildData::ResScale"; }
    void Serialise() override;
  };
};

using QxResBlockHandler = bool (*)();

class CQxResManager : public QxCrtAllocated {
 public:
  CQxArray<CQxResGroup*> m_groups;  // load order
  CQxResGroup* m_current = nullptr;
  char m_path[QX_RES_PATH_SIZE] = "?";

  CQxResManager();
  ~CQxResManager();
  CQxResManager(const CQxResManager&) = delete;
  CQxResManager& operator=(const CQxResManager&) = delete;

  CQxResGroup* LoadGroup(const char* path, bool optional);
  CQxResGroup* LoadGroupFromMemory(void* block, uint32_t size);
  void DestroyGroup(CQxResGroup* group);
  void AddGroup(CQxResGroup* group);
  CQxResGroup* FindGroupHashed(uint32_t hash) const;
  CQxResource* GetResHashed(uint32_t hash, const char* typeName, uint32_t flags);
  bool AddRes(const char* typeName, CQxResource* resource);
  void SerialiseResource(CQxResource** slot, const char* typeName, bool resolveNow);
  // False when the style is too long; the search paths then stay as they were.
  bool SetBuildStyle(const char* style);
  const char* BuildStyleDirectory() const;
  bool SerialiseGroupHeader();
  bool SerialiseGroupBlock(uint32_t hash);
  // Writes the group to path + ".bin" through the write prefix: its members, its children's
  // paths, its resources (optimised: {class hash, object} pairs) and the build data given.
  bool WriteGroup(CQxResGroup* group, const char* path, bool optimised = false,
                  const QxResBuildScale* scales = nullptr, int scaleCount = 0);
  bool WriteGroupToMemory(CQxResGroup* group, void* block, uint32_t size, uint32_t* written,
                          bool optimised = false);
};

// Reference-counted start and stop: the first start makes the manager, the last stop deletes it.
void QxResManagerInit();
void QxResManagerTerminate();
CQxResManager* QxResManager();
// Replaces a stored non-zero hash by the resource it names (null when none); 0 stays null.
void QxResManagerResolve(CQxResource** slot, const char* typeName, uint32_t flags);
// Reads the next block name; false at the end marker or when the file breaks the format.
bool QxResReadNextBlock();
void QxResRegisterBlockHandler(uint32_t hash, QxResBlockHandler handler);
void QxResUnregisterBlockHandler(uint32_t hash);
void QxResManagerCloseGroupFile();
// Mounts path + ".bin" as a child of the current group; the group it made, or null.
CQxResGroup* QxResMountGroupFile(const char* path);
// The group whose texture pages are being built or whose resources are being resolved.
CQxResGroup* QxResGroupInProgress();
// The group in which the last look-up found its resource.
CQxResGroup* QxResFoundGroup();
