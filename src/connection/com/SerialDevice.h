#pragma once
// One open serial device of the operating system, raw: no line discipline, no
// termios timing (the port does its own waiting in millisecond steps).
#include <cstdint>
#include <string>

#include "SerialParams.h"

class SerialDevice {
 public:
  SerialDevice() = default;
  ~SerialDevice();
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  // Opens the device for this process alone: 0, or the errno that says why not (ENOTTY
  // for a file that is no terminal, EWOULDBLOCK when another program holds the lock).
  int open(const std::string& path);
  void close();
  bool isOpen() const { return fd_ >= 0; }

  // Baud rate, 8 data bits, parity, stop bits, flow control; false when the driver refuses.
  bool configure(const TSerialParams& params);
  // Lets the driver switch RTS around every transmission; false when it cannot.
  bool enableDriverRtsToggle();

  // 1 readable, 0 nothing within ms, -1 the line is gone (hang-up, unplugged adapter).
  int waitReadable(int ms);
  int waitReadableUs(long long us);
  int waitWritable(int ms);
  // Bytes read now (0 when none), -1 when the line is gone.
  int readSome(std::uint8_t* buffer, int max);
  // Bytes accepted now (0 when the driver is full), -1 on a device error.
  int writeSome(const std::uint8_t* buffer, int length);
  // Discards everything buffered in both directions.
  void purge();
  // True once the driver's queue and the transmitter shift register are empty.
  bool transmitterEmpty();

  // Modem control lines; quietly nothing where the device has none (a pty).
  void setRts(bool on);
  void setDtr(bool on);
  // Carrier detect; false with supported = false where the device cannot tell.
  bool carrierDetect(bool& supported);

 private:
  int fd_ = -1;
};

// Sets a baud rate outside the standard table (Linux termios2 BOTHER).
bool setCustomBaudRate(int fd, std::uint32_t baud);

// The second line of "Ошибка открытия порта:COMn": why the device at path did not open,
// from the errno of open(), flock() or TIOCEXCL.
std::string SerialOpenFailureText(int error, const std::string& path);
