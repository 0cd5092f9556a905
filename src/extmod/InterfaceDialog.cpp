// The serial interface dialog's Read and Write, each in the dialog's own envelope.
#include "InterfaceDialog.h"

#include <exception>
#include <stdexcept>

#include "ExtModExchange.h"
#include "Ui.h"

namespace extmod {

namespace {

constexpr int kAuthorizeAny = kAuthDefaultMain | kAuthDefaultAdditional | kAuthPromptMain | kAuthPromptAdditional;  // 15

int listIndex(int index, int count) { return index >= 0 && index < count ? index : -1; }

// Connect, and on the module side route the link to the module: the channel in mode 1
// while the meter has not refused it (a refusal is remembered: the meter is not asked
// again in this dialog), and module addressing either way.
void openSide(TDevice& device, InterfaceDialogModel& model, const TModuleLink& link, bool& opened) {
  link.Open(device);
  opened = true;
  if (model.side != kSideModule) return;
  if (model.channel >= 0) model.channel = device.OpenModuleChannel(model.channel, kChannelInterface);
  device.Connection->ControllerMode = true;
}

// The closing steps, for both sides and whatever came before: the link back to the meter,
// the channel closed while the channel number holds one, the port closed. They run under
// a wait window of their own, so a read the person cancelled still routes the meter back
// (the cancelled window would refuse every request). Errors of routing back are of no
// interest; a failing disconnect is reported only when nothing failed before it.
void closeSide(TDevice& device, const InterfaceDialogModel& model, bool opened, bool failed) {
  TWait wait;
  device.Connection->ControllerMode = false;
  if (opened && model.channel >= 0) device.CloseModuleChannel();
  try {
    device.Disconnect();
  } catch (const std::exception&) {
    if (!failed) throw;
  }
}

void runInterfaceEnvelope(TDevice& device, InterfaceDialogModel& model, const TModuleLink& link,
                          const std::function<void()>& requests) {
  std::exception_ptr failure;
  bool opened = false;
  {
    TWait wait;
    try {
      openSide(device, model, link, opened);
      requests();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  closeSide(device, model, opened, failure != nullptr);
  if (failure) std::rethrow_exception(failure);
}

InterfaceRecord readRecord(TDevice& device, const InterfaceDialogModel& model) {
  const Bytes b = ReadBlock(device, kParamInterface, model.recordIndex(), kInterfaceSize);
  return DecodeInterface(b.data(), static_cast<int>(b.size()));
}

}  // namespace

std::uint8_t InterfaceDialogModel::recordIndex() const {
  return side == kSideModule ? 1 : static_cast<std::uint8_t>(slot);
}

void InterfaceDialogModel::SetBaud(int index) { lists.baud = listIndex(index, static_cast<int>(kBaudTexts.size())); }
void InterfaceDialogModel::SetStop(int index) { lists.stop = listIndex(index, kStopItems); }
void InterfaceDialogModel::SetParity(int index) { lists.parity = listIndex(index, kParityItems); }

std::string InterfaceDialogCaption(int side) {
  return side == kSideModule ? "Интерфейс модуля" : "Интерфейс счетчика";
}

void ReadInterfaceDialog(TDevice& device, InterfaceDialogModel& model, const TModuleLink& link) {
  runInterfaceEnvelope(device, model, link, [&] { model.lists = ChoiceOf(readRecord(device, model)); });
}

bool WriteInterfaceDialog(TDevice& device, InterfaceDialogModel& model, const TModuleLink& link) {
  // A list without selection (a failed read, or a value the lists do not hold) would
  // write parity 0xFF or stop bits 0 into the meter: refused before the line is touched.
  const InterfaceChoice& c = model.lists;
  if (c.baud < 0 || c.stop < 0 || c.parity < 0) throw std::runtime_error(kBadInterfaceParams);
  bool written = false;
  runInterfaceEnvelope(device, model, link, [&] {
    const InterfaceRecord current = readRecord(device, model);
    const InterfaceRecord next = RecordFrom(current, model.lists);
    if (next.bytes == current.bytes) return;
    device.Authorize(kAuthorizeAny);
    // The access ends with the write, whether it succeeds or not.
    TAccessGuard access(device);
    WriteBlock(device, kParamInterface, model.recordIndex(), Bytes(next.bytes.begin(), next.bytes.end()));
    access.Close();
    written = true;
  });
  return written;
}

}  // namespace extmod
