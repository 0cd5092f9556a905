#pragma once
// Stands in for the bench control program when the program asks it to switch the bench to
// a place: listens on the Unix datagram socket of BenchControlPath.h, answers
// "select <place>" with a number and logs "select <place> -> <answer>".
#include <atomic>
#include <string>

#include "Fd.h"
#include "SimLog.h"

namespace sim {

struct TBenchControlConfig {
  enum class TAnswer { Place, Fixed, Silent };
  std::string title;
  TAnswer answer = TAnswer::Place;  // Place: the requested place, as a bench that switched
  int fixed = 0;                    // the answer with TAnswer::Fixed: 0, -1, -2, anything
};

// "place", "silent" or an integer. Throws std::invalid_argument.
TBenchControlConfig::TAnswer parseBenchAnswer(const std::string& text, int& fixed);

class TBenchControl {
 public:
  TBenchControl(TBenchControlConfig config, TLog log = {});
  // Removes the socket file.
  ~TBenchControl();
  TBenchControl(const TBenchControl&) = delete;
  TBenchControl& operator=(const TBenchControl&) = delete;

  // Creates the folder (mode 0700) when missing and binds the socket, replacing a stale
  // file; throws std::runtime_error when the system refuses.
  void open();
  const std::string& path() const { return path_; }

  void step(int maxWaitMs);
  void run(const std::atomic<bool>& stop);

 private:
  std::string answerFor(const std::string& request) const;

  TBenchControlConfig config_;
  TLog log_;
  std::string path_;
  TFd socket_;
};

}  // namespace sim
