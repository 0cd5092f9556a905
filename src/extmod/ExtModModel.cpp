/*
 * Builds the dialog's model and answers which controls are enabled. The constructor decides
 * whether the meter has two slots, takes the module code from the descriptor accordingly, refuses
 * an unknown code, and only then fills the form's default texts, ticks and list choices. Enabled
 * gives each field's enabled state from the current ticks of the Wi-Fi boxes and radio buttons.
 * DigitsOnly names the fields whose keyboard input is limited to digits.
 */
#include "ExtModModel.h"

#include <stdexcept>

#include "ModuleSelection.h"

namespace extmod {

namespace {

// What the form shows before anything is read or loaded. The working copies stay zero:
// these texts reach them only through an edit, a read or a file.
void setFormDefaults(ExtModModel& m) {
  const std::pair<Field, const char*> texts[] = {
      {Field::NTPServerEdit, kDefaultTimeServer},
      {Field::NTPPortEdit, "123"},
      {Field::UTCEdit, "+3"},
      {Field::GsmExchangeTimeoutEdit, "60"},
      {Field::GsmServerTimeoutEdit, "1800"},
      {Field::GsmRepeatTimeoutEdit, "300"},
      {Field::NTPSyncTimeEdit, "24"},
      {Field::NTPAboveTimeEdit, "1"},
      {Field::NTPBelowTimeEdit, "60"},
      {Field::MaxClientsEdit, "1"},
      {Field::Port1Edit, "0"},
      {Field::Port2Edit, "0"},
      {Field::Port3Edit, "0"},
      {Field::Port4Edit, "0"},
      {Field::ExchangeTimeoutEdit, "0"},
      {Field::RecoverTimeoutEdit, "0"},
      {Field::chlSAPEdit, "1"},
      {Field::ServerPortEdit, "10001"},
      {Field::ExchangeTimeoutWIFIEdit, "60"},
      {Field::RecoverTimeoutWIFIEdit, "1100"},
      {Field::RepeateConnectWIFIEdit, "30"},
  };
  for (const auto& [field, text] : texts) m.mutableField(field).text = text;
  for (Field f : {Field::cbServer, Field::cbRouter, Field::cbNetbios, Field::rbAutoIPJAP, Field::rbAutoDHCPSAP})
    m.mutableField(f).checked = true;
  m.mutableField(Field::ecnSAPCombo).index = 3;  // "WPA_WPA2_PSK"
  m.mutableField(Field::cbGsmRadioMode).index = 0;  // "авто"
  m.mutableField(Field::cbAuthMethod).index = 0;    // "-"
}

// A plain linear scan; each set passed to it holds at most ten fields.
bool among(Field f, std::initializer_list<Field> set) {
  for (Field g : set)
    if (f == g) return true;
  return false;
}

}  // namespace

ExtModModel::ExtModModel(const DialogInputs& in) : inputs(in) {
  // twoSlot has to be known first, because it picks which descriptor reading becomes the module
  // code.
  twoSlot = IsTwoSlotFirmware(inputs.meterFirmware);
  // Firmware without two slots has only slot 1, so the slot given by the caller is replaced by 2.
  if (!twoSlot) inputs.slot = 2;
  moduleCode = twoSlot ? inputs.descriptor.installed() : inputs.descriptor.configured();
  // The throw comes before the defaults are set, so no page is ever filled for a code that has
  // none.
  if (!KnownModuleCode(moduleCode)) throw std::runtime_error(kUnknownModule);
  // Uses the slot after the one-slot correction, so on such a meter the channel always starts at
  // 2.
  channel = inputs.slot;
  setFormDefaults(*this);
}

bool ExtModModel::Enabled(Field f) const {
  // Display-only fields are tested first, so no tick can ever enable them.
  if (among(f, {Field::cbInterface1, Field::cbInterface2, Field::cbGsmCSD, Field::cbGsmSMS, Field::cbGsmGPRS,
                Field::cbGsmROUTER}))
    return false;
  const bool jap = (*this)[Field::cbJAP].checked;
  const bool sap = (*this)[Field::cbSAP].checked;
  if (among(f, {Field::ssidJAPEdit, Field::pswJAPEdit, Field::macJAPEdit, Field::rbAutoIPJAP, Field::rbManualIPJAP}))
    return jap;
  if (among(f, {Field::ipJAPEdit, Field::maskJAPEdit, Field::gwJAPEdit}))
    return jap && (*this)[Field::rbManualIPJAP].checked;
  if (among(f, {Field::ssidSAPEdit, Field::cbHideSAP, Field::pswSAPEdit, Field::ecnSAPCombo, Field::chlSAPEdit,
                Field::ipSAPEdit, Field::maskSAPEdit, Field::gwSAPEdit, Field::rbAutoDHCPSAP, Field::rbManualDHCPSAP}))
    return sap;
  if (among(f, {Field::ip1DHCPSAPEdit, Field::ip2DHCPSAPEdit})) return sap && (*this)[Field::rbManualDHCPSAP].checked;
  // Every other field, including those of the other pages, is enabled.
  return true;
}

// The GSM number fields are not in this set, so their keyboard input is not filtered.
bool DigitsOnly(Field f) {
  return among(f, {Field::Port1Edit, Field::Port2Edit, Field::Port3Edit, Field::Port4Edit, Field::chlSAPEdit,
                   Field::ServerPortEdit, Field::ExchangeTimeoutWIFIEdit, Field::RecoverTimeoutWIFIEdit,
                   Field::RepeateConnectWIFIEdit});
}

}  // namespace extmod
