#pragma once
// The transfer-with-progress step shared by the code upload of the debug port
// and the program and read-back steps of the downloads: it runs on the
// progress dialog's worker, moves one area on a thread of its own and forwards
// the request module's progress to the dialog every 20 ms.
#include <functional>

namespace portwright {

class Rom;

// The texts of one kind of transfer. Null entries are not printed.
struct TransferTexts {
  const char* status;       // the dialog's status line
  const char* threadFailed; // boxed when no transfer thread can be started
  const char* doneFormat;   // printed with the area's byte count
  const char* doneLine;     // printed after doneFormat
  const char* failedLine;   // printed when the transfer failed ...
  const char* checkLine;    // ... then this ...
  const char* checkBox;     // ... and this in a message box
};

// Runs one transfer on a thread of its own and forwards the request module's
// progress to the dialog every 20 ms until it ends.
enum class TransferOutcome { Done, Failed, NoThread };
TransferOutcome RunTransferThread(const std::function<bool()>& transfer);

// transfer: the area's transfer; empty means there is nothing to run and the
// step fails like a failed transfer (area may then be null). Returns the
// transfer's result.
bool RunTransferWithProgress(Rom* area, const std::function<bool()>& transfer,
                             const TransferTexts& texts);

} // namespace portwright
