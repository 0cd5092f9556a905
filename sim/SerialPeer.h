#pragma once
// What sits at the far end of a serial port: a line of meters, or a modem in front of one.
// The transport feeds it the program's bytes and fetches what is due for the program; the
// caller says what time it is, so tests can run a peer on a manual clock.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace sim {

class TSerialPeer {
 public:
  virtual ~TSerialPeer() = default;
  // Bytes written by the host, starting to arrive at nowUs.
  virtual void receive(const std::uint8_t* data, std::size_t length, std::int64_t nowUs) = 0;
  // Lets the peer do what is due by nowUs without new input.
  virtual void poll(std::int64_t nowUs) = 0;
  // Bytes for the host that are due by nowUs.
  virtual std::size_t take(std::uint8_t* out, std::size_t maxLength, std::int64_t nowUs) = 0;
  // The next moment the peer does something by itself.
  virtual std::optional<std::int64_t> nextEventUs() const = 0;
};

}  // namespace sim
