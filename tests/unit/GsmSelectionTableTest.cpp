// The data selection grid: every row and every cell against the table of the module's
// profile record bits.
#include <gtest/gtest.h>

#include "SelectionTable.h"

using namespace gsm;

namespace {

// One row as the module's documentation lists it: "H" header; "A" always sent;
// "E<n>" Событие = word 0 bit n; otherwise the period columns it has ("I", "D", "M",
// "Y" or "IHHDMY" for all six) and the bit n of their words.
struct Expected {
  const char* caption;
  // One of "H", "A", "E", "all" for every period column, or a single period letter.
  const char* cells;
  // The bit within each word the row's cells set.
  int bit;
};

// Rows in screen order. The test requires their count to equal kSelectionRows.
const Expected kExpected[] = {
    {"   Конфигурация", "H", 0},
    {"Тип", "A", 0},
    {"Заводской номер", "A", 0},
    {"Версия ПО", "E", 19},
    {"ID пользователя", "E", 10},
    {"Сетевой адрес", "E", 11},
    {"Коэффициенты трансформации U,I", "E", 12},
    {"   Текущие значения", "H", 0},
    {"Дата и время", "A", 0},
    {"   Мгновенные значения", "H", 0},
    {"Напряжение", "all", 0},
    {"Ток", "all", 1},
    {"Активная мощность", "all", 2},
    {"Реактивная мощность", "all", 3},
    {"Коэффициент мощности", "all", 4},
    {"Частота", "all", 5},
    {"   Мощность (P+,P-,Q+,Q-)", "H", 0},
    {"За тарифный период", "I", 6},
    {"Максимальная усредненная", "E", 14},
    {"   Энергия (E+,E-,R+,R-)", "H", 0},
    {"Всего от сброса", "all", 7},
    {"На начало суток", "D", 17},
    {"На начало месяца", "M", 16},
    {"На начало года", "Y", 15},
    {"Приращение за сутки", "D", 10},
    {"Приращение за месяц", "M", 9},
    {"Приращение за год", "Y", 8},
    {"Срез за тарифный период", "I", 11},
    {"   Потери (I2,U2)", "H", 0},
    {"Приращение за сутки", "D", 14},
    {"Приращение за месяц", "M", 13},
    {"Приращение за год", "Y", 12},
    {"   Архив", "H", 0},
    {"Состояния сети", "E", 15},
    {"Ошибок", "E", 16},
    {"Внешних воздействий", "E", 17},
    {"Мониторинга", "E", 18},
    {"   Выбор направлений", "H", 0},
    {"P+, E+", "E", 24},
    {"P-, E-", "E", 25},
    {"Q+, R+", "E", 26},
    {"Q-, R-", "E", 27},
    {"   Выбор тарифных значений", "H", 0},
    {"Тариф A", "E", 0},
    {"Тариф B", "E", 1},
    {"Тариф C", "E", 2},
    {"Тариф D", "E", 3},
    {"Тариф E", "E", 4},
    {"Тариф F", "E", 5},
    {"Тариф G", "E", 6},
    {"Тариф H", "E", 7},
};

// The word a click in column (1..7) of the expected row must change; -1: no cell.
int expectedWord(const Expected& e, int column) {
  // For example, a "D" row in column 5 gives word 4, and an "all" row gives column minus one for
  // any column from 2 to 7.
  const std::string cells = e.cells;
  if (cells == "H") return -1;
  if (cells == "A" || cells == "E") return column == 1 ? 0 : -1;
  if (column == 1) return -1;
  const int word = column - 1;  // Интервал word 1 .. Год word 6
  // Column 2 is I, columns 3 and 4 are H, and 5, 6 and 7 are D, M and Y. The column test below
  // stops single-letter rows at 3 and 4, so only "all" rows have cells there.
  const char letter = "  IHHDMY"[column];
  if (cells == "all") return word;
  return cells.size() == 1 && cells[0] == letter && (column == 2 || column >= 5) ? word : -1;
}

}  // namespace

// Column 0 carries no bit. Событие is bit 31, and the six period columns are bits 16 to 21. Each
// is 35 wide, next to the 325-wide caption column.
TEST(SelectionTable, ColumnsTitlesWidthsAndBits) {
  const auto& c = SelectionColumns();
  const char* titles[] = {"Показания счетчика", "Событие", "Интервал", "Получас", "Час", "День", "Месяц", "Год"};
  const std::uint32_t bits[] = {0, 1u << 31, 1u << 16, 1u << 17, 1u << 18, 1u << 19, 1u << 20, 1u << 21};
  for (int i = 0; i < kSelectionColumns; ++i) {
    EXPECT_STREQ(c[i].title, titles[i]);
    EXPECT_EQ(c[i].width, i == 0 ? 325 : 35);
    EXPECT_EQ(c[i].bit, bits[i]);
  }
}

TEST(SelectionTable, EveryCellIsTheBitOfItsRowAndPeriod) {
  const auto& table = SelectionTable();
  ASSERT_EQ(std::size(kExpected), static_cast<std::size_t>(kSelectionRows));
  // One entry past the last row, with an empty caption, ends the table.
  EXPECT_STREQ(table[kSelectionRows].caption, "");
  for (int r = 0; r < kSelectionRows; ++r) {
    const Expected& e = kExpected[r];
    const SelectionRow& row = table[static_cast<std::size_t>(r)];
    SCOPED_TRACE(std::to_string(r + 1) + " " + e.caption);
    EXPECT_STREQ(row.caption, e.caption);
    EXPECT_EQ(row.header, std::string(e.cells) == "H");
    for (int column = 1; column < kSelectionColumns; ++column) {
      SCOPED_TRACE("column " + std::to_string(column));
      const int word = expectedWord(e, column);
      // A fresh record for each cell, so every toggle is checked starting from the empty record.
      ProfileRecord record;
      // An always-sent row shows a marked cell in column 1 that a click cannot change, and the
      // click leaves the record as it was.
      if (std::string(e.cells) == "A" && column == 1) {
        EXPECT_TRUE(HasCell(row, column));
        EXPECT_TRUE(CellMarked(record, row, column));
        EXPECT_FALSE(ToggleCell(record, row, column));
        EXPECT_EQ(record.words, ProfileRecord{}.words);
        continue;
      }
      EXPECT_EQ(HasCell(row, column), word >= 0);
      if (word < 0) {
        EXPECT_FALSE(ToggleCell(record, row, column));
        EXPECT_EQ(record.words, ProfileRecord{}.words);
        continue;
      }
      EXPECT_FALSE(CellMarked(record, row, column));
      // One click sets exactly bit e.bit in the expected word. A second click brings back the
      // empty record.
      ASSERT_TRUE(ToggleCell(record, row, column));
      ProfileRecord expected;
      expected.words[static_cast<std::size_t>(word)] = 1u << e.bit;
      EXPECT_EQ(record.words, expected.words);
      EXPECT_TRUE(CellMarked(record, row, column));
      ToggleCell(record, row, column);
      EXPECT_EQ(record.words, ProfileRecord{}.words);
    }
  }
}

TEST(SelectionTable, NoRowTouchesTheModuleFlags) {
  for (int r = 0; r < kSelectionRows; ++r) {
    const auto& row = SelectionTable()[static_cast<std::size_t>(r)];
    // Event rows share word 0 with the module-wide flags and the profile-enabled bit. A row mask
    // covering those bits would let a click in the grid change them.
    if (row.word == 0) {
      EXPECT_EQ(row.mask & (kModuleWideBits | kBitProfileEnabled), 0u) << row.caption;
    }
  }
}
