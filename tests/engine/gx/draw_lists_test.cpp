// Filing draws into the draw lists, one table of cases, and the per-frame data cache: a frame of
// 200 draws that takes nothing from the heap, and an allocation that does not fit.
#include <functional>
#include <map>

#include "graphics/texture.h"
#include "gx_fixture.h"

namespace {

using gxtest::Gx;

// One draw to file. The depth becomes the batch's modelView.tz, and the name is what the expected
// orders are written in.
struct Draw {
  const char* name;
  char material;  // 'a', 'b' opaque; 'x' blended; 't' alpha-tested
  float depth;
  int32_t primKind;
  int32_t slot;
};

// A case changes the default sort state through setUp, which may be null, files its draws in turn
// and names the one list whose order is compared.
struct FilingCase {
  const char* what;
  std::function<void(QxGxState&)> setUp;
  std::vector<Draw> draws;
  const char* list;  // "opaque", "blended", "alpha", "front0", "back3"
  std::vector<std::string> order;
};

class DrawLists : public Gx {
 protected:
  void SetUp() override {
    Gx::SetUp();
    start();
    // The alpha flag on its texture is what makes material 't' alpha-tested; the material itself
    // gets no special flag.
    texture_.texFlags |= QX_TEXTURE_HAS_ALPHA;
    for (char name : {'a', 'b', 'x', 't'}) {
      CQxMaterial* m = new CQxMaterial();
      if (name == 'a' || name == 'b') m->flags &= ~QX_MATERIAL_BLEND_MASK;  // blend mode 0
      if (name == 'x') m->flags = (m->flags & ~QX_MATERIAL_BLEND_MASK) | 0x10000;
      if (name == 't') m->textures[0] = &texture_;
      materials_[name] = m;
    }
  }
  void TearDown() override {
    // The batch is ended while the materials still exist, because listed materials are linked into
    // the module's state. Then 't' drops its texture, which belongs to the fixture and not to the
    // material.
    QxGxEndBatch();
    materials_['t']->textures[0] = nullptr;
    for (auto& m : materials_) delete m.second;
    Gx::TearDown();
  }

  QxGxPrimBatch* batch(const Draw& d) {
    // Batches live in the per-frame data cache and are not freed one by one. The cache hands out
    // the same addresses again in a later frame, and names_ then simply takes the new name.
    auto* b = static_cast<QxGxPrimBatch*>(QxGxDataCacheAlloc(sizeof(QxGxPrimBatch)));
    if (!b) return nullptr;
    *b = QxGxPrimBatch{};
    b->material = materials_[d.material];
    b->primKind = d.primKind;
    b->slot = d.slot;
    b->modelView.tz = d.depth;
    names_[b] = d.name;
    return b;
  }

  std::vector<std::string> order(const QxListNode* list) {
    std::vector<std::string> out;
    // The list is circular with the list itself as its head, so the walk ends on returning to it,
    // and an empty list gives no names.
    for (const QxListNode* n = list->next; n != list; n = n->next) out.push_back(names_[n->owner]);
    return out;
  }

  const QxListNode* list(const std::string& name) {
    QxGxState& s = QxGx();
    if (name == "opaque") return &s.opaqueList;
    if (name == "blended") return &s.blendedList;
    if (name == "alpha") return &s.alphaTestedList;
    // The digit after the prefix is the slot's index: "front0" is front slot 0 and "back3" is back
    // slot 3.
    if (name.rfind("front", 0) == 0) return &s.frontSlots[std::stoi(name.substr(5))];
    return &s.backSlots[std::stoi(name.substr(4))];
  }

  CQxTexture texture_;
  std::map<char, CQxMaterial*> materials_;
  std::map<const void*, std::string> names_;
};

TEST_F(DrawLists, EachDrawGoesToItsListInItsModesOrder) {
  // Adding 0x80 turns a mode's order round. In 0x81 a new material's group goes to the front, but
  // a group's first draw keeps its lead and later ones go straight behind it: a1, then b1 a1, then
  // b1 a1 a2, then b1 b2 a1 a2, and at last b1 b2 a1 a3 a2.
  auto opaqueMode = [](int32_t mode) { return [mode](QxGxState& s) { s.sortModeOpaque = mode; }; };
  const FilingCase cases[] = {
      {"append", opaqueMode(0), {{"1", 'a', 0, 0, 0}, {"2", 'b', 0, 0, 0}, {"3", 'a', 0, 0, 0}}, "opaque", {"1", "2", "3"}},
      {"insert at the front", opaqueMode(0x80), {{"1", 'a', 0, 0, 0}, {"2", 'b', 0, 0, 0}, {"3", 'a', 0, 0, 0}}, "opaque",
       {"3", "2", "1"}},
      {"grouped per material", opaqueMode(1),
       {{"a1", 'a', 0, 0, 0}, {"b1", 'b', 0, 0, 0}, {"a2", 'a', 0, 0, 0}, {"b2", 'b', 0, 0, 0}, {"a3", 'a', 0, 0, 0}},
       "opaque", {"a1", "a2", "a3", "b1", "b2"}},
      {"grouped, reversed", opaqueMode(0x81),
       {{"a1", 'a', 0, 0, 0}, {"b1", 'b', 0, 0, 0}, {"a2", 'a', 0, 0, 0}, {"b2", 'b', 0, 0, 0}, {"a3", 'a', 0, 0, 0}},
       "opaque", {"b1", "b2", "a1", "a3", "a2"}},
      {"by depth, equal depths newest first", opaqueMode(2),
       {{"near", 'a', 10, 0, 0}, {"far1", 'a', 50, 0, 0}, {"far2", 'b', 50, 0, 0}, {"mid", 'a', 30, 0, 0}}, "opaque",
       {"far2", "far1", "mid", "near"}},
      {"by depth with FIFO, equal depths in arrival order",
       [](QxGxState& s) {
         s.sortModeOpaque = 2;
         s.flags |= QX_GX_DRAW_PRIORITY_FIFO;
       },
       {{"near", 'a', 10, 0, 0}, {"far1", 'a', 50, 0, 0}, {"far2", 'b', 50, 0, 0}, {"mid", 'a', 30, 0, 0}}, "opaque",
       {"far1", "far2", "mid", "near"}},
      {"by depth ascending", opaqueMode(0x82),
       {{"near", 'a', 10, 0, 0}, {"far1", 'a', 50, 0, 0}, {"far2", 'b', 50, 0, 0}, {"mid", 'a', 30, 0, 0}}, "opaque",
       {"near", "mid", "far1", "far2"}},
      {"blended", nullptr, {{"1", 'x', 0, 0, 0}, {"2", 'a', 0, 0, 0}}, "blended", {"1"}},
      {"alpha-tested without TBDR stays opaque", nullptr, {{"1", 't', 0, 0, 0}}, "opaque", {"1"}},
      {"alpha-tested with TBDR", [](QxGxState& s) { s.caps |= QX_GX_CAP_TBDR; }, {{"1", 't', 0, 0, 0}}, "alpha", {"1"}},
      {"front slot", nullptr, {{"1", 'a', 0, 3, 0}, {"2", 'x', 0, 5, 0}}, "front0", {"1", "2"}},
      {"back slot -1 is the last", nullptr, {{"1", 'a', 0, 3, -1}}, "back3", {"1"}},
      {"one list for all without per-material sorting", [](QxGxState& s) { s.sortMode = 0; },
       {{"1", 'x', 0, 0, 0}, {"2", 't', 0, 3, 0}, {"3", 'a', 0, 0, 0}}, "opaque", {"1", "2", "3"}},
  };
  for (const FilingCase& c : cases) {
    SCOPED_TRACE(c.what);
    QxGxState& s = QxGx();
    // All the state a case may change is set back first, so that one case's modes, FIFO flag or
    // capability do not reach the next.
    s.sortMode = QX_GX_SORT_PER_MATERIAL;
    s.sortModeOpaque = s.sortModeBlended = 1;
    s.sortModeSlots = 0;
    s.flags &= ~QX_GX_DRAW_PRIORITY_FIFO;
    s.caps &= ~QX_GX_CAP_TBDR;
    if (c.setUp) c.setUp(s);
    for (const Draw& d : c.draws) ASSERT_TRUE(QxGxFileBatch(batch(d)));
    EXPECT_EQ(order(list(c.list)), c.order);
    // Ending the batch empties the lists, so the order has to be read before it. It must also
    // clear each material's listed flag and links, or the next case would treat the material as
    // still filed.
    QxGxEndBatch();
    for (auto& m : materials_) {
      EXPECT_FALSE(m.second->flags & QX_MATERIAL_LISTED);
      EXPECT_EQ(m.second->listLinks[0], nullptr);
    }
    EXPECT_EQ(s.opaqueList.next, &s.opaqueList);
  }
}

TEST_F(DrawLists, AnAnimatedMaterialsDrawUsesItsFirstUvStreamTwice) {
  materials_['a']->anim = new QxGxMaterialAnim();
  QxGxPrimBatch* b = batch({"1", 'a', 0, 0, 0});
  static const float uvs[4] = {};
  b->uvStreams[0] = uvs;
  b->streamBits = QX_GX_BATCH_UV0_OBJECT;
  ASSERT_TRUE(QxGxFileBatch(b));
  EXPECT_EQ(b->uvStreams[1], uvs);
  // The bit that marks the first UV stream as an object is copied along with its pointer, so both
  // streams are read in the same way.
  EXPECT_EQ(b->streamBits, QX_GX_BATCH_UV0_OBJECT | QX_GX_BATCH_UV1_OBJECT);
}

TEST_F(DrawLists, AFrameOfTwoHundredDrawsTakesNothingFromTheHeap) {
  // Room for exactly 200 batches and one entry for each of the four materials. Each size is
  // rounded up to a multiple of 16, as the cache does it: 200 bytes, for example, take 208.
  const int32_t size = static_cast<int32_t>(200 * ((sizeof(QxGxPrimBatch) + 15) & ~size_t{15}) +
                                            4 * ((sizeof(QxGxMaterialEntry) + 15) & ~size_t{15}));
  QxGxSetDataCacheSize(size);
  for (int frame = 0; frame < 3; ++frame) {
    const int allocations = harness::g_allocations;
    for (int i = 0; i < 200; ++i) {
      const char material = "abxt"[i % 4];
      QxGxPrimBatch* b = batch({"d", material, static_cast<float>(i), 0, 0});
      ASSERT_NE(b, nullptr) << i;
      ASSERT_TRUE(QxGxFileBatch(b)) << i;
    }
    // Presenting empties the cache. Without it the second frame would not fit, since one frame
    // fills the cache completely.
    QxGxPresent();
    EXPECT_EQ(harness::g_allocations, allocations) << frame;
  }
  // A refused allocation is logged, so no output means that the cache was never short.
  EXPECT_TRUE(harness::g_output.empty());
}

TEST_F(DrawLists, AnAllocationThatDoesNotFitIsRefusedAndLoggedOnceAFrame) {
  QxGxSetDataCacheSize(256);
  harness::g_output.clear();
  EXPECT_NE(QxGxDataCacheAlloc(200), nullptr);
  // The 200 bytes before took 208 after rounding, and 208 + 48 = 256 fills the cache to its last
  // byte.
  EXPECT_NE(QxGxDataCacheAlloc(48), nullptr) << "exactly to the end";
  const uint8_t* cursor = QxGx().dataCacheCursor;
  EXPECT_EQ(QxGxDataCacheAlloc(100), nullptr);
  // Adding 15 to round this size up would overflow to 10 and then round down to 0, which would
  // seem to fit.
  EXPECT_EQ(QxGxDataCacheAlloc(SIZE_MAX - 4), nullptr) << "no wrap-around";
  EXPECT_EQ(QxGx().dataCacheCursor, cursor) << "nothing was handed out past the end";
  // A draw whose material entry cannot be taken is dropped.
  QxGxPrimBatch stack{};
  // This batch is on the stack, so the only thing filing needs from the full cache is the
  // material's entry.
  stack.material = materials_['a'];
  EXPECT_FALSE(QxGxFileBatch(&stack));
  // The flag must stay clear after the failure, as a listed material without an entry would
  // mislead later draws.
  EXPECT_FALSE(materials_['a']->flags & QX_MATERIAL_LISTED);
  // Three requests were refused by now, two direct ones and the material entry, but the frame has
  // a single line of output.
  ASSERT_EQ(harness::g_output.size(), 1u);
  EXPECT_NE(harness::g_output[0].find("data cache"), std::string::npos);

  QxGxPresent();  // a new frame: the cache is empty again and may be reported again
  EXPECT_NE(QxGxDataCacheAlloc(256), nullptr);
  EXPECT_EQ(QxGxDataCacheAlloc(1), nullptr);
  // The refusal in the new frame adds the second line.
  EXPECT_EQ(harness::g_output.size(), 2u);
}

}  // namespace
