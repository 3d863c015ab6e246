// The application object and the controls by number, on Qt.
#include "tests/support/qt_console.h"

#include <QVariant>

namespace testsupport {

QApplication& App() {
    static int argc = 1;
    static char name[] = "talmo_test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

QWidget* Control(QWidget* dialog, int id) {
    for (QWidget* child : dialog->findChildren<QWidget*>()) {
        if (child->property("dialogControlId").toInt() == id) return child;
    }
    return nullptr;
}

}  // namespace testsupport
