/*
 * Models the GSM module's one running job lazily on the meter's millisecond clock. startTest,
 * startSync and restart go through begin, which settles any older job before recording the new
 * job's steps and start time. Every query calls settle, which finishes a job whose end has passed
 * and writes its results into the state record or the sync block; the query then overlays the
 * running job's current step on what it reports. The module's Unix clock is pinned at the first
 * call that carries a time.
 */
#include "GsmActivity.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

namespace sim {

namespace {

constexpr std::uint8_t kOpReady = 5;
constexpr std::uint8_t kOpTestWaiting = 1;
constexpr std::uint8_t kOpRestart = 2;
constexpr std::uint8_t kOpManualSync = 3;
constexpr std::uint8_t kCodeSuccess = 128;
constexpr std::uint8_t kSyncCorrected = 101;
constexpr std::uint8_t kSyncTimeMatches = 105;
constexpr std::uint16_t kProfileSync = 5;
// The meter's clock is found this far behind when a synchronisation corrects it.
constexpr std::int64_t kCorrectionS = 2;

// Flag bits of 69/253, first byte: a link is up, and it is TCP; the module is not ready;
// waiting for CSD calls; TCP server listening; SMS; NTP; a test transmission. Second byte:
// a transmission, then its channel.
constexpr std::uint8_t kF0Link = 0x01, kF0Tcp = 0x02, kF0NotReady = 0x04, kF0Ntp = 0x40, kF0Test = 0x80;

std::vector<std::uint8_t> stepsOf(TGsmChannel channel) {
  switch (channel) {
    case TGsmChannel::Sms: return {16, 17, 18};
    case TGsmChannel::Email: return {43, 45, 34, 36, 40, 46};
    case TGsmChannel::Tcp: return {65, 66, 70, 71, 73, 75};
    case TGsmChannel::Ftp: return {113, 114, 116, 119, 121, 123};
  }
  return {};
}

std::uint8_t channelBit(TGsmChannel channel) {
  switch (channel) {
    case TGsmChannel::Sms: return 0x02;
    case TGsmChannel::Email: return 0x04;
    case TGsmChannel::Tcp: return 0x08;
    case TGsmChannel::Ftp: return 0x10;
  }
  return 0;
}

// A failure at one of the steps ends the transmission there; any other error code comes
// after the last step.
std::vector<std::uint8_t> stepsUntil(std::vector<std::uint8_t> steps, std::uint8_t result) {
  // Results up to 128 keep every step; above it, the result minus 128 names the failed step, so
  // 128 + 66 on TCP cuts the list to 65, 66.
  if (result <= kCodeSuccess) return steps;
  const auto failed = std::find(steps.begin(), steps.end(), static_cast<std::uint8_t>(result - kCodeSuccess));
  if (failed != steps.end()) steps.erase(failed + 1, steps.end());
  return steps;
}

std::int64_t hostUnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TGsmActivity::TGsmActivity(TGsmConfig config) : config_(std::move(config)) {}

void TGsmActivity::startTest(std::uint8_t profile, TGsmChannel channel, std::int64_t nowMs) {
  begin(TJob::Test, stepsUntil(stepsOf(channel), config_.testResult.code), nowMs);
  channel_ = channel;
  // The profile is set after begin, so a finishing restart, which resets the record, cannot wipe
  // it.
  record_.profile = profile;
}

void TGsmActivity::startSync(std::int64_t nowMs) {
  begin(TJob::Sync, {97, 98, 99, 100}, nowMs);
  record_.profile = kProfileSync;
}

void TGsmActivity::restart(std::int64_t nowMs) { begin(TJob::Restart, {}, nowMs); }

void TGsmActivity::begin(TJob job, std::vector<std::uint8_t> steps, std::int64_t nowMs) {
  // Settling first lets an earlier job whose time is up finish with its results; one still running
  // is dropped without any.
  settle(nowMs);
  job_ = job;
  steps_ = std::move(steps);
  startMs_ = nowMs;
}

// The opening slot (waiting, manual sync) comes before the steps.
std::int64_t TGsmActivity::endMs() const {
  if (job_ == TJob::Restart) return startMs_ + config_.restartMs;
  // One slot per step plus the opening slot: six TCP steps at a stepMs of 1000 end 7000 ms after
  // the start.
  return startMs_ + static_cast<std::int64_t>(steps_.size() + 1) * config_.stepMs;
}

void TGsmActivity::settle(std::int64_t nowMs) {
  clockAt(nowMs);
  if (job_ != TJob::None && nowMs >= endMs()) finish();
}

void TGsmActivity::finish() {
  // Results carry the time the job ended, not the time of the query that noticed it.
  const std::int64_t atUnix = clockAt(endMs());
  switch (job_) {
    case TJob::Test:
      record_.operation = kOpReady;
      record_.test = config_.testResult.code;
      // A detail is kept only when the test did not succeed.
      record_.detail = config_.testResult.code == kCodeSuccess ? 0 : config_.testResult.detail;
      break;
    case TJob::Sync:
      record_.operation = kOpReady;
      sync_[1] = config_.syncResult;
      stamp(2, atUnix);
      // Only these two results also change byte 0; any other leaves it as it was.
      if (config_.syncResult == kSyncCorrected || config_.syncResult == kSyncTimeMatches)
        sync_[0] = config_.syncResult;
      if (config_.syncResult == kSyncCorrected) {
        stamp(8, atUnix);
        // A correction records the meter time before and after it, the second kCorrectionS seconds
        // later.
        stamp(14, atUnix + kCorrectionS);
      }
      break;
    case TJob::Restart: record_ = TRecord{}; break;
    case TJob::None: break;
  }
  job_ = TJob::None;
}

std::uint8_t TGsmActivity::currentOperation(std::int64_t nowMs) const {
  if (job_ == TJob::Restart) return kOpRestart;
  // The max keeps a stepMs of 0 from dividing by zero.
  const auto slot = static_cast<std::size_t>((nowMs - startMs_) / std::max(1, config_.stepMs));
  if (slot == 0 || steps_.empty()) return job_ == TJob::Test ? kOpTestWaiting : kOpManualSync;
  // Slot n shows step n, so slot 1 shows steps_[0]; past the last slot the last step stays shown
  // until settle finishes the job.
  return steps_[std::min(slot, steps_.size()) - 1];
}

TBytes TGsmActivity::stateRecord(std::int64_t nowMs) {
  settle(nowMs);
  TRecord shown = record_;
  // A running restart shows only the restart operation and hides the previous record.
  if (job_ == TJob::Restart) shown = TRecord{kOpRestart, 0, 0, 0};
  // While a test runs its result field reads as waiting.
  if (job_ == TJob::Test) shown.test = kOpTestWaiting;
  if (job_ != TJob::None) shown.operation = currentOperation(nowMs);
  const auto detail = static_cast<std::uint16_t>(shown.detail);
  return {shown.operation, shown.test, static_cast<std::uint8_t>(shown.profile & 0xFF),
          static_cast<std::uint8_t>(shown.profile >> 8), static_cast<std::uint8_t>(detail & 0xFF),
          static_cast<std::uint8_t>(detail >> 8)};
}

TBytes TGsmActivity::syncState(std::int64_t nowMs) {
  settle(nowMs);
  return TBytes(sync_.begin(), sync_.end());
}

TBytes TGsmActivity::flags(std::int64_t nowMs, std::uint8_t idle) {
  settle(nowMs);
  switch (job_) {
    case TJob::Restart: return {kF0NotReady, 0};
    case TJob::Sync: return {static_cast<std::uint8_t>(idle | kF0Ntp), 0};
    case TJob::Test: {
      std::uint8_t f0 = idle | kF0Test;
      // A TCP test also shows a link up and that it is TCP.
      if (channel_ == TGsmChannel::Tcp) f0 |= kF0Link | kF0Tcp;
      return {f0, channelBit(channel_)};
    }
    case TJob::None: break;
  }
  return {idle, 0};
}

// Second, minute, hour, day, month, year - 2000, in UTC.
void TGsmActivity::stamp(std::size_t at, std::int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  const int fields[6] = {tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon + 1, tm.tm_year - 100};
  for (std::size_t i = 0; i < 6; ++i) sync_[at + i] = static_cast<std::uint8_t>(fields[i]);
}

// The module's clock starts at the first request it hears and runs with the meter's time.
std::int64_t TGsmActivity::clockAt(std::int64_t nowMs) {
  if (!clockSet_) {
    clockSet_ = true;
    originMs_ = nowMs;
    // A configured start of 0 means the host clock is used.
    originUnix_ = config_.clockStart != 0 ? config_.clockStart : hostUnixSeconds();
  }
  // Whole seconds only: 2500 ms after the origin gives the origin plus 2.
  return originUnix_ + (nowMs - originMs_) / 1000;
}

}  // namespace sim
