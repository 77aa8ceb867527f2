// The resource tables' tests run in the test world with the engine's real resource manager: group
// files are written through the engine's own serialiser into the world's data folder, and small
// classes stand in for models, techniques and animation resources, reached through a link record
// of their own.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "frame/locator.h"
#include "frame/resource_classes.h"
#include "frame/resource_tables.h"
#include "graphics/material.h"
#include "graphics/texture.h"
#include "resources/resmanager.h"
#include "support/test_world.h"
#include "util/factory.h"
#include "util/hash.h"
#include "util/serial.h"
#include "util/textparser.h"
#include "util/util.h"

namespace restables {

inline int g_modelsAlive = 0;

// A model: a list of materials it owns; a copy has materials of its own.
class TestModel : public CQxResource {
 public:
  std::vector<CQxMaterial*> materials;
  TestModel() { ++g_modelsAlive; }
  TestModel(const TestModel& other) : CQxResource(other) {
    ++g_modelsAlive;
    for (CQxMaterial* m : other.materials) materials.push_back(new CQxMaterial(*m));
  }
  ~TestModel() override {
    --g_modelsAlive;
    for (CQxMaterial* m : materials) delete m;
  }
  const char* GetClassName() const override { return "CQxModel"; }
  void Serialise() override {
    CQxResource::Serialise();
    uint32_t count = static_cast<uint32_t>(materials.size());
    QxSerialU32(&count, 1);
    if (QxSerial.reading)
      for (uint32_t i = 0; i < count && i < 16; ++i) materials.push_back(new CQxMaterial());
  }
};

// A technique that has the parameters "gTime" and "Alpha".
class TestTechnique : public CQxResource {
 public:
  uint8_t params[2] = {};
  const char* GetClassName() const override { return "CQxGxShaderTechnique"; }
};

// Skins, skeletons and animations: only their names matter here.
template <int Kind>
class Plain : public CQxResource {
 public:
  const char* GetClassName() const override {
    static constexpr const char* kNames[] = {"CQxAnimSkin", "CQxAnimSkel", "CQxAnim"};
    return kNames[Kind];
  }
};

inline int materialCount(CQxResource* model) {
  auto* m = dynamic_cast<TestModel*>(model);
  return m ? static_cast<int>(m->materials.size()) : 0;
}
inline CQxMaterial* materialAt(CQxResource* model, int index) {
  auto* m = dynamic_cast<TestModel*>(model);
  return m && index >= 0 && index < static_cast<int>(m->materials.size()) ? m->materials[index] : nullptr;
}
inline CQxResource* copyModel(CQxResource* model) {
  auto* m = dynamic_cast<TestModel*>(model);
  return m ? new TestModel(*m) : nullptr;
}
inline void deleteCopy(CQxResource* copy) { delete copy; }
inline CQxGxShaderTechnique* techniqueOf(CQxResource* technique) {
  return reinterpret_cast<CQxGxShaderTechnique*>(technique);
}
inline CQxGxShaderParam* paramOf(CQxResource* technique, const char* name) {
  auto* t = dynamic_cast<TestTechnique*>(technique);
  if (!t) return nullptr;
  if (std::string(name) == "gTime") return reinterpret_cast<CQxGxShaderParam*>(&t->params[0]);
  if (std::string(name) == "Alpha") return reinterpret_cast<CQxGxShaderParam*>(&t->params[1]);
  return nullptr;
}
inline constexpr ResourceClassLink kTestLink{materialCount, materialAt, copyModel, deleteCopy, techniqueOf, paramOf,
                                              nullptr};

inline CQxManaged* makeModel() { return new TestModel(); }
inline CQxManaged* makeTechnique() { return new TestTechnique(); }
template <int Kind>
CQxManaged* makePlain() {
  return new Plain<Kind>();
}

class ResourceTest : public testsupport::GameTest {
 protected:
  void SetUp() override {
    QxUtilInit();
    QxResManagerInit();
    ASSERT_NE(QxResManager(), nullptr);
    QxFactoryRegister("CQxModel", makeModel, sizeof(TestModel));
    QxFactoryRegister("CQxGxShaderTechnique", makeTechnique, sizeof(TestTechnique));
    QxFactoryRegister("CQxAnimSkin", makePlain<0>, sizeof(Plain<0>));
    QxFactoryRegister("CQxAnimSkel", makePlain<1>, sizeof(Plain<1>));
    QxFactoryRegister("CQxAnim", makePlain<2>, sizeof(Plain<2>));
    RegisterLocatorClass();
    RegisterShaderParamNames();
    gResourceClassLink = &kTestLink;
    g_modelsAlive = 0;
  }
  void TearDown() override {
    FreeResourceGroups();
    while (QxResManager()) QxResManagerTerminate();
    QxUtilStop();
    EXPECT_EQ(g_modelsAlive, 0) << "every model and copy is deleted";
  }

  CQxResManager& manager() { return *QxResManager(); }
  void write(const std::string& name, const std::string& text) { world().folder().write(name, text); }

  // The group table and the six kind tables; a kind left empty gets its header alone.
  struct Tables {
    std::string groups, models, skins, skels, anims, textures, shaders;
  };
  void writeTables(const Tables& t) {
    const std::string head = "FileName,EnumId,GroupId\n";
    write("GeneratedDataFiles/Groups.csv", "FileName,LoadType\n" + t.groups);
    write("GeneratedDataFiles/Models.csv", head + t.models);
    write("GeneratedDataFiles/Skins.csv", head + t.skins);
    write("GeneratedDataFiles/Skels.csv", head + t.skels);
    write("GeneratedDataFiles/Anims.csv", head + t.anims);
    write("GeneratedDataFiles/Textures.csv", head + t.textures);
    write("GeneratedDataFiles/Shaders.csv", head + t.shaders);
  }

  // A group being built in memory, written with the engine's writer and then dropped, so that
  // the tables load it from its file.
  CQxResGroup* newGroup(const char* name) {
    auto* group = new CQxResGroup();
    group->SetName(name);
    std::snprintf(group->m_path, sizeof group->m_path, "%s", name);
    group->m_debugName = static_cast<char*>(qxcrt::malloc(QX_RES_PATH_SIZE));
    std::snprintf(group->m_debugName, QX_RES_PATH_SIZE, "%s", name);
    manager().AddGroup(group);
    return group;
  }
  void writeGroup(CQxResGroup* group, const char* name) {
    const std::string path = std::string(name) + ".group";
    ASSERT_TRUE(manager().WriteGroup(group, path.c_str()));
    manager().DestroyGroup(group);
  }
  static TestModel* model(const char* name, int materials) {
    auto* m = new TestModel();
    m->SetName(name);
    for (int i = 0; i < materials; ++i) m->materials.push_back(new CQxMaterial());
    return m;
  }
  template <typename T>
  static T* named(const char* name) {
    T* r = new T();
    r->SetName(name);
    return r;
  }
  // An engine error report (QxCrtErrorShow) holding the text.
  static bool reported(const std::string& text) {
    for (const std::string& event : harness::g_events)
      if (event.find(text) != std::string::npos) return true;
    return false;
  }
  static uint32_t h(const char* s) { return QxStringHash(s); }
  static int32_t position(int kind, int enumId) { return static_cast<int32_t>(GetResourceSlot(kind, enumId) >> 16); }
};

}  // namespace restables
