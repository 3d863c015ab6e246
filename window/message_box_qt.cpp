// Qt implementation of window/message_box.h.
#include <errno.h>  // program_invocation_short_name

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "window/code_page_qt.h"
#include "window/message_box.h"
#include "window/qt_application.h"

namespace {

void EnsureApplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    // Lives for the rest of the run.
    QApplication* app =
        MakeApplication(argc, argv, "cannot show a message box: no display can be opened")
            .release();
    // One box after another: closing the last must not end the program's loop.
    app->setQuitOnLastWindowClosed(false);
}

}  // namespace

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    const UINT buttons = uType & 0x0Fu;
    const UINT icon = uType & 0xF0u;
    const UINT defaultButton = uType & 0xF00u;
    if (hWnd || (buttons != MB_OK && buttons != MB_OKCANCEL && buttons != MB_YESNO) ||
        icon > MB_ICONINFORMATION || defaultButton > MB_DEFBUTTON2) {
        return 0;
    }
    EnsureApplication();

    QMessageBox box;
    switch (icon) {
        case MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    box.setWindowTitle(FromAnsi(lpCaption ? lpCaption : "Error"));
    box.setText(FromAnsi(lpText ? lpText : ""));
    box.setTextFormat(Qt::PlainText);

    QMessageBox::StandardButton first = QMessageBox::Ok, second = QMessageBox::NoButton;
    if (buttons == MB_OKCANCEL) second = QMessageBox::Cancel;
    if (buttons == MB_YESNO) first = QMessageBox::Yes, second = QMessageBox::No;
    box.setStandardButtons(first | second);
    box.setDefaultButton(defaultButton == MB_DEFBUTTON2 && second != QMessageBox::NoButton ? second
                                                                                           : first);
    box.exec();

    QAbstractButton* clicked = box.clickedButton();
    if (buttons == MB_YESNO) return clicked == box.button(QMessageBox::Yes) ? IDYES : IDNO;
    if (buttons == MB_OKCANCEL) return clicked == box.button(QMessageBox::Ok) ? IDOK : IDCANCEL;
    return IDOK;
}

#if defined(__SANITIZE_ADDRESS__)
// The font and desktop-bus libraries keep allocations that they never free; in
// sanitizer builds they would fail every program that shows a box.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
#endif
