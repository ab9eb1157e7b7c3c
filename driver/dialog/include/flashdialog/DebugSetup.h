#pragma once
// The "Flash Download" dialog (template 103): the user's download options
// between the settings record, the dialog's controls and the settings file.
// The behaviour is written against platform::DialogControls, so it runs on
// the real window and, without one, on a platform::DialogForm.
#include <functional>
#include <string>
#include <vector>

#include "driverconfig/DriverConfig.h"
#include "platform/DialogForm.h"
#include "platform/ModalDialog.h"

namespace flashdialog {

constexpr int kTemplateId = 103;
enum ControlId : int {
  IdOk = 1,
  IdCancel = 2,
  IdEraseFullChip = 1002,
  IdEraseSectors = 1003,
  IdDoNotErase = 1004,
  IdProgram = 1005,
  IdResetAndRun = 1006,
  IdVerify = 1007,
  IdLoadCodeWithInfo = 1008,
  IdInfoSettings = 1009,
  IdPortSpeed = 1010,
  IdIcPower = 1011,
  IdPortSpeedLabel = 1012,
  IdIcPowerLabel = 1013,
  IdFlashGroup = 1014,
  IdInfoGroup = 1015,
  IdMcu = 1016,
  IdEraseFullEeprom = 1018,
  IdEepromDoNotErase = 1019,
};

// The dialog's result when the support folder holds no MCU.
constexpr int kNoMcuResult = 0;
extern const char* const kNoMcuMessage;
// Caption of the boxes the dialog shows without one of their own.
extern const char* const kDefaultCaption;

struct TooltipText {
  int id;
  const char* text;
};
// The nine tooltips, in registration order.
const std::vector<TooltipText>& Tooltips();
// The controls of template 103 in tab order, as a form without a window
// builds them.
const std::vector<platform::ControlDefinition>& Controls();

class DebugSetup final : public platform::DialogBehaviour {
public:
  // The MCU list comes from the driver's support folder unless a test gives one.
  explicit DebugSetup(DriverConfig& config,
                      std::function<std::vector<std::string>()> listMcus = nullptr);

  void OnInit(platform::DialogControls& controls) override;
  void OnCommand(platform::DialogControls& controls, int id, int notification) override;

  // Without a window there is no MCU box to fill: the support folder is not
  // consulted and an empty one does not close the dialog.
  void SkipMcuList() { skipMcuList_ = true; }

  const std::vector<std::string>& Mcus() const { return mcus_; }
  bool Opened() const { return opened_; }

private:
  void StoreAndClose(platform::DialogControls& controls);
  void McuChosen(platform::DialogControls& controls);
  void LoadCodeWithInfoClicked(platform::DialogControls& controls);
  void InfoSettingsClicked(platform::DialogControls& controls);

  DriverConfig& config_;
  std::function<std::vector<std::string>()> listMcus_;
  std::vector<std::string> mcus_;
  bool skipMcuList_ = false;
  bool opened_ = false;
};

// Path of a model's info configure program in the support folder.
std::string InfoProgramPath(const std::string& mcu);

} // namespace flashdialog

// DllUv3Cap (1): runs the dialog on template 103 of the module that contains
// this code, modally and without a parent; OK stores the controls in
// config.Settings and writes the settings file. Returns the dialog's result:
// 1 OK, 2 Cancel, 0 no MCU found, -1 the dialog could not be shown (on builds
// without windows the settings are still read, as the dialog's opening does).
int RunFlashDownloadDialog(DriverConfig& config);
