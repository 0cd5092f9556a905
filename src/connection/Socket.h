#pragma once
// A socket descriptor that closes itself, and the few socket calls the ports share.
#include <cstdint>
#include <string>

class TSocket {
 public:
  TSocket() = default;
  explicit TSocket(int fd) : fd_(fd) {}
  ~TSocket() { Close(); }
  TSocket(TSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TSocket& operator=(TSocket&& other) noexcept;
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Close();

  // 1 ready, 0 not within ms, -1 error or hang-up.
  int WaitReadable(int ms) const;
  int WaitWritable(int ms) const;
  // Bytes waiting to be read (0 when none or on error).
  int Pending() const;

 private:
  int fd_ = -1;
};
