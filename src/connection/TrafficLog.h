#pragma once
// The traffic log behind the "Обмен с прибором" window and the --trace file: every frame
// the connection sends and receives, the modem's AT lines and the network and bench
// events, each as one finished text line. Passwords are masked when a record is made
// (TTraceFormatter), so no copy of one is ever kept, shown or written.
//
// A line reads: milliseconds since the first record, local clock time, direction
// (">" sent, "<" received, "*" an event of the link), then for a frame the decoded frame
// padded to 56 characters, " | " and its bytes in upper-case hex; for a modem line
// "модем: " and the line; for an event "сеть: " or "стенд: " and its text:
//       0 10:15:03.221 > N адр=1 чтение пар=0 инд=0 данные=2 (padded) | 01 03 00 00 00 00 CA 45
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Connection.h"
#include "LinkEvents.h"
#include "TraceLine.h"

class TIniFile;

struct TTrafficRecord {
  std::uint64_t id = 0;  // counts up from 1 for the log's whole life, Clear included
  std::int64_t ms = 0;   // since the first record after the log was made or cleared
  std::string clock;     // "HH:MM:SS.mmm"
  char direction = '*';  // '>' sent, '<' received, '*' neither
  std::string text;      // everything after the direction
};

std::string FormatTrafficRecord(const TTrafficRecord& record);

// Direction filters: events of the link have none and show only under All.
enum class TrafficFilter { All, Sent, Received };
bool TrafficFilterShows(TrafficFilter filter, const TTrafficRecord& record);

class TTrafficLog final : public TFrameListener, public TLinkEventListener {
 public:
  static constexpr std::size_t kDefaultMaxRecords = 10000;
  // The clocks: monotonic milliseconds for records that carry no time of their own, and
  // the local time of day as "HH:MM:SS.mmm". Tests set both.
  struct Clock {
    std::function<std::int64_t()> monotonicMs;
    std::function<std::string()> timeOfDay;
  };
  static Clock SystemClock();

  explicit TTrafficLog(std::size_t maxRecords = kDefaultMaxRecords, Clock clock = SystemClock());

  void OnFrame(const TFrameEvent& event) override;
  void OnLinkLine(LinkLineKind kind, const std::string& text) override;

  // Forgets every record; the next one counts its time from 0 again.
  void Clear();
  // The oldest records go first once there are more than MaxRecords.
  const std::deque<TTrafficRecord>& Records() const { return records_; }
  std::size_t MaxRecords() const { return max_; }
  // The formatted lines the filter shows, of records with id >= fromId.
  std::vector<std::string> Lines(TrafficFilter filter, std::uint64_t fromId = 0) const;
  // Every line as it is recorded, whatever the ring keeps (the --trace file).
  void SetSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }

 private:
  void add(std::int64_t monotonic, char direction, std::string text);

  std::size_t max_;
  Clock clock_;
  TTraceFormatter formatter_;
  std::deque<TTrafficRecord> records_;
  std::uint64_t nextId_ = 1;
  std::int64_t start_ = 0;
  bool started_ = false;
  std::function<void(const std::string&)> sink_;
};

// Key "monitor_frames" of section "common": how many records the monitor keeps, 100 to
// 1000000, 10000 when missing. Throws the settings file's range message otherwise.
std::size_t TrafficMaxRecords(const TIniFile& settings);

// A text file written safely: the lines go to a temporary file beside it, which
// Commit renames over the target; until then the old file stays as it was, and a log
// that is dropped without Commit leaves nothing behind. Lines are cp1251 with CR LF like
// every file of the program. Errors carry the program's own words: "Не удается записать
// файл PATH: диск заполнен" and the like.
class TTraceFile {
 public:
  // Creates the temporary file now: a folder that cannot be written fails here, before
  // anything else is done.
  explicit TTraceFile(const std::string& path);
  ~TTraceFile();
  TTraceFile(const TTraceFile&) = delete;
  TTraceFile& operator=(const TTraceFile&) = delete;

  // A write that fails is remembered and reported by Commit; later lines are dropped.
  void Write(const std::string& line);
  // Throws the first error of any write, or of the flush and rename.
  void Commit();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int error_ = 0;
};

// The message for a file that could not be written, errno in words.
std::string TrafficFileError(const std::string& path, int error);

// A run traced into a file (--trace FILE): from construction every frame of the
// connection and every event of the link goes into the file as a log line; Finish stops
// listening and puts the file in place. The constructor throws when the file cannot be
// written, before anything has been sent.
class TTraceSession {
 public:
  TTraceSession(const std::string& path, TConnection& connection);
  ~TTraceSession();
  TTraceSession(const TTraceSession&) = delete;
  TTraceSession& operator=(const TTraceSession&) = delete;
  // Throws the file's error (a disk that filled up during the run).
  void Finish();

 private:
  void detach();
  TTraceFile file_;
  TConnection& connection_;
  TTrafficLog log_{100};
  bool attached_ = true;
};

// All lines into path, through TTraceFile.
void SaveTrafficLines(const std::string& path, const std::vector<std::string>& lines);
