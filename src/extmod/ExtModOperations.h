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

// Checks the fields of the current module kind and rebuilds the Ethernet and Wi-Fi
// working copies from them; throws ValidationError at the first failure.
void Validate(ExtModModel& model);

// The operation envelope: connect with the connection text, open the module channel in
// the given mode when the module needs it (GSM on a two-slot meter), address the module,
// run the requests, and always run the closing steps and disconnect. Errors are thrown
// after the closing steps (the caller shows them).
enum ChannelMode : int { kChannelRead = 2, kChannelState = 5, kChannelInterface = 1 };
void RunInEnvelope(TDevice& device, ExtModModel& model, const std::string& connection, int channelMode,
                   const std::function<void()>& requests);

// Read and Write, each a whole envelope. Write validates first (nothing is sent when that
// fails) and refuses when no Read of this model has completed.
void ReadModule(TDevice& device, ExtModModel& model, const std::string& connection);
void WriteModule(TDevice& device, ExtModModel& model, const std::string& connection);

// The configuration file (*.mod): only GSM, Ethernet and Wi-Fi modules have one.
bool HasFileLayout(int moduleCode);
// Validates, then writes the page's keys (throws ValidationError or the file error).
void SaveModFile(ExtModModel& model, const std::string& path);
// Puts the file's values into the fields through the field rules; sends nothing.
void LoadModFile(ExtModModel& model, const std::string& path);

}  // namespace extmod
