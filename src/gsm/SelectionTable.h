#pragma once
// Which data a recipient receives, and at which period: the rows of the selection grid,
// each naming the bit of the profile record that one check mark is.
#include <array>
#include <cstdint>

#include "GsmSettings.h"

namespace gsm {

// Column bits of a row's column set.
inline constexpr std::uint32_t kColEvent = 1u << 31;
inline constexpr std::uint32_t kColInterval = 1u << 16;
inline constexpr std::uint32_t kColHalfHour = 1u << 17;
inline constexpr std::uint32_t kColHour = 1u << 18;
inline constexpr std::uint32_t kColDay = 1u << 19;
inline constexpr std::uint32_t kColMonth = 1u << 20;
inline constexpr std::uint32_t kColYear = 1u << 21;
inline constexpr std::uint32_t kColPeriods = kColInterval | kColHalfHour | kColHour | kColDay | kColMonth | kColYear;

struct SelectionColumn {
  const char* title;
  int width;         // initial width in pixels
  std::uint32_t bit; // 0 for the caption column
};
inline constexpr int kSelectionColumns = 8;  // column 0 holds the captions
const std::array<SelectionColumn, kSelectionColumns>& SelectionColumns();

struct SelectionRow {
  const char* caption;   // empty: the end of the table
  bool header;           // group caption, no check marks
  std::uint32_t columns; // column set
  int word;              // W: 0 for word 0; else the word of the first period column
  std::uint32_t mask;    // M
};
inline constexpr int kSelectionRows = 51;
// The 51 rows followed by the end row (empty caption). Grid row i is table row i - 1.
const std::array<SelectionRow, kSelectionRows + 1>& SelectionTable();

// Whether the row has a check mark in grid column (1..7).
bool HasCell(const SelectionRow& row, int column);
// The profile word a cell lives in.
int CellWord(const SelectionRow& row, int column);
// An item that is always sent: drawn marked, clicking changes nothing.
bool AlwaysSent(const SelectionRow& row, int column);
bool CellMarked(const ProfileRecord& record, const SelectionRow& row, int column);
// A click on the cell; false when the cell has no check mark or cannot change.
bool ToggleCell(ProfileRecord& record, const SelectionRow& row, int column);

}  // namespace gsm
