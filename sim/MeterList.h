#pragma once
// Meters of one line named one by one (--serials): each with its own serial number,
// letters allowed, and optionally a fault of its own, e.g. a meter that answers every
// request with a device error among healthy ones.
#include <optional>
#include <string>
#include <vector>

#include "FaultInjector.h"

namespace sim {

struct TMeterEntry {
  std::string serial;            // 10 characters
  std::optional<TFault> fault;   // none: the meter options' fault
};

// "SERIAL[=FAULT],..." where SERIAL has 8 to 10 letters and digits (a shorter one is
// padded with "0" to the meter's 10 characters). Throws std::invalid_argument.
std::vector<TMeterEntry> parseMeterList(const std::string& option, const std::string& text);

}  // namespace sim
