// The application object on Qt: the toolkit's application object, made with a clean
// end for a display that cannot be had (window/qt_application.h), the icons and the
// program entry.
#include "window/application.h"

#include <errno.h>  // program_invocation_short_name
#include <unistd.h>

#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

#include "platform/resources.h"
#include "window/code_page_qt.h"
#include "window/qt_application.h"
#include "window/qt_handles.h"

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

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    // Loaded once per module and number, and kept for the run, like shared icons.
    static std::map<std::pair<HINSTANCE, UINT>, std::unique_ptr<HICON__>> loaded;
    HINSTANCE module = AfxGetResourceHandle();
    auto& slot = loaded[{module, nIDResource}];
    if (slot) return slot.get();

    HRSRC found = FindResourceA(module, MakeIntResource(nIDResource).text, kIconResourceType);
    const auto* bytes = static_cast<const uchar*>(LockResource(LoadResource(module, found)));
    const DWORD size = SizeofResource(module, found);
    if (!bytes || size == 0) return nullptr;
    QImage image = QImage::fromData(bytes, static_cast<int>(size), "XPM");
    if (image.isNull()) return nullptr;
    slot = std::make_unique<HICON__>(HICON__{std::move(image)});
    return slot.get();
}

namespace {

bool DisplayAvailable() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

int AfxWinMain(HINSTANCE hInstance, int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    const QString program = QFileInfo(QString::fromLocal8Bit(argc > 0 ? argv[0] : "")).fileName();
    if (!app) {
        std::fprintf(stderr, "%s: no application object\n", qPrintable(program));
        return 1;
    }
    app->SetArguments(argc, argv);
    if (!app->UsesWindows()) {
        // No toolkit, so no display: the run is the program's alone.
        AfxSetResourceHandle(hInstance);
        app->m_hInstance = hInstance;
        const std::string defaultName = program.toStdString();
        const bool named = app->m_pszAppName != nullptr;
        if (!named) app->m_pszAppName = defaultName.c_str();
        (void)app->InitInstance();  // a run without windows has no message loop
        const int status = app->ExitInstance();
        if (!named) app->m_pszAppName = nullptr;
        return status;
    }
    if (!DisplayAvailable()) {
        std::fprintf(stderr, "%s: cannot open a display (DISPLAY is not set)\n",
                     qPrintable(program));
        return 1;
    }
    AfxSetResourceHandle(hInstance);
    app->m_hInstance = hInstance;

    // The toolkit sees the program's name alone: the arguments are the program's, and
    // none of them may change what the toolkit does.
    int qtArgc = argc > 0 ? 1 : 0;
    const std::unique_ptr<QApplication> qtApp =
        MakeApplication(qtArgc, argv, "cannot open a display (none can be reached)");
    // Without a name of its own the application is named after its program file.
    const std::string defaultName = program.toStdString();
    const bool named = app->m_pszAppName != nullptr;
    if (!named) app->m_pszAppName = defaultName.c_str();
    QCoreApplication::setApplicationName(FromAnsi(app->m_pszAppName));
    QGuiApplication::setDesktopFileName(FromAnsi(app->m_pszAppName));
    if (const VersionBlock* version = FindVersionBlock(hInstance)) {
        if (const char* text = FindVersionString(*version, "ProductVersion"))
            QCoreApplication::setApplicationVersion(FromAnsi(text));
        if (const char* text = FindVersionString(*version, "CompanyName"))
            QCoreApplication::setOrganizationName(FromAnsi(text));
    }

    if (app->InitInstance()) QApplication::exec();
    const int status = app->ExitInstance();
    if (!named) app->m_pszAppName = nullptr;  // the default name's storage ends here
    return status;
}
