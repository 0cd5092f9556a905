#pragma once
// What the dialog's buttons and menu run, without any window: the validation routine,
// Read and Write of every module kind inside the operation envelope, and the
// configuration file. The dialog shows the model after each of these, whether it
// returned or threw.
#include <functional>
#include <stdexcept>
#include <string>

#include "Device.h"
#include "ExtModModel.h"

namespace extmod {

// A validation failure: the message, and the control to focus first (Field::None: the
// focus stays where it is).
class ValidationError : public std::runtime_error {
 public:
  ValidationError(Field field, const std::string& message) : std::runtime_error(message), field(field) {}
  Field field;
};

// How an operation reaches the meter. The dialog and the macros name the connection by
// its text (TDevice::Connect with it); a caller that holds a port of its own can open it
// itself. A connection text converts to a link, so the text can be passed as it is.
class TModuleLink {
 public:
  TModuleLink(const std::string& connection);  // NOLINT(google-explicit-constructor)
  TModuleLink(const char* connection);         // NOLINT(google-explicit-constructor)
  explicit TModuleLink(std::function<void(TDevice&)> open);
  void Open(TDevice& device) const { open_(device); }

 private:
  std::function<void(TDevice&)> open_;
};

// Checks the fields of the current module kind and rebuilds the Ethernet and Wi-Fi
// working copies from them; throws ValidationError at the first failure.
void Validate(ExtModModel& model);

// The operation envelope: connect with the connection text, open the module channel in
// the given mode when the module needs it (GSM on a two-slot meter), address the module,
// run the requests, and always run the closing steps and disconnect. Errors are thrown
// after the closing steps (the caller shows them). The state view runs without the wait
// window: the dialog stays usable while it polls.
enum ChannelMode : int { kChannelRead = 2, kChannelState = 5, kChannelInterface = 1 };
enum class WaitWindow { Shown, Hidden };
void RunInEnvelope(TDevice& device, ExtModModel& model, const TModuleLink& link, int channelMode,
                   const std::function<void()>& requests, WaitWindow wait = WaitWindow::Shown);

// Read and Write, each a whole envelope. Write refuses when no Read of this model has
// completed, then validates (nothing is sent when either fails). A Read that fails
// leaves the model without a completed read, so no Write sends half-read copies.
inline constexpr const char* kNoReadYet = "Запись невозможна: конфигурация модуля не прочитана";
void ReadModule(TDevice& device, ExtModModel& model, const TModuleLink& link);
void WriteModule(TDevice& device, ExtModModel& model, const TModuleLink& link);

// The access procedure: requirement 4 needs the main password (Authorize 5, memo 12),
// requirement 8 the main or the additional one (Authorize 15, memo 8). Nothing is asked
// when the memo already covers the requirement ((memo & r) == r).
inline constexpr int kNeedMain = 4, kNeedAny = 8;
void ObtainAccess(TDevice& device, ExtModModel& model, int requirement);

// The configuration file (*.mod): only GSM, Ethernet and Wi-Fi modules have one.
bool HasFileLayout(int moduleCode);
// For a module kind with a file layout: validates, then writes the page's keys into the
// file (other sections and keys of an existing file stay) in one replace of the whole
// file; a new file is readable by its owner only. Does nothing for other kinds. Throws
// ValidationError or the file error. False when nothing was saved (no layout).
bool SaveModFile(ExtModModel& model, const std::string& path);
// Puts the file's values into the fields through the field rules; sends nothing. A file
// that does not exist or cannot be read is an error (the defaults are not a configuration).
// False when the kind has no layout (nothing loaded).
bool LoadModFile(ExtModModel& model, const std::string& path);
// Throws "Файл ... не найден" (or that it cannot be read) unless the file can be read.
void RequireReadableFile(const std::string& path);
// Whether the file holds a section of the module kind's own layout.
bool FileHoldsLayout(int moduleCode, const std::string& path);

}  // namespace extmod
