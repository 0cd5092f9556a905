// What each firmware offers of the GSM module.
#include <gtest/gtest.h>

#include "GsmGates.h"

using namespace gsm;

// Each row pins every feature for one kind and firmware, so boundaries show between neighbouring
// rows. For kind 3 the page is off from 600 through 649 and back at 650, descriptor availability
// starts at 351, time sync at 357, restart timer and panel at 360, model check at 366 and radio at
// 371. Kind 7 gets model check at 104 and radio at 106. Kind 100 at 365 matches kind 3 at 365.
TEST(GsmGates, FeaturesByKindAndFirmware) {
  using F = GsmFeature;
  struct Case {
    int kind, firmware;
    bool page, modemRestart, descriptor, model, radio, server, sync, modemForced, panel, detail;
  };
  const Case cases[] = {
      // kind firmware  page  restart desc  model radio server sync forced panel detail
      {3, 350, true, false, false, false, false, false, false, true, false, false},
      {3, 351, true, false, true, false, false, true, false, false, false, true},
      {3, 355, true, false, true, false, false, true, false, false, false, true},
      {3, 357, true, false, true, false, false, true, true, false, false, true},
      {3, 360, true, true, true, false, false, true, true, false, true, true},
      {3, 365, true, true, true, false, false, true, true, false, true, true},
      {3, 366, true, true, true, true, false, true, true, false, true, true},
      {3, 371, true, true, true, true, true, true, true, false, true, true},
      {3, 599, true, true, true, true, true, true, true, false, true, true},
      {3, 600, false, true, true, true, true, true, true, false, true, true},
      {3, 610, false, true, true, true, true, true, true, false, true, true},
      {3, 649, false, true, true, true, true, true, true, false, true, true},
      {3, 650, true, true, true, true, true, true, true, false, true, true},
      {7, 103, true, true, true, false, false, true, true, false, true, true},
      {7, 104, true, true, true, true, false, true, true, false, true, true},
      {7, 106, true, true, true, true, true, true, true, false, true, true},
      {7, 610, false, true, true, true, true, true, true, false, true, true},
      {100, 365, true, true, true, false, false, true, true, false, true, true},
  };
  // Each row builds its own gates, and the message names the row when a feature differs.
  for (const Case& c : cases) {
    const GsmGates g(c.kind, c.firmware);
    const std::string at = "kind " + std::to_string(c.kind) + " firmware " + std::to_string(c.firmware);
    EXPECT_EQ(g(F::Page), c.page) << at;
    EXPECT_EQ(g(F::ModemRestartTimer), c.modemRestart) << at;
    EXPECT_EQ(g(F::DescriptorAvailability), c.descriptor) << at;
    EXPECT_EQ(g(F::ModelCheck), c.model) << at;
    EXPECT_EQ(g(F::RadioTechnology), c.radio) << at;
    EXPECT_EQ(g(F::ServerAndTimers), c.server) << at;
    EXPECT_EQ(g(F::TimeSync), c.sync) << at;
    EXPECT_EQ(g(F::ModemCallsForced), c.modemForced) << at;
    EXPECT_EQ(g(F::StatePanel), c.panel) << at;
    EXPECT_EQ(g(F::TestDetail), c.detail) << at;
  }
}

// The first argument 2 gives the modem's features and 3 gives none. 0x05 sets bits 0 and 2, so SMS
// and routing are on but not GPRS. For 3.50, which lacks descriptor availability, the bits are
// ignored: SMS, GPRS and CSD, with no routing.
TEST(GsmGates, AvailabilityFromDescriptorAndModel) {
  const GsmGates newer(3, 366), older(3, 350), noModelCheck(3, 365);
  // Bits 0 SMS, 1 GPRS, 2 routing.
  auto a = ModuleAvailability(2, 0x05, newer, std::string_view("SIM800C"));
  EXPECT_TRUE(a.csd);
  EXPECT_TRUE(a.sms);
  EXPECT_FALSE(a.gprs);
  EXPECT_TRUE(a.routing);
  // Before descriptor bits: SMS and GPRS, no routing.
  a = ModuleAvailability(2, 0x00, older, std::nullopt);
  EXPECT_TRUE(a.csd && a.sms && a.gprs);
  EXPECT_FALSE(a.routing);
  // Modems without circuit-switched data, case-sensitive prefixes.
  for (const char* model : {"M95FA", "UC200TGA", "EC25", "SLM770A"})
    EXPECT_FALSE(ModuleAvailability(2, 0xFF, newer, std::string_view(model)).csd) << model;
  for (const char* model : {"m95", "UC200A", "EC", ""})
    EXPECT_TRUE(ModuleAvailability(2, 0xFF, newer, std::string_view(model)).csd) << model;
  // Without the model check the model does not count.
  EXPECT_TRUE(ModuleAvailability(2, 0xFF, noModelCheck, std::string_view("M95")).csd);
  // Another module: nothing of the GSM modem.
  a = ModuleAvailability(3, 0xFF, newer, std::nullopt);
  EXPECT_FALSE(a.csd || a.sms || a.gprs || a.routing);
}

// Unknown text, empty text included, gives family 0. "UC20" gives 0 while "UC200T" gives 6.
// "SARA-R410" and bare "SARA" give 0, while the G350 and U270 forms do not, even written with an
// underscore.
TEST(GsmGates, ModemFamilyFromTheModelText) {
  const std::pair<const char*, int> cases[] = {
      {"UG96", 5},      {"UC200T", 6},   {"UC20", 0},     {"M10", 1},  {"M12-A", 1}, {"M95FA", 2},
      {"SARA-G350", 3}, {"SARA_U270", 4}, {"SARA-R410", 0}, {"SARA", 0}, {"EC25", 0},  {"", 0},
  };
  for (const auto& [model, family] : cases) EXPECT_EQ(ModemFamily(model), family) << model;
}
