// Qt's application object made with a clean end for a display that cannot be had.
#include "platform/qt_application.h"

#include <errno.h>  // program_invocation_short_name
#include <unistd.h>

#include <cstdio>

namespace {

QtMessageHandler g_previousHandler = nullptr;
const char* g_failure = "";

void FailureHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (g_previousHandler) g_previousHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, g_failure);
    std::fflush(nullptr);
    // Nothing of the half-made toolkit may run any more: no exit handlers.
    _exit(1);
}

}  // namespace

std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv, const char* failure) {
    g_failure = failure;
    g_previousHandler = qInstallMessageHandler(FailureHandler);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
    return app;
}
