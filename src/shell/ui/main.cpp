// gsm-service: the main window, or with --batch a macro run without any window.
#include <QApplication>
#include <QLabel>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ConsoleUi.h"
#include "FindCC.h"
#include "Device.h"
#include "MainForm.h"
#include "PasswordArg.h"
#include "QtUi.h"
#include "RussianTexts.h"
#include "TrafficLog.h"

namespace {

// Unattended: every message box becomes one line on standard error, questions take
// their default, the password comes from --password, and the exit status tells how the
// macro went: 0 ran to its end, 1 stopped on an error, 2 no macro to run.
// Standard error of an unattended run carries the message lines and nothing else:
// Qt's own chatter (no runtime directory, fonts) would read as errors to a scheduler.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << text.toStdString() << std::endl;
}

// Only a macro file runs unattended: any other file named by mistake (connection.cfg)
// would be read as commands.
std::string batchUsageProblem(const TCommandLine& cl) {
  if (!cl.usageError.empty()) return cl.usageError;
  if (cl.macroFile.empty()) return "не задан файл макрокоманд (.qlm)";
  if (!IsMacroFileName(cl.macroFile)) return cl.macroFile + " не является файлом макрокоманд (.qlm)";
  if (!cl.macroAtStart || !std::ifstream(cl.macroFile).good()) return "не удается прочитать " + cl.macroFile;
  return {};
}

// The trace file goes in place after the run; one that could not be written all through
// turns a good run's status into 1, with the message.
int finishTrace(TTraceSession& trace, int status) {
  try {
    trace.Finish();
  } catch (const std::exception& e) {
    std::cerr << "gsm-service: " << e.what() << std::endl;
    return status == 0 ? 1 : status;
  }
  return status;
}

int runBatch(int argc, char** argv, const TCommandLine& cl) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qInstallMessageHandler(quietQtMessages);
  QApplication app(argc, argv);
  if (const std::string problem = batchUsageProblem(cl); !problem.empty()) {
    std::cerr << "gsm-service: " << problem << std::endl;
    return 2;
  }
  std::optional<std::string> password = cl.password;
  if (cl.passwordFile) {
    try {
      password = ReadPasswordFile(*cl.passwordFile, std::cin);
    } catch (const std::exception& e) {
      std::cerr << "gsm-service: " << e.what() << std::endl;
      return 2;
    }
  }
  ConsoleUi console(password, false);
  setUi(&console);
  int status;
  {
    TDevice device;
    // A trace that cannot be written stops the run before the first frame.
    std::unique_ptr<TTraceSession> trace;
    if (cl.traceFile) {
      try {
        trace = std::make_unique<TTraceSession>(*cl.traceFile, *device.Connection);
      } catch (const std::exception& e) {
        std::cerr << "gsm-service: " << e.what() << std::endl;
        setUi(nullptr);
        return 1;
      }
    }
    {
      TMainForm window(device, cl.phase, true, cl.testTimeoutSeconds);
      status = window.RunMacroFile(cl.macroFile) ? 0 : 1;
    }
    if (trace) status = finishTrace(*trace, status);
  }
  setUi(nullptr);
  return status;
}

int runWindow(int argc, char** argv, const TCommandLine& cl) {
  QApplication app(argc, argv);
  InstallRussianTranslation(app);
  QtUi qtUi;
  setUi(&qtUi);
  int status;
  {
    TDevice device;
    std::unique_ptr<TTraceSession> trace;
    if (cl.traceFile) {
      try {
        trace = std::make_unique<TTraceSession>(*cl.traceFile, *device.Connection);
      } catch (const std::exception& e) {
        std::cerr << "gsm-service: " << e.what() << std::endl;
        setUi(nullptr);
        return 1;
      }
    }
    TMainForm window(device, cl.phase);
    qtUi.setOwner(&window);
    // The meter search lives with the main window, hidden until the connection settings
    // dialog's search button shows it.
    TFindCC findCC(&device, &window);
    findCC.Install();
    qtUi.setBusyIndicator(window.StatusPanel(0));
    if (cl.macroAtStart) window.SetMacroAtStart(cl.macroFile);
    window.show();
    status = app.exec();
    if (trace) status = finishTrace(*trace, status);
  }
  setUi(nullptr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const TCommandLine cl = ParseCommandLine(args);
  // Every local user can read a process's arguments: the password given there is wiped
  // from them as soon as it is taken.
  if (cl.passwordArgIndex >= 0) BlankArgument(argv[cl.passwordArgIndex + 1]);
  if (!cl.batch && !cl.usageError.empty()) {
    std::cerr << "gsm-service: " << cl.usageError << std::endl;
    return 2;
  }
  try {
    return cl.batch ? runBatch(argc, argv, cl) : runWindow(argc, argv, cl);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
}
