/*
 * Maps a status code to the text the user reads and builds the exception from that text, so what()
 * and Code always describe the same status.
 */
#include "DeviceException.h"

std::string TDeviceException::MessageFor(int code) {
  switch (code) {
    case 0: return "ОК";
    case 1: return "Функция недоступна";
    case 2: return "Параметр недоступен";
    case 3: return "Аргумент недоступен";
    case 4: return "Несанкционированный доступ";
    case 5: return "Блок данных поврежден";
    case 6: return "Запрашиваемая операция с EEPROM невыполнима";
    case 7: return "Устройство занято";
    case 8: return "Ошибка обмена";
    case 100: return "Ошибка при конфигурировании порта";
    case 101: return "Ошибка при открытии порта";
    case 102: return "Ошибка при передаче";
    case 103: return "Нет связи с прибором";
    case 104: return "Ошибка CRC в принятом сообщении";
    // A code outside the table still gets a message, with the number in it: 9 gives the
    // unrecognised-error text ending in "(9)".
    default: return "Нераспознанная ошибка (" + std::to_string(code) + ")";
  }
}

TDeviceException::TDeviceException(int code) : std::runtime_error(MessageFor(code)), Code(code) {}
