// The console on Qt for in-process tests: the application object, the console
// with its controls in reach, and its windows' controls by number.
#pragma once

#include <QApplication>
#include <QWidget>

#include "updater/update_console_dlg.h"
#include "window/application.h"

namespace testsupport {

// One application object for the whole test run.
QApplication& App();

// The console with its control objects in reach of the tests.
class TestConsole : public CUpdateConsoleDlg {
  public:
    using CUpdateConsoleDlg::m_btnClose;
    using CUpdateConsoleDlg::m_btnStart;
    using CUpdateConsoleDlg::m_editLog;
    using CUpdateConsoleDlg::m_hIcon;
};

// The control of that number in the console's window.
QWidget* Control(QWidget* dialog, int id);

}  // namespace testsupport
