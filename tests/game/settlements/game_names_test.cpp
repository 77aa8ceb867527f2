// Temple kinds by the engine's name hash: every kind goes to its hash and back, letter case does
// not count, and a hash or kind that names no temple kind is refused.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "settlements/game_names.h"
#include "util/hash.h"

namespace {

TEST(GameNames, EveryKindGoesToItsNamesHashAndBackWhateverTheLetterCase) {
  for (int32_t kind = 0; kind < GAME_NAME_KINDS; ++kind) {
    std::string upper = TEMPLE_KIND_NAMES[kind];
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(GameNameHash(kind), QxStringHash(TEMPLE_KIND_NAMES[kind])) << kind;
    EXPECT_EQ(GameNameKind(QxStringHash(upper.c_str())), kind) << upper;
  }
  EXPECT_EQ(GameNameKind(QxStringHash("shrineLandExp")), 15);
  EXPECT_EQ(GameNameKind(QxStringHash("story")), 0);
}

TEST(GameNames, WhatNamesNoTempleKindIsRefused) {
  EXPECT_EQ(GameNameKind(QxStringHash("tree1")), GAME_NAME_NONE);
  EXPECT_EQ(GameNameKind(0), GAME_NAME_NONE);
  EXPECT_EQ(GAME_NAME_NONE, 16);
  EXPECT_EQ(GameNameHash(GAME_NAME_NONE), 0u);
  EXPECT_EQ(GameNameHash(-1), 0u);
}

}  // namespace
