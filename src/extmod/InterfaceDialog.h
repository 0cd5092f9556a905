#pragma once
// The serial interface dialog of the GSM page ("Интерфейс счетчика", "Интерфейс модуля"):
// the interface record of the slot in the meter, or the module's own record behind the
// module channel, read into four lists and written back when the person changed it.
// The dialog's window only shows this model and passes list choices into it.
#include <string>

#include "Device.h"
#include "ExtModBlocks.h"
#include "ExtModOperations.h"

namespace extmod {

enum InterfaceSide : int { kSideMeter = 0, kSideModule = 1 };

// The extension dialog's own message for interface lists that name no value.
inline constexpr const char* kBadInterfaceParams = "Неверные параметры дополнительного интерфейса";

struct InterfaceDialogModel {
  // The channel number is the dialog's own copy: a refusal met here never changes the
  // extension dialog's.
  InterfaceDialogModel(int side, int slot, int channel) : side(side), slot(slot), channel(channel) {}

  int side;     // kSideMeter or kSideModule
  int slot;     // 2 slot 1, 3 slot 2: the meter's record of the slot in parameter 23
  int channel;  // the slot until the meter refuses the channel, then -1 for good
  InterfaceChoice lists;  // type (display only), baud, stop bits, parity; -1 no selection

  // The record this dialog reads and writes: 23/1 in the module, 23/slot in the meter.
  std::uint8_t recordIndex() const;
  // A choice the person makes in one of the three lists the dialog edits (the type is
  // display only). An index outside the list leaves it without selection.
  void SetBaud(int index);
  void SetStop(int index);
  void SetParity(int index);
};

// "Интерфейс модуля" (module side) or "Интерфейс счетчика" (meter side).
std::string InterfaceDialogCaption(int side);

// Read: the current record into the lists. Its own envelope: connect; on the module side
// open the channel in mode 1 (while not refused) and address the module; then, whatever
// happened, the closing steps under a fresh wait window (back to the meter, channel
// closed while the channel number holds, disconnect). Errors are thrown after them.
void ReadInterfaceDialog(TDevice& device, InterfaceDialogModel& model, const TModuleLink& link);

// Write: refuses lists without selection before anything is sent; otherwise reads the
// current record again and, only when the record built from the lists differs, obtains
// access with the main or additional password, writes it and ends the access. True when
// a record was written.
bool WriteInterfaceDialog(TDevice& device, InterfaceDialogModel& model, const TModuleLink& link);

}  // namespace extmod
