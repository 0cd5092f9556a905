// The settings page's decisions about the record: the TCP server box and the recipient's
// profile switches.
#include <gtest/gtest.h>

#include "GsmPageRules.h"

using namespace gsm;

TEST(GsmPageRules, ServerBoxPutsTheDefaultPortOnlyWhenThereIsNone) {
  EXPECT_EQ(ServerPortAfterCheck(true, 0), std::optional<std::string>("10001"));
  EXPECT_EQ(ServerPortAfterCheck(true, 4464), std::nullopt);  // the typed port stays
  EXPECT_EQ(ServerPortAfterCheck(false, 4464), std::optional<std::string>("0"));
  EXPECT_EQ(ServerPortAfterCheck(false, 0), std::optional<std::string>("0"));
}

TEST(GsmPageRules, EnablingAProfileTouchesBit8OfItsOwnRecordOnly) {
  GsmSettings s;
  SetProfileEnabled(s, 2, true);
  EXPECT_TRUE(ProfileEnabled(s, 2));
  EXPECT_EQ(s.profiles[2].words[0], kBitProfileEnabled);
  EXPECT_FALSE(ProfileEnabled(s, 0));
  EXPECT_EQ(s.profiles[0].words[0], 0u);
  SetProfileEnabled(s, 2, false);
  EXPECT_EQ(s.profiles[2].words[0], 0u);
}

TEST(GsmPageRules, ClearingProfile0KeepsTheModuleWideFlagsAndNothingElse) {
  GsmSettings s;
  ASSERT_TRUE(s.setRecipient(0, "mail@example.org"));
  ASSERT_TRUE(s.setRecipient(1, "+79001234567"));
  s.profiles[0].words = {kBitRouting | kBitNtp | kBitProfileEnabled | kBitFirstDirection | 0x7, 1, 2, 3, 4, 5, 6, 7};
  s.profiles[1].words = {kBitIncomingSms | kBitProfileEnabled, 9, 9, 9, 9, 9, 9, 9};

  ClearRecipient(s, 0);
  EXPECT_EQ(s.recipient(0), "");
  EXPECT_EQ(s.profiles[0].words, (std::array<std::uint32_t, 8>{kBitRouting | kBitNtp, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(s.recipient(1), "+79001234567");  // the others are left alone

  ClearRecipient(s, 1);  // other profiles keep nothing, not even bit 9
  EXPECT_EQ(s.profiles[1].words, (std::array<std::uint32_t, 8>{}));
  EXPECT_EQ(s.recipient(1), "");
}
