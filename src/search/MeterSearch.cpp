/*
 * Searches a serial-number range for meters that answer. Run first checks the bounds, then
 * connects using the description and requires serial-number addressing. walk then hands TTreeWalk
 * callbacks that probe a mask, check for cancel, collect found serials and report timed progress.
 * TPortCloser closes the port however the search ends, and Run turns the end state into a message
 * and decides whether the found list can be used.
 */
#include "MeterSearch.h"

#include <optional>
#include <stdexcept>

#include "Clock.h"
#include "Description.h"
#include "Probe.h"
#include "ProbeTiming.h"
#include "SerialMask.h"
#include "TreeWalk.h"
#include "Ui.h"

namespace {

// Closes the search's port on every way out of a search, exceptions included.
class TPortCloser {
 public:
  explicit TPortCloser(TConnection& connection) : connection_(connection) {}
  ~TPortCloser() {
    try {
      // Nothing is closed if no port was opened.
      if (connection_.Port) connection_.Port->Close();
    } catch (...) {
      // Closing is the last thing done; what ended the search is what gets reported.
    }
  }
  TPortCloser(const TPortCloser&) = delete;
  TPortCloser& operator=(const TPortCloser&) = delete;

 private:
  TConnection& connection_;
};

std::string messageOf(SearchEnd end, const std::string& error) {
  switch (end) {
    case SearchEnd::Complete:
    case SearchEnd::CountReached: return kSearchDone;
    case SearchEnd::Cancelled: return kSearchStopped;
    // Failed lands here; a non-empty error goes on its own line under the busy-line text.
    default: return error.empty() ? std::string(kSearchLineBusy) : std::string(kSearchLineBusy) + "\n" + error;
  }
}

}  // namespace

TMeterSearch::TMeterSearch() : connection_(std::make_unique<TConnection>()) {}
TMeterSearch::~TMeterSearch() = default;

SearchEnd TMeterSearch::walk(const TSearchSettings& settings, const TSearchBounds& bounds,
                             const TSearchObserver& observer, int& probes) {
  TTreeWalk walk(bounds, settings.wantedCount);
  TProbeTiming timing(settings.probeTimeoutMs);
  // Clearing here keeps serials from an earlier run out of this run's list and out of listUsable.
  found_.clear();
  TWalkCallbacks cb;
  cb.probe = [&](const std::string& mask) {
    const std::int64_t start = monotonicMs();
    const TProbeAnswer answer = Probe(*connection_, mask, settings.probeTimeoutMs);
    timing.Record(answer.answered, monotonicMs() - start);
    // probes is the outcome's own counter, so the count made before an exception is still there
    // when Run decides listUsable.
    probes = timing.Probes();
    return answer;
  };
  cb.cancelled = [] { return ui().waitCancelled(); };
  cb.found = [&](const std::string& serial) {
    found_.push_back(serial);
    if (observer.found) observer.found(serial);
  };
  cb.progress = [&](const TWalkProgress& p) {
    if (!observer.status) return;
    TSearchStatus s;
    s.value = p.value;
    s.maximum = p.maximum;
    s.mask = p.mask;
    s.probes = timing.Probes();
    s.leftMs = timing.EstimateLeftMs(p.probesLeft);
    s.text = ProbeStatusText(s.probes, s.leftMs);
    observer.status(s);
  };
  const WalkEnd end = walk.Run(cb);
  // Only a cancel and a reached count are told apart; every other walk end counts as Complete.
  if (end == WalkEnd::Cancelled) return SearchEnd::Cancelled;
  return end == WalkEnd::CountReached ? SearchEnd::CountReached : SearchEnd::Complete;
}

TSearchOutcome TMeterSearch::Run(const std::string& description, const TSearchSettings& settings,
                                 const TSearchObserver& observer) {
  TSearchOutcome outcome;
  // A bad range returns before any wait or port is opened.
  const TBoundsCheck range = CheckBounds(settings.low, settings.high);
  if (!range.bounds) {
    outcome.end = SearchEnd::BadRange;
    outcome.message = range.error;
    outcome.icon = MessageIcon::Error;
    return outcome;
  }
  std::string error;
  {
    // Up before the line is opened, so that "Отмена" also reaches a slow connect; an
    // operation that already shows one keeps its own.
    std::optional<TWait> wait;
    if (!ui().waitExists()) wait.emplace();
    ui().setWaitStatus(kSearchWaitText);
    TPortCloser closer(*connection_);
    try {
      if (freeLine) freeLine();
      ConnectDescription(*connection_, description);
      // Thrown inside the try, so it ends as Failed and its text becomes part of the message.
      if (!connection_->UseSerialNumber) throw std::runtime_error(kSearchNeedsSerialAddressing);
      outcome.end = walk(settings, *range.bounds, observer, outcome.probes);
    } catch (const std::exception& e) {
      // "Отмена" during a probe's read ends the walk as a cancel, not as a broken line.
      outcome.end = ui().waitCancelled() ? SearchEnd::Cancelled : SearchEnd::Failed;
      error = e.what();
    }
  }
  outcome.message = messageOf(outcome.end, error);
  const bool ranToEnd = outcome.end == SearchEnd::Complete || outcome.end == SearchEnd::CountReached;
  // An interrupted search still offers its list when at least one probe ran and something was
  // found.
  outcome.listUsable = ranToEnd || (outcome.probes > 0 && !found_.empty());
  return outcome;
}
