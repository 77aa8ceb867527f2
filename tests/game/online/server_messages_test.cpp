// The game-server message catalogue: exact bytes where the wire format is fixed, every class read
// back as written (empty lists too), and malformed bodies refused rather than read past their end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "online/server_messages.h"
#include "support/test_world.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes a message and checks that the counting pass agrees with the writer to the bit, so each
// test that encodes also tests CountServerMessageBits.
template <typename M>
Bytes encode(M& m) {
  // The size is fixed and not taken from the count, so a wrong count shows up as a mismatch below
  // and not as a failed write.
  std::vector<uint8_t> buffer(1 << 16, 0);
  BitStream w(buffer.data(), static_cast<uint32_t>(buffer.size()));
  EXPECT_TRUE(WriteServerMessage(w, m));
  EXPECT_EQ(CountServerMessageBits(m), w.GetPosition());
  buffer.resize(w.GetByteCount());
  return buffer;
}

void text(char* out, const char* value) { std::strcpy(out, value); }

// Both fields start zeroed. Key and value must fit them with their terminating zeros, as text()
// checks no length.
ServerKeyValue kv(const char* k, const char* v) {
  ServerKeyValue out{};
  text(out.key, k);
  text(out.value, v);
  return out;
}

// An empty list gives a block of length 0, for which v.data() may be null.
ByteBuffer block(std::initializer_list<uint8_t> bytes) {
  ByteBuffer b;
  const std::vector<uint8_t> v(bytes);
  b.Set(v.data(), static_cast<uint32_t>(v.size()), true);
  return b;
}

// A message of each class with every optional part present.
template <typename M>
M sample();
template <> MsgUserState sample() {
  MsgUserState m;
  m.first = 0x0102030405060708ull;
  m.second = 9;
  text(m.textA, "alpha");
  text(m.textB, "beta");
  return m;
}
template <> MsgRejoinShard sample() {
  MsgRejoinShard m;
  text(m.shardHost, "shard2.example");
  m.onRightShard = true;
  return m;
}
template <> MsgAssetHashRequest sample() {
  MsgAssetHashRequest m;
  text(m.assetName, "Balance/populationLevels.csv");
  return m;
}
template <> MsgAssetHashAnswer sample() {
  MsgAssetHashAnswer m;
  text(m.assetName, "a.csv");
  // The top bit is set, so the hash needs all 64 of its bits to survive the round trip.
  m.hash = 0xFEDCBA9876543210ull;
  return m;
}
template <> MsgAssetGet sample() {
  MsgAssetGet m;
  text(m.assetName, "iapstore.json");
  return m;
}
template <> MsgAssetData sample() {
  MsgAssetData m;
  text(m.assetName, "iapstore.json");
  m.found = true;
  m.hash = 77;
  // The zero and the 255 show that the contents are carried by length and not as text that ends at
  // a zero.
  m.contents = block({'{', '}', 0, 255});
  return m;
}
// A kick has nothing to fill in, so its full and empty round trips are the same.
template <> MsgKick sample() { return {}; }
template <> MsgIapRequest sample() {
  MsgIapRequest m;
  m.storeUserId = 76561197960287930ull;
  m.basket.push_back({3, 1});
  m.basket.push_back({12, 2});
  return m;
}
template <> MsgIapResponse sample() {
  MsgIapResponse m;
  m.orderId = 0xABCDEF;
  m.state = 1;
  m.success = true;
  // The item's hash has its top bit set, so reading it back takes all 32 bits.
  m.items.push_back({0x9E3779B9u, 5});
  return m;
}
template <> MsgTransactionAuthRequest sample() {
  MsgTransactionAuthRequest m;
  // The count is a field of its own, set by hand to match the two records pushed below; the second
  // of them is empty, to cover a record of length 0.
  m.recordCount = 2;
  m.chainStartHash = 1;
  m.chainEndHash = 2;
  m.records.push_back(block({1, 2, 3}));
  m.records.push_back(block({}));
  return m;
}
template <> MsgTransactionAuthResponse sample() {
  MsgTransactionAuthResponse m;
  m.recordsAuthorised = 2;
  m.unused = 5;
  m.hash = 6;
  return m;
}
template <> MsgSteamTicket sample() {
  MsgSteamTicket m;
  m.storeUserId = 42;
  m.ticket = block({0x14, 0, 0, 0, 0xAA});
  return m;
}
template <> MsgSteamInfoRequest sample() {
  MsgSteamInfoRequest m;
  m.storeUserId = 42;
  return m;
}
template <> MsgSteamInfoAnswer sample() {
  MsgSteamInfoAnswer m;
  m.storeUserId = 42;
  m.known = true;
  text(m.country, "GB");
  text(m.currency, "GBP");
  return m;
}
template <> MsgLoginResponse sample() {
  MsgLoginResponse m;
  m.pairs.push_back(kv("off", "false"));
  m.pairs.push_back(kv("motd", "welcome"));
  return m;
}
template <> MsgGoodbye sample() {
  MsgGoodbye m;
  text(m.reason, "Game shutdown!");
  return m;
}
template <> MsgLoginV2 sample() {
  MsgLoginV2 m;
  m.playerId = 0x1122334455667788ull;
  text(m.persona, "Ada");
  return m;
}
template <> MsgAssetHashList sample() {
  // Names and hashes are separate lists, each with its own count on the wire, so the sample puts
  // one entry in each.
  MsgAssetHashList m;
  ServerName a{};
  text(a.text, "a.csv");
  m.names.push_back(a);
  m.hashes.push_back(123);
  return m;
}
template <> MsgCoreSettings sample() {
  MsgCoreSettings m;
  m.pairs.push_back(kv("sta", "true"));
  return m;
}

// Each TYPED_TEST below runs once for each class in AllMessages. A new message class needs a place
// in that list and its own sample(), because the general template is declared without a body.
template <typename M>
class EveryMessage : public testsupport::GameTest {};
using AllMessages =
    ::testing::Types<MsgUserState, MsgRejoinShard, MsgAssetHashRequest, MsgAssetHashAnswer, MsgAssetGet, MsgAssetData,
                     MsgKick, MsgIapRequest, MsgIapResponse, MsgTransactionAuthRequest, MsgTransactionAuthResponse,
                     MsgSteamTicket, MsgSteamInfoRequest, MsgSteamInfoAnswer, MsgLoginResponse, MsgGoodbye,
                     MsgLoginV2, MsgAssetHashList, MsgCoreSettings>;
TYPED_TEST_SUITE(EveryMessage, AllMessages);

// Read back and written again, a message gives the same bytes.
template <typename M>
void expectRoundTrip(M& m) {
  // Comparing bytes needs no equality operator on the message classes, but a field that the writer
  // leaves out goes unnoticed here.
  const Bytes first = encode(m);
  BitStream r(first.data(), static_cast<uint32_t>(first.size()));
  M back;
  // A failed ASSERT leaves only this helper, so the calling test still goes on to its next
  // message.
  ASSERT_TRUE(ReadServerMessage(r, back));
  EXPECT_EQ(encode(back), first);
}

TYPED_TEST(EveryMessage, ReadsBackAsWrittenWithAndWithoutItsOptionalParts) {
  TypeParam full = sample<TypeParam>();
  expectRoundTrip(full);
  // A default-made message covers empty lists and texts and optional parts that are absent.
  TypeParam empty;
  expectRoundTrip(empty);
  // The reader prints this when the class name in the body is not the one it expects, so its
  // absence shows that writer and reader agree on the name.
  EXPECT_FALSE(this->world().saw("Bad Class Serialisation"));
}

// Each length from 0 to one byte short of the whole must be refused. Even the last byte counts: a
// goodbye of 131 bits takes 17 bytes, and 16 hold only 128 bits.
TYPED_TEST(EveryMessage, IsRefusedWhenCutShortAnywhere) {
  TypeParam m = sample<TypeParam>();
  const Bytes whole = encode(m);
  for (size_t length = 0; length < whole.size(); ++length) {
    // The bytes past the length are still there in the vector, so only the reader's respect for
    // its length can make the read fail.
    BitStream r(whole.data(), static_cast<uint32_t>(length));
    TypeParam back;
    EXPECT_FALSE(ReadServerMessage(r, back)) << length << " of " << whole.size() << " bytes";
  }
}

TYPED_TEST(EveryMessage, IsRefusedUnderAnotherId) {
  MsgGoodbye other = sample<MsgGoodbye>();
  // For the goodbye itself the id would match and the read would succeed, so that one case ends
  // here.
  if (TypeParam::kId == MsgGoodbye::kId) return;
  const Bytes bytes = encode(other);
  BitStream r(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TypeParam back;
  EXPECT_FALSE(ReadServerMessage(r, back));
  EXPECT_TRUE(this->world().saw("Got a message, but not the right type"));
}

class Catalogue : public testsupport::GameTest {};

TEST_F(Catalogue, TheShutdownGoodbyeIsExactlyItsBytes) {
  MsgGoodbye m;
  text(m.reason, "Game shutdown!");
  // The 131 bits are 10 for the id, 9 for the length of the text and 8 for each of its 14
  // characters. That leaves no room for a class name, which this message goes without.
  EXPECT_EQ(CountServerMessageBits(m), 131u);
  // 131 bits round up to 17 bytes. The link's shutdown test expects the same bytes after the
  // length prefix, so a change of format must change both.
  EXPECT_EQ(encode(m), (Bytes{0x21, 0x38, 0x38, 0x0a, 0x6b, 0x2b, 0x03, 0x99, 0x43, 0xab, 0xa3, 0x23, 0x7b, 0xbb,
                              0x73, 0x0b, 0x01}));
}

// The bits of a message after its id and class name.
template <typename M>
BitStream fieldsOf(const Bytes& bytes) {
  // The reader is built over the caller's bytes, which must stay alive and unchanged while it is
  // used. This suits only messages that carry a class name, so not the goodbye.
  BitStream r(bytes.data(), static_cast<uint32_t>(bytes.size()));
  r.ReadBits(10);
  char name[SERVER_CLASS_NAME_MAX];
  r.ReadString(name, SERVER_CLASS_NAME_MAX);
  EXPECT_STREQ(name, M::kClassName);
  return r;
}

TEST_F(Catalogue, FixedFormsHoldExactlyTheirFields) {
  MsgIapRequest kind3;
  kind3.kind = IAP_KIND_OTHER;
  kind3.storeUserId = 99;  // not part of kind 3
  // The sum is the id, the length of the class name, its 16 characters and the 2 bits of the kind:
  // 148 bits, with nothing for the store user id.
  EXPECT_EQ(CountServerMessageBits(kind3), 10u + 8u + 8u * 16u + 2u);
  Bytes bytes = encode(kind3);
  BitStream r = fieldsOf<MsgIapRequest>(bytes);
  EXPECT_EQ(r.ReadBits(2), 3u);

  MsgCoreSettings none;
  none.noSettings = true;
  none.pairs.push_back(kv("off", "false"));  // not written: the first bit says there is no list
  // 163 bits: the id, the class name of 18 characters with its length, and the one bit that says
  // there is no list.
  EXPECT_EQ(CountServerMessageBits(none), 10u + 8u + 8u * 18u + 1u);
  bytes = encode(none);
  BitStream back(bytes.data(), static_cast<uint32_t>(bytes.size()));
  MsgCoreSettings read;
  ASSERT_TRUE(ReadServerMessage(back, read));
  EXPECT_TRUE(read.noSettings);
  EXPECT_TRUE(read.pairs.empty());

  MsgAssetHashAnswer error;
  text(error.assetName, "a.csv");
  error.error = true;
  error.errorCode = 404;
  error.hash = 1;  // not part of the error form
  // 220 bits: the id, the class name of 15 characters, the asset name of 5 with its 9-bit length,
  // the error bit and the 32-bit code. The hash would have added 64.
  EXPECT_EQ(CountServerMessageBits(error), 10u + 8u + 8u * 15u + 9u + 8u * 5u + 1u + 32u);
  bytes = encode(error);
  // The vector was given new contents, so the reader must be made again before the fields are
  // read.
  r = fieldsOf<MsgAssetHashAnswer>(bytes);
  char name[SERVER_NAME_MAX];
  r.ReadString(name, SERVER_NAME_MAX);
  EXPECT_EQ(r.ReadBits(1), 1u);
  EXPECT_EQ(r.ReadBits(32), 404u);
}

TEST_F(Catalogue, AnswersCarryTheirRequestsClassNames) {
  // These names are part of the bytes on the wire. Changing one to match its C++ class would
  // change the format and make the reader report a wrong class name.
  EXPECT_STREQ(MsgSteamInfoAnswer::kClassName, "MESG_STEAM_INFO_REQUEST");
  EXPECT_STREQ(MsgAssetData::kClassName, "MESG_ASSET_HASH");
  MsgSteamInfoAnswer answer = sample<MsgSteamInfoAnswer>();
  const Bytes bytes = encode(answer);
  BitStream r(bytes.data(), static_cast<uint32_t>(bytes.size()));
  MsgSteamInfoAnswer back;
  EXPECT_TRUE(ReadServerMessage(r, back));
  EXPECT_FALSE(world().saw("Bad Class Serialisation"));
}

// A body written by hand: id, class name, then whatever the test adds.
struct Forged {
  uint8_t buffer[4096] = {};
  // The stream writes into the buffer of this same object, so the buffer is declared first and a
  // Forged should not be copied.
  BitStream w{buffer, sizeof buffer};
  // A null class name leaves it out, which is the form a goodbye has.
  Forged(int32_t id, const char* className) {
    w.WriteRanged(id, 0, SERVER_MESSAGE_ID_MAX);
    if (className) w.WriteString(className, SERVER_CLASS_NAME_MAX);
  }
  // Covers the bytes written so far, so it is to be called after the last write. The final byte
  // may hold a few unused bits.
  BitStream reader() const { return BitStream(static_cast<const uint8_t*>(buffer), w.GetByteCount()); }
};

TEST_F(Catalogue, AnotherClassNameIsReportedAndTheFieldsAreReadAllTheSame) {
  Forged f(MESG_LOGIN_V2, "MESG_SOMETHING_ELSE");
  f.w.WriteU64(5);
  f.w.WriteString("Bo", SERVER_TEXT_MAX);
  BitStream r = f.reader();
  MsgLoginV2 m;
  EXPECT_TRUE(ReadServerMessage(r, m));
  // The name decides only whether the mismatch is reported; the id has already settled which
  // fields follow.
  EXPECT_EQ(m.playerId, 5u);
  EXPECT_STREQ(m.persona, "Bo");
  EXPECT_TRUE(world().saw(
      "Bad Class Serialisation, trying to deserialise a \"MESG_SOMETHING_ELSE\" as a \"MESG_LOGIN_V2\""));
}

TEST_F(Catalogue, ListCountsThatTheBodyCannotHoldAreRefused) {
  // The count is what the body claims, and itemsWritten is how many key and value pairs really
  // follow it.
  struct Case {
    const char* title;
    uint32_t count;
    int itemsWritten;
  };
  const Case cases[] = {
      {"all ones", 0xFFFFFFFFu, 0},
      {"one more than written", 3, 2},
      {"above the list limit", SERVER_TEXT_LIST_ITEMS_MAX + 1, 0},
  };
  for (const Case& c : cases) {
    Forged f(MESG_LOGIN_RESPONSE, "MESG_LOGIN_RESPONSE");
    f.w.WriteU32(c.count);
    // In the case of 3 claimed and 2 written, the first two pairs are whole and the body runs out
    // at the third.
    for (int i = 0; i < c.itemsWritten; ++i) {
      f.w.WriteString("k", SERVER_TEXT_MAX);
      f.w.WriteString("v", SERVER_TEXT_MAX);
    }
    BitStream r = f.reader();
    MsgLoginResponse m;
    EXPECT_FALSE(ReadServerMessage(r, m)) << c.title;
  }
  // A hash list that claims more hashes than follow.
  Forged f(MESG_ASSET_HASH_LIST, "MESG_ASSET_HASH_LIST");
  f.w.WriteU32(0);
  // Two hashes need 128 bits, but only the 64 of one are written after the counts.
  f.w.WriteU32(2);
  f.w.WriteU64(1);
  BitStream r = f.reader();
  MsgAssetHashList list;
  EXPECT_FALSE(ReadServerMessage(r, list));
}

TEST_F(Catalogue, AMessageThatDoesNotFitItsBufferIsNotWritten) {
  MsgRejoinShard shard;
  // The longest host name that fits the field, leaving its last byte for the terminating zero,
  // gives a message well over the 16 bytes of the buffer below.
  std::memset(shard.shardHost, 'h', sizeof shard.shardHost - 1);
  uint8_t small[16] = {};
  BitStream w(small, sizeof small);  // too small for the message
  EXPECT_FALSE(WriteServerMessage(w, shard));
}

}  // namespace
