#pragma once
// A port whose far side is a function of the frame just written: tests state exactly
// which bytes come back, in which pieces, and see every frame sent.
#include <deque>
#include <functional>
#include <vector>

#include "com/Port.h"

using Bytes = std::vector<std::uint8_t>;

class FakePort final : public TPort {
 public:
  // Pieces returned by the following Read calls, one piece per call; an empty piece
  // (or none left) reads as silence.
  std::function<std::vector<Bytes>(const Bytes& frame)> respond;
  std::vector<Bytes> written;
  std::vector<int> readTimeouts;
  std::vector<int> readMax;
  int purges = 0, opens = 0, closes = 0;
  int writeShortBy = 0;  // the port accepts this many bytes fewer than asked

  int Open() override { ++opens; return 0; }
  void Close() override { ++closes; }
  int Write(const std::uint8_t* b, int n) override {
    written.emplace_back(b, b + n);
    pending.clear();
    if (respond)
      for (auto& piece : respond(written.back())) pending.push_back(piece);
    return n - writeShortBy;
  }
  int Read(std::uint8_t* b, int max, int timeout) override {
    readTimeouts.push_back(timeout);
    readMax.push_back(max);
    if (pending.empty()) return 0;
    Bytes piece = pending.front();
    pending.pop_front();
    const int n = std::min<int>(max, static_cast<int>(piece.size()));
    std::copy(piece.begin(), piece.begin() + n, b);
    return n;
  }
  void Purge() override { ++purges; }
  std::uint8_t PortType() const override { return kPortRS232; }
  bool SameSettings(const TPort&) const override { return false; }

 private:
  std::deque<Bytes> pending;
};
