// gsm-service: the main window, or with --batch a macro run without any window.
#include <QApplication>
#include <QLabel>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ConsoleUi.h"
#include "Device.h"
#include "MainForm.h"
#include "QtUi.h"

namespace {

// Unattended: every message box becomes one line on standard error, questions take
// their default, the password comes from --password, and the exit status tells how the
// macro went: 0 ran to its end, 1 stopped on an error, 2 no macro to run.
// Standard error of an unattended run carries the message lines and nothing else:
// Qt's own chatter (no runtime directory, fonts) would read as errors to a scheduler.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << text.toStdString() << std::endl;
}

int runBatch(int argc, char** argv, const TCommandLine& cl) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qInstallMessageHandler(quietQtMessages);
  QApplication app(argc, argv);
  if (!cl.macroAtStart || !std::ifstream(cl.macroFile).good()) {
    std::cerr << "gsm-service: " << (cl.macroFile.empty() ? "no macro file given" : "cannot read " + cl.macroFile)
              << std::endl;
    return 2;
  }
  ConsoleUi console(cl.password, false);
  setUi(&console);
  int status;
  {
    TDevice device;
    TMainForm window(device, cl.phase, true);
    status = window.RunMacroFile(cl.macroFile) ? 0 : 1;
  }
  setUi(nullptr);
  return status;
}

int runWindow(int argc, char** argv, const TCommandLine& cl) {
  QApplication app(argc, argv);
  QtUi qtUi;
  setUi(&qtUi);
  int status;
  {
    TDevice device;
    TMainForm window(device, cl.phase);
    qtUi.setOwner(&window);
    qtUi.setBusyIndicator(window.StatusPanel(0));
    if (cl.macroAtStart) window.SetMacroAtStart(cl.macroFile);
    window.show();
    status = app.exec();
  }
  setUi(nullptr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const TCommandLine cl = ParseCommandLine(args);
  try {
    return cl.batch ? runBatch(argc, argv, cl) : runWindow(argc, argv, cl);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
}
