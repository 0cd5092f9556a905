/*
 * Holds the constant layout of the selection grid: eight columns and 51 rows, each row naming the
 * grid columns that carry a check mark and the profile-word bit that mark is. A mark in the event
 * column lives in word 0 under the row's mask. A mark in a period column lives in words 1 to 6,
 * one word per column. HasCell gates the other functions. ToggleCell flips the bit in the record
 * it is given, so the grid edits the profile in place.
 */
#include "SelectionTable.h"

namespace gsm {

namespace {

// No column bits, so HasCell is false for every column of a header.
constexpr SelectionRow header(const char* caption) { return {caption, true, 0, 0, 0}; }
// Sent with every event, whatever the profile says.
constexpr SelectionRow always(const char* caption) { return {caption, false, kColEvent, 0, 0}; }
// A single-choice item: one bit of word 0.
constexpr SelectionRow event(const char* caption, int bit) { return {caption, false, kColEvent, 0, 1u << bit}; }
// A periodic item: bit of the words of the period columns it offers (word 1 Интервал .. 6 Год).
constexpr SelectionRow periodic(const char* caption, std::uint32_t columns, int bit) {
  // Word 1 belongs to the first period column. Example: "Ток" (bit 1) in the Час column, grid
  // column 4, lives in word 1 + 4 - 2 = 3 under mask 0x2.
  return {caption, false, columns, 1, 1u << bit};
}

// The array index is the grid column; column 0 has bit 0 and holds only captions.
constexpr std::array<SelectionColumn, kSelectionColumns> kColumns{{
    {"Показания счетчика", 325, 0},
    {"Событие", 35, kColEvent},
    {"Интервал", 35, kColInterval},
    {"Получас", 35, kColHalfHour},
    {"Час", 35, kColHour},
    {"День", 35, kColDay},
    {"Месяц", 35, kColMonth},
    {"Год", 35, kColYear},
}};

// A bit number appears in several rows only in different words: event bit 15 ("Состояния сети") is
// in word 0, periodic bit 15 ("На начало года") in the year word 6.
constexpr std::array<SelectionRow, kSelectionRows + 1> kRows{{
    header("   Конфигурация"),
    always("Тип"),
    always("Заводской номер"),
    event("Версия ПО", 19),
    event("ID пользователя", 10),
    event("Сетевой адрес", 11),
    event("Коэффициенты трансформации U,I", 12),
    header("   Текущие значения"),
    always("Дата и время"),
    header("   Мгновенные значения"),
    periodic("Напряжение", kColPeriods, 0),
    periodic("Ток", kColPeriods, 1),
    periodic("Активная мощность", kColPeriods, 2),
    periodic("Реактивная мощность", kColPeriods, 3),
    periodic("Коэффициент мощности", kColPeriods, 4),
    periodic("Частота", kColPeriods, 5),
    header("   Мощность (P+,P-,Q+,Q-)"),
    periodic("За тарифный период", kColInterval, 6),
    event("Максимальная усредненная", 14),
    header("   Энергия (E+,E-,R+,R-)"),
    periodic("Всего от сброса", kColPeriods, 7),
    periodic("На начало суток", kColDay, 17),
    periodic("На начало месяца", kColMonth, 16),
    periodic("На начало года", kColYear, 15),
    periodic("Приращение за сутки", kColDay, 10),
    periodic("Приращение за месяц", kColMonth, 9),
    periodic("Приращение за год", kColYear, 8),
    periodic("Срез за тарифный период", kColInterval, 11),
    header("   Потери (I2,U2)"),
    periodic("Приращение за сутки", kColDay, 14),
    periodic("Приращение за месяц", kColMonth, 13),
    periodic("Приращение за год", kColYear, 12),
    header("   Архив"),
    event("Состояния сети", 15),
    event("Ошибок", 16),
    event("Внешних воздействий", 17),
    event("Мониторинга", 18),
    header("   Выбор направлений"),
    event("P+, E+", 24),
    event("P-, E-", 25),
    event("Q+, R+", 26),
    event("Q-, R-", 27),
    header("   Выбор тарифных значений"),
    event("Тариф A", 0),
    event("Тариф B", 1),
    event("Тариф C", 2),
    event("Тариф D", 3),
    event("Тариф E", 4),
    event("Тариф F", 5),
    event("Тариф G", 6),
    event("Тариф H", 7),
    {"", false, 0, 0, 0},
}};

// Returns a reference into the caller's record, so ToggleCell changes that record itself.
std::uint32_t& wordOf(ProfileRecord& record, const SelectionRow& row, int column) {
  return record.words[static_cast<std::size_t>(CellWord(row, column))];
}

}  // namespace

const std::array<SelectionColumn, kSelectionColumns>& SelectionColumns() { return kColumns; }
const std::array<SelectionRow, kSelectionRows + 1>& SelectionTable() { return kRows; }

// Rejects column 0 and columns past 7; after this check CellWord stays in 0..6 and never indexes
// past the record's 8 words.
bool HasCell(const SelectionRow& row, int column) {
  if (column < 1 || column >= kSelectionColumns) return false;
  return (row.columns & kColumns[static_cast<std::size_t>(column)].bit) != 0;
}

// Does no range check of its own; a word-0 row maps every column to word 0.
int CellWord(const SelectionRow& row, int column) {
  if (row.word == 0) return 0;
  if (column == 1) return row.word;
  return row.word + column - 2;
}

bool AlwaysSent(const SelectionRow& row, int column) {
  // Only the rows built by always() match: not a header, the event column alone, and no mask.
  return !row.header && column == 1 && row.columns == kColEvent && row.mask == 0;
}

bool CellMarked(const ProfileRecord& record, const SelectionRow& row, int column) {
  if (!HasCell(row, column)) return false;
  if (AlwaysSent(row, column)) return true;
  return (record.words[static_cast<std::size_t>(CellWord(row, column))] & row.mask) != 0;
}

bool ToggleCell(ProfileRecord& record, const SelectionRow& row, int column) {
  if (!HasCell(row, column) || row.mask == 0) return false;
  // XOR, so a second click on the same cell restores the bit.
  wordOf(record, row, column) ^= row.mask;
  return true;
}

}  // namespace gsm
