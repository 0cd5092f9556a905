#pragma once
// The whole search as "Найти" runs it, for the dialog and for meterctl alike: check the
// range, free the line, open the search's own connection, walk the masks with the wait
// window up, and close everything again on every way out.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Connection.h"
#include "SearchSettings.h"
#include "SerialMask.h"
#include "Ui.h"

inline constexpr const char* kSearchWaitText = "Идет поиск счетчиков.";
inline constexpr const char* kSearchDone = "Поиск завершен";
inline constexpr const char* kSearchStopped = "Поиск прерван";
inline constexpr const char* kSearchLineBusy = "COM-порт занят. Перед поиском счетчиков закройте соединение.";
inline constexpr const char* kSearchNeedsSerialAddressing =
    "Поиск счетчиков возможен только с адресацией по заводскому номеру [S/N]";

enum class SearchEnd {
  Complete,      // the whole range was walked
  CountReached,  // the wanted number of meters was found
  Cancelled,     // "Отмена": the list keeps what was found
  Failed,        // the line could not be used, or failed on the way
  BadRange,      // the bounds were refused before anything was sent
};

struct TSearchStatus {
  std::uint32_t value = 0;    // progress bar position
  std::uint32_t maximum = 0;  // its maximum
  std::string mask;           // the mask being probed
  int probes = 0;             // probes done
  std::int64_t leftMs = 0;    // estimate of the time the rest will take
  std::string text;           // "Запросов: 37, осталось около 1:05"
};

struct TSearchObserver {
  std::function<void(const std::string& serial)> found;  // the moment a meter is listed
  std::function<void(const TSearchStatus&)> status;      // before every probe
};

struct TSearchOutcome {
  SearchEnd end = SearchEnd::Failed;
  std::string message;  // what to tell the person
  MessageIcon icon = MessageIcon::Information;  // a refused range is an error of the input
  int probes = 0;
  // Whether the list is this search's answer: a walk that ran to its end, or one that
  // stopped part way with meters found. A search that failed before its first probe
  // (or was refused) leaves every earlier list as it was.
  bool listUsable = false;
};

class TMeterSearch {
 public:
  TMeterSearch();
  ~TMeterSearch();

  // Frees the line before the search opens it (the program's own link to the meter).
  std::function<void()> freeLine;

  TSearchOutcome Run(const std::string& description, const TSearchSettings& settings,
                     const TSearchObserver& observer = {});

  // The meters of the last walk, in the order found.
  const std::vector<std::string>& Found() const { return found_; }
  TConnection& Connection() { return *connection_; }

 private:
  SearchEnd walk(const TSearchSettings& settings, const TSearchBounds& bounds, const TSearchObserver& observer,
                 int& probes);

  std::unique_ptr<TConnection> connection_;
  std::vector<std::string> found_;
};
