/*
 * Keeps the device traffic as finished text lines in a bounded ring and can hand each line to a
 * sink as it is made. TTraceFile writes lines to a temporary file in the target's folder and
 * renames it over the target only on Commit. TTraceSession ties the two together: its log listens
 * to the connection and to link events, its sink writes every line into the file, and Finish stops
 * listening before committing.
 */
#include "TrafficLog.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "Clock.h"
#include "Cp1251.h"
#include "IniFile.h"
#include "SettingsNumber.h"

namespace {

std::string timeOfDayNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  char b[16];
  // The milliseconds come from the nanosecond field; for example, tv_nsec 221500000 prints as
  // ".221".
  std::snprintf(b, sizeof b, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ts.tv_nsec / 1000000));
  return b;
}

constexpr std::size_t kDecodedWidth = 56;

std::size_t utf8Length(const std::string& s) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so two-byte
  // Cyrillic letters take one column each: "адр" is 6 bytes but 3 characters.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

const char* kindPrefix(LinkLineKind kind) {
  switch (kind) {
    case LinkLineKind::ModemSent:
    case LinkLineKind::ModemReceived: return "модем: ";
    case LinkLineKind::Network: return "сеть: ";
    default: return "стенд: ";
  }
}

char kindDirection(LinkLineKind kind) {
  if (kind == LinkLineKind::ModemSent) return '>';
  if (kind == LinkLineKind::ModemReceived) return '<';
  return '*';
}

// A link (a trace file kept in a shared folder) stays a link: the file it names is replaced.
std::string resolvedPath(const std::string& path) {
  // Resolving links means Commit's rename replaces the file a link points to, not the link. A path
  // that cannot be resolved, such as a file not yet created, is used as given.
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) != nullptr) return buf;
  return path;
}

std::string folderOf(const std::string& path) {
  // The temporary file goes in this folder so the rename stays within one filesystem; "trace.txt"
  // gives "." and "/trace.txt" gives "/".
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string FormatTrafficRecord(const TTrafficRecord& r) {
  char head[48];
  // The time is right-aligned in 7 columns, so 1234 ms reads "   1234 10:15:03.221 > ".
  std::snprintf(head, sizeof head, "%7lld %s %c ", static_cast<long long>(r.ms), r.clock.c_str(), r.direction);
  return head + r.text;
}

bool TrafficFilterShows(TrafficFilter filter, const TTrafficRecord& r) {
  switch (filter) {
    case TrafficFilter::Sent: return r.direction == '>';
    case TrafficFilter::Received: return r.direction == '<';
    default: return true;
  }
}

TTrafficLog::Clock TTrafficLog::SystemClock() { return Clock{[] { return monotonicMs(); }, timeOfDayNow}; }

// A maximum of 0 becomes 1, so the ring always holds the newest record.
TTrafficLog::TTrafficLog(std::size_t maxRecords, Clock clock) : max_(maxRecords ? maxRecords : 1), clock_(std::move(clock)) {}

void TTrafficLog::OnFrame(const TFrameEvent& e) {
  // The decoded part first, padded to one width: the hex of a long frame runs off the
  // right edge of the window, the words must not, and the hex columns line up.
  const std::string hex = formatter_.Hex(e.direction, e.bytes, e.length, e.bodyOffset);
  std::string text = DecodeFrame(e.direction, e.bytes, e.length, e.bodyOffset, e.verdict);
  // Text already at or past kDecodedWidth gets no padding and is not cut.
  for (std::size_t width = utf8Length(text); width < kDecodedWidth; ++width) text += ' ';
  text += " | ";
  text += hex;
  add(clock_.monotonicMs(), e.direction == FrameDirection::Sent ? '>' : '<', std::move(text));
}

void TTrafficLog::OnLinkLine(LinkLineKind kind, const std::string& text) {
  add(clock_.monotonicMs(), kindDirection(kind), kindPrefix(kind) + text);
}

void TTrafficLog::add(std::int64_t monotonic, char direction, std::string text) {
  // The first record after construction or Clear sets the start, so its ms is 0.
  if (!started_) {
    start_ = monotonic;
    started_ = true;
  }
  TTrafficRecord r;
  r.id = nextId_++;
  r.ms = monotonic - start_;
  r.clock = clock_.timeOfDay();
  r.direction = direction;
  r.text = std::move(text);
  // The sink sees the line before the ring is trimmed, so the trace file gets every record
  // whatever max_ is.
  if (sink_) sink_(FormatTrafficRecord(r));
  records_.push_back(std::move(r));
  while (records_.size() > max_) records_.pop_front();
}

void TTrafficLog::Clear() {
  records_.clear();
  // nextId_ is not reset, so ids passed to Lines as fromId keep their meaning across Clear.
  started_ = false;
}

std::vector<std::string> TTrafficLog::Lines(TrafficFilter filter, std::uint64_t fromId) const {
  std::vector<std::string> lines;
  for (const auto& r : records_)
    if (r.id >= fromId && TrafficFilterShows(filter, r)) lines.push_back(FormatTrafficRecord(r));
  return lines;
}

std::size_t TrafficMaxRecords(const TIniFile& settings) {
  return static_cast<std::size_t>(
      ReadCheckedNumber(settings, "common", "monitor_frames", TTrafficLog::kDefaultMaxRecords, 100, 1000000));
}

std::string TrafficFileError(const std::string& path, int error) {
  std::string why;
  switch (error) {
    case ENOSPC:
    case EDQUOT: why = "диск заполнен"; break;
    case EROFS: why = "диск доступен только для чтения"; break;
    case EACCES:
    case EPERM: why = "нет прав на запись в папку"; break;
    case ENOENT:
    case ENOTDIR: why = "папка не найдена"; break;
    case EISDIR: why = "это папка"; break;
    default: why = "ошибка " + std::to_string(error) + " (" + std::strerror(error) + ")";
  }
  return "Не удается записать файл " + path + ": " + why;
}

TTraceFile::TTraceFile(const std::string& path) : path_(path), target_(resolvedPath(path)) {
  struct stat st {};
  // A folder at the target fails with EISDIR before any temporary file exists.
  if (::stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw std::runtime_error(TrafficFileError(path, EISDIR));
  temp_ = folderOf(target_) + "/.gsm-service-XXXXXX";
  fd_ = ::mkstemp(temp_.data());
  if (fd_ < 0) throw std::runtime_error(TrafficFileError(path, errno));
}

TTraceFile::~TTraceFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
}

void TTraceFile::Write(const std::string& line) {
  // Once a write has failed, later lines are dropped and error_ keeps the first errno.
  if (fd_ < 0 || error_ != 0) return;
  const std::string bytes = encodeFileText(line + "\r\n");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 bytes is reported as a full disk.
      error_ = n < 0 ? errno : ENOSPC;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

void TTraceFile::Commit() {
  if (fd_ < 0) return;
  int error = error_;
  struct stat old {};
  // The new file takes the old target's permission bits, or 0644 when there is no target yet.
  const mode_t mode = ::stat(target_.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  // The data is flushed to disk before the rename puts the file in place.
  if (error == 0 && (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0)) error = errno;
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
  // On any error the temporary file is removed and the old target is left as it was.
  if (error != 0) {
    ::unlink(temp_.c_str());
    throw std::runtime_error(TrafficFileError(path_, error));
  }
}

void SaveTrafficLines(const std::string& path, const std::vector<std::string>& lines) {
  TTraceFile file(path);
  for (const auto& l : lines) file.Write(l);
  file.Commit();
}

TTraceSession::TTraceSession(const std::string& path, TConnection& connection) : file_(path), connection_(connection) {
  log_.SetSink([this](const std::string& line) { file_.Write(line); });
  connection_.AddListener(&log_);
  AddLinkEventListener(&log_);
}

TTraceSession::~TTraceSession() { detach(); }

void TTraceSession::detach() {
  // Finish followed by the destructor removes the listeners only once.
  if (!attached_) return;
  attached_ = false;
  connection_.RemoveListener(&log_);
  RemoveLinkEventListener(&log_);
}

void TTraceSession::Finish() {
  // Listeners are removed before the commit, so no frame reaches the file after its descriptor is
  // closed.
  detach();
  file_.Commit();
}
