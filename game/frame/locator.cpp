/*
 * Collects named points from a text resource and serves them by kind and id. While text is parsed,
 * each point goes into a growable list for its kind; the end of the parse joins those lists into
 * one block, with a start index per kind. Serialising writes that block or rebuilds it from a
 * stream, refusing inconsistent data. Lookups read only the joined block, so points still in the
 * lists are not found until the parse ends.
 */
#include "frame/locator.h"

#include <cstring>

#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "resources/resmanager.h"
#include "util/factory.h"
#include "util/hash.h"
#include "util/serial.h"
#include "util/textparser.h"

const char* const LocatorKindNames[LOCATOR_KINDS] = {
    "win",    "part",   "boundary", "gate",   "door",   "chimney", "flag",   "market",
    "foliage", "treetop", "fire00", "fire01", "fire02", "fire10", "fire11", "fire12",
    "fire20", "fire21", "fire22",  "statue", "treeBig", "treeSmall"};

namespace {

constexpr int32_t kHeaderWords = LOCATOR_KINDS + 1;
constexpr int32_t kPointBytes = 16;
// Ids are number x 2 (+1): numbers past this would overflow the id.
constexpr int64_t kNumberMax = INT32_MAX / 2 - 1;

// Grows the block to hold at least `wanted` points; false when memory runs out (the block stays).
bool grow(LocatorPoint** block, int32_t* capacity, int32_t wanted) {
  if (wanted <= *capacity) return true;
  // Capacity goes 4, 8, 16 and so on, unless more is wanted at once. The doubling is done in 64
  // bits so that it cannot overflow before the comparison.
  int64_t next = *capacity > 0 ? static_cast<int64_t>(*capacity) * 2 : 4;
  if (next < wanted) next = wanted;
  void* moved = qxcrt::realloc(*block, static_cast<size_t>(next) * sizeof(LocatorPoint));
  if (!moved) return false;
  *block = static_cast<LocatorPoint*>(moved);
  *capacity = static_cast<int32_t>(next);
  return true;
}

// Gives 0 when there is no handle or the position is unusable, so the reader then refuses any
// count above zero.
int64_t bytesLeft() {
  if (!QxSerial.handle) return 0;
  const int64_t size = zyrFileGetSize(QxSerial.handle);
  const int64_t here = zyrFileTell(QxSerial.handle);
  return size < 0 || here < 0 || here > size ? 0 : size - here;
}

// The kind whose word begins the name, tested in order; -1 when none does.
int kindOf(const char* name, size_t* wordLength) {
  for (int k = 0; k < LOCATOR_KINDS; ++k) {
    const size_t n = std::strlen(LocatorKindNames[k]);
    if (std::strncmp(name, LocatorKindNames[k], n) == 0) {
      *wordLength = n;
      return k;
    }
  }
  return -1;
}

CQxManaged* createLocator() { return new Locator(); }

}  // namespace

Locator::~Locator() { Clear(); }

void Locator::Clear() {
  for (List& list : lists) {
    qxcrt::free(list.points);
    list = List{};
  }
  qxcrt::free(points);
  points = nullptr;
  pointCapacity = 0;
  std::memset(starts, 0, sizeof starts);
  total = 0;
}

// The name is a kind word, an optional number and an optional underscore: "door12" gives id 24 and
// "door12_" gives 25. Names that begin with no kind word go to the base class.
bool Locator::ParseAttribute(CQxTextParser* parser, const char* name) {
  size_t wordLength = 0;
  const int kind = name ? kindOf(name, &wordLength) : -1;
  if (kind < 0) return CQxResource::ParseAttribute(parser, name);
  const char* at = name + wordLength;
  int64_t number = 0;
  // Digits past the limit are still stepped over, so the underscore test looks at the character
  // after the whole number.
  for (; *at >= '0' && *at <= '9'; ++at)
    if (number <= kNumberMax) number = number * 10 + (*at - '0');
  if (number > kNumberMax) number = kNumberMax;
  const int32_t id = static_cast<int32_t>(number * 2 + (*at == '_' ? 1 : 0));
  float a = 0, b = 0, c = 0;
  if (parser) {
    parser->ReadFloat(&a);
    parser->ReadFloat(&b);
    parser->ReadFloat(&c);
  }
  List& list = lists[kind];
  // Without memory the point is dropped, yet the attribute still counts as handled.
  if (!grow(&list.points, &list.capacity, list.count + 1)) return true;
  // Keeps the list sorted by id. A repeated id goes in before its equals, so FindPoint returns the
  // one parsed last.
  int32_t at_index = 0;
  while (at_index < list.count && list.points[at_index].id < id) ++at_index;
  std::memmove(&list.points[at_index + 1], &list.points[at_index],
               static_cast<size_t>(list.count - at_index) * sizeof(LocatorPoint));
  // The files are made with the vertical axis second; the world has it third.
  list.points[at_index] = LocatorPoint{id, a * 100.0f, c * 100.0f, b * 100.0f};
  ++list.count;
  return true;
}

void Locator::ParseEnd(CQxTextParser*) {
  int32_t sum = 0;
  for (const List& list : lists) sum += list.count;
  if (grow(&points, &pointCapacity, sum)) {
    int32_t next = 0;
    for (int k = 0; k < LOCATOR_KINDS; ++k) {
      // An empty kind gets the same start as the kind after it, which KindPoints reads as no
      // points.
      starts[k] = next;
      if (lists[k].count > 0)
        std::memcpy(&points[next], lists[k].points, static_cast<size_t>(lists[k].count) * sizeof(LocatorPoint));
      next += lists[k].count;
    }
    total = next;
  }
  for (List& list : lists) {
    qxcrt::free(list.points);
    list = List{};
  }
  if (CQxResManager* manager = QxResManager()) manager->AddRes("Locator", this);
}

void Locator::Serialise() { SerialiseLocator(); }

bool Locator::SerialiseLocator() {
  CQxResource::Serialise();
  if (!QxSerial.reading) {
    QxSerialS32(starts, LOCATOR_KINDS);
    QxSerialS32(&total, 1);
    for (int32_t i = 0; i < total; ++i) {
      QxSerialS32(&points[i].id, 1);
      QxSerialFloat(&points[i].x, 3);
    }
    return true;
  }
  int32_t header[kHeaderWords] = {};
  const char* fault = nullptr;
  if (QxSerialS32(header, kHeaderWords) != kHeaderWords * 4) {
    fault = "its header is cut short";
  } else {
    const int32_t count = header[LOCATOR_KINDS];
    // Checked before allocating, so a corrupt count cannot ask for a huge block: 160 bytes left
    // allow at most 10 points.
    if (count < 0 || count > bytesLeft() / kPointBytes) fault = "its point count exceeds its data";
    for (int k = 0; !fault && k < LOCATOR_KINDS; ++k) {
      // The last kind ends at the total. Starts that never decrease and stay within it keep every
      // kind's range inside the block.
      const int32_t end = k + 1 < LOCATOR_KINDS ? header[k + 1] : count;
      if (header[k] < 0 || header[k] > end) fault = "its kind starts are out of order";
    }
  }
  Clear();
  if (!fault && !grow(&points, &pointCapacity, header[LOCATOR_KINDS])) fault = "no memory is left for its points";
  for (int32_t i = 0; !fault && i < header[LOCATOR_KINDS]; ++i) {
    if (QxSerialS32(&points[i].id, 1) != 4 || QxSerialFloat(&points[i].x, 3) != 12) fault = "its points are cut short";
  }
  if (fault) {
    QxCrtErrorShow("Locator %08x refused: %s", m_nameHash, fault);
    Clear();
    return false;
  }
  // Starts and total are set only once every point has been read, so a refused stream leaves the
  // locator empty.
  std::memcpy(starts, header, sizeof starts);
  total = header[LOCATOR_KINDS];
  return true;
}

// The count is set to 0 first, so it is valid even when null is returned. The pointer leads into
// the locator's own block and dies with Clear or a new parse or read.
const LocatorPoint* Locator::KindPoints(int kind, int32_t* count) const {
  if (count) *count = 0;
  if (kind < 0 || kind >= LOCATOR_KINDS || !points) return nullptr;
  const int32_t end = kind + 1 < LOCATOR_KINDS ? starts[kind + 1] : total;
  if (end <= starts[kind]) return nullptr;
  if (count) *count = end - starts[kind];
  return &points[starts[kind]];
}

const LocatorPoint* Locator::FindPoint(int kind, int32_t id) const {
  int32_t count = 0;
  const LocatorPoint* first = KindPoints(kind, &count);
  for (int32_t i = 0; i < count; ++i)
    if (first[i].id == id) return &first[i];
  return nullptr;
}

void RegisterLocatorClass() {
  // A class already registered is left alone, so repeated calls do nothing.
  if (QxFactoryGetSize(QxStringHash("Locator")) != 0) return;
  QxFactoryRegister("Locator", createLocator, static_cast<uint32_t>(sizeof(Locator)));
}
