// Meters named one by one on the command line, as a shared line for the meter search.
#include <gtest/gtest.h>

#include <stdexcept>

#include "SimOptions.h"
#include "VirtualLine.h"

using namespace sim;

TEST(MeterList, EveryMeterGetsItsOwnSerialNumberAndOptionallyAFault) {
  const TSimOptions o = parseCommandLine({"--address", "7", "--serials", "10203040,5a000017,7770004299=busy"});
  TVirtualLine line;
  populateLine(line, o);
  ASSERT_EQ(line.meterCount(), 3u);
  // A serial of eight characters is expected back with "00" appended, as in "10203040" becoming
  // "1020304000", hex letters included; a ten-character serial is kept as given.
  EXPECT_EQ(line.meter(0).serial(), "1020304000");
  EXPECT_EQ(line.meter(1).serial(), "5a00001700");
  EXPECT_EQ(line.meter(2).serial(), "7770004299");
  // The meter given the busy fault is expected to listen at 9, not at the 7 passed with --address.
  EXPECT_EQ(line.meter(2).listeningAddress(), 9);
}

TEST(MeterList, RefusesWhatCannotBeASerialNumberOrAFault) {
  // These are seven digits, a trailing comma, a dash, an unknown fault and eleven digits;
  // streaming bad names the input that failed.
  for (const char* bad : {"1020304", "10203040,", "1020-3040", "10203040=melted", "12345678901"})
    EXPECT_THROW(parseCommandLine({"--serials", bad}), std::invalid_argument) << bad;
  // Serials named one by one may not be combined with a meter count.
  EXPECT_THROW(parseCommandLine({"--serials", "10203040", "--meters", "3"}), std::invalid_argument);
}
