// The dialog framework's windows on Qt Widgets: dialogs built from their templates,
// their controls and painting.
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/resources.h"
#include "window/code_page_qt.h"
#include "window/dialog.h"
#include "window/qt_handles.h"
#include "window/task_queue.h"
#include "window/window_peer.h"

namespace {

// Edit controls break lines only at CR LF; a lone CR or LF shows as nothing.
QString EditDisplayText(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            shown += '\n';
            ++i;
        } else if (text[i] != '\r' && text[i] != '\n') {
            shown += text[i];
        }
    }
    return FromAnsi(shown);
}

// Windows rounds MulDiv half away from zero.
int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    const long long product = static_cast<long long>(number) * numerator;
    const long long half = (denominator < 0 ? -denominator : denominator) / 2;
    const long long adjusted = (product < 0) == (denominator < 0) ? product + half : product - half;
    return static_cast<int>(adjusted / denominator);
}

bool IsShellFont(const char* typeface) {
    const QString face = FromAnsi(typeface ? typeface : "");
    return face.compare(QLatin1String("MS Shell Dlg"), Qt::CaseInsensitive) == 0 ||
           face.compare(QLatin1String("MS Shell Dlg 2"), Qt::CaseInsensitive) == 0;
}

// The template's font. The shell font names are aliases on Windows; here they are
// the desktop's general interface font, at the template's size and weight.
QFont DialogFont(const DialogTemplate& tpl) {
    QFont font = QApplication::font();
    if (!(tpl.style & DS_SETFONT)) return font;
    if (IsShellFont(tpl.typeface) || (tpl.style & DS_FIXEDSYS)) {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    } else {
        font = QFont(FromAnsi(tpl.typeface));
        font.setStyleHint(QFont::SansSerif);
    }
    if (tpl.pointSize > 0) font.setPointSize(tpl.pointSize);
    if (tpl.weight >= 1 && tpl.weight <= 1000)
        font.setWeight(static_cast<QFont::Weight>(tpl.weight));
    font.setItalic(tpl.italic != 0);
    return font;
}

// Dialog base units of a font, worked out as Windows does: the average width of the
// 52 letters, rounded, and the character height.
QSize BaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize((letters / 26 + 1) / 2, metrics.height());
}

// Set while the window's thread runs tasks that another thread handed it: the event
// loop is then free, and a control's change is painted with the others of the batch.
thread_local bool t_runningHandedTasks = false;

// A control's new content is on screen at once when the window's thread is held by a
// handler that keeps the event loop waiting; otherwise it is painted with the next
// batch of the loop.
void ShowNow(QWidget* widget) {
    if (!t_runningHandedTasks) widget->repaint();
}

// The event that wakes a window's thread for its handed tasks.
QEvent::Type WakeEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class ControlPeer : public WindowPeer {
  public:
    ControlPeer(QWidget* widget, TaskQueue& tasks) : widget_(widget), tasks_(tasks) {}
    void SetEnabled(bool enabled) override { widget_->setEnabled(enabled); }
    bool IsEnabled() const override { return widget_->isEnabled(); }
    std::string Text() const override { return text_; }
    bool HasThread() const override { return true; }
    bool OnWindowThread() const override { return QThread::currentThread() == widget_->thread(); }
    void Post(std::function<void()> task) override { tasks_.Post(std::move(task)); }

  protected:
    QWidget* widget_;
    TaskQueue& tasks_;
    std::string text_;  // as given: what the window shows, in the system's 8-bit text
};

class ButtonPeer : public ControlPeer {
  public:
    ButtonPeer(QPushButton* button, TaskQueue& tasks)
        : ControlPeer(button, tasks), button_(button) {}
    void SetText(const std::string& text) override {
        text_ = text;
        button_->setText(FromAnsi(text));
    }

  private:
    QPushButton* button_;
};

class MultiLineEditPeer : public ControlPeer {
  public:
    MultiLineEditPeer(QPlainTextEdit* edit, TaskQueue& tasks)
        : ControlPeer(edit, tasks), edit_(edit) {}
    void SetText(const std::string& text) override {
        edit_->setPlainText(EditDisplayText(text));
        text_ = text;
        ShowNow(edit_);
    }
    void AppendText(const std::string& text) override {
        // Only the new part is laid out, at the end, which keeps a long log quick to
        // refresh; what is selected and where the box is scrolled stay. A CR that ended
        // the text so far (shown as nothing) pairs with an LF that begins the new part.
        const bool pendingCr = !text_.empty() && text_.back() == '\r';
        QTextCursor end(edit_->document());
        end.movePosition(QTextCursor::End);
        end.insertText(EditDisplayText(pendingCr ? "\r" + text : text));
        text_ += text;
        ShowNow(edit_);
    }

  private:
    QPlainTextEdit* edit_;
};

Qt::WindowFlags DialogWindowFlags(DWORD style, DWORD exStyle) {
    // A window of its own gets its own taskbar entry; a plain dialog may not.
    Qt::WindowFlags flags = (exStyle & WS_EX_APPWINDOW) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint;
    if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
        if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    }
    return flags;
}

WPARAM CommandParam(int id, UINT code) {
    return (static_cast<WPARAM>(code & 0xFFFF) << 16) | static_cast<WPARAM>(id & 0xFFFF);
}

class QtDialogWindow final : public QDialog, public DialogPeer {
  public:
    QtDialogWindow(CDialog& owner, const DialogTemplate& tpl)
        : QDialog(nullptr, DialogWindowFlags(tpl.style, tpl.exStyle)),
          owner_(owner),
          tasks_([this] {
              WakeForTasks();
              return true;  // a posted event is never refused
          }),
          wake_(new QEvent(WakeEventType())) {
        setFont(DialogFont(tpl));
        base_ = BaseUnits(font());
        SetText(tpl.caption ? tpl.caption : "");
        QWidget* previous = nullptr;
        for (WORD i = 0; i < tpl.itemCount; ++i) {
            QWidget* widget = AddControl(tpl.items[i]);
            if (!widget) continue;
            if (previous) setTabOrder(previous, widget);
            previous = widget;
        }
        RECT client{0, 0, tpl.cx, tpl.cy};
        MapDialogRect(client);
        // No sizing frame: the window keeps the template's size.
        if (!(tpl.style & WS_THICKFRAME))
            setFixedSize(client.right, client.bottom);
        else
            resize(client.right, client.bottom);
    }

    ~QtDialogWindow() override {
        SetBusyPointer(false);
        delete wake_.load();  // a wake that was handed over is the toolkit's
    }

    // Focus to the first control in tab order that can take it.
    void FocusFirstControl() {
        for (QWidget* widget : tabOrder_) {
            if (widget->isEnabled() && widget->isVisibleTo(this) &&
                (widget->focusPolicy() & Qt::TabFocus)) {
                widget->setFocus(Qt::TabFocusReason);
                return;
            }
        }
    }

    // Centred on the screen, as the framework places an owner-less dialog.
    void Centre() {
        QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
        if (!where) return;
        // The frame is known once the window is shown; until then the client area.
        const QRect available = where->availableGeometry();
        const QSize outer = frameGeometry().size();
        move(available.x() + (available.width() - outer.width()) / 2,
             available.y() + (available.height() - outer.height()) / 2);
    }

    int RunModal() { return ended_ ? result_ : exec(); }

    // DialogPeer
    WindowPeer* Control(int id) override {
        auto found = controls_.find(id);
        return found == controls_.end() ? nullptr : found->second.get();
    }
    void EndModal(int result) override {
        ended_ = true;
        result_ = result;
        done(result);
    }
    void MapDialogRect(RECT& rect) const override {
        rect.left = MulDiv(rect.left, base_.width(), 4);
        rect.right = MulDiv(rect.right, base_.width(), 4);
        rect.top = MulDiv(rect.top, base_.height(), 8);
        rect.bottom = MulDiv(rect.bottom, base_.height(), 8);
    }

    // WindowPeer
    void SetText(const std::string& text) override {
        title_ = text;
        setWindowTitle(FromAnsi(text));
    }
    std::string Text() const override { return title_; }
    void SetEnabled(bool enabled) override { setEnabled(enabled); }
    bool IsEnabled() const override { return isEnabled(); }
    void SetIcon(HICON icon, bool big) override {
        icons_[big ? 1 : 0] = icon;
        QIcon shown;
        for (HICON each : icons_) {
            if (each && !each->image.isNull()) shown.addPixmap(QPixmap::fromImage(each->image));
        }
        setWindowIcon(shown);
    }
    bool IsIconic() const override { return isMinimized(); }
    RECT ClientRect() const override { return RECT{0, 0, width(), height()}; }
    void SetBusyPointer(bool busy) override {
        // Over every control too: the edit box has a pointer of its own otherwise.
        if (busy == busy_) return;
        busy_ = busy;
        if (busy) {
            QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        } else {
            QGuiApplication::restoreOverrideCursor();
        }
    }
    bool HasThread() const override { return true; }
    bool OnWindowThread() const override { return QThread::currentThread() == thread(); }
    void Post(std::function<void()> task) override { tasks_.Post(std::move(task)); }
    void EraseIconBackground(HDC dc) override {
        if (dc && dc->painter) dc->painter->fillRect(rect(), palette().window());
    }

    // The context of the paint in progress; nullptr outside painting.
    HDC PaintContext() { return painting_ ? &paintContext_ : nullptr; }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        const bool plain = modifiers == Qt::NoModifier ||
                           (modifiers == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
        if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            // Enter presses the focused button; anywhere else it is the OK command.
            auto* button = qobject_cast<QPushButton*>(focusWidget());
            if (button && button->isEnabled()) {
                button->click();
            } else {
                owner_.SendMessage(WM_COMMAND, CommandParam(IDOK, BN_CLICKED));
            }
            return;
        }
        QDialog::keyPressEvent(event);  // Esc arrives at reject()
    }

    bool event(QEvent* event) override {
        if (event->type() != WakeEventType()) return QDialog::event(event);
        // The next wake is made here, on the window's thread, before the queue can ask
        // for it: nothing made by another thread travels through the toolkit's queue,
        // whose locks the thread checker cannot see.
        delete wake_.exchange(new QEvent(WakeEventType()));
        t_runningHandedTasks = true;
        tasks_.Drain();
        t_runningHandedTasks = false;
        return true;
    }

    void reject() override { owner_.SendMessage(WM_COMMAND, CommandParam(IDCANCEL, BN_CLICKED)); }
    void accept() override { owner_.SendMessage(WM_COMMAND, CommandParam(IDOK, BN_CLICKED)); }

    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        if (!centred_) {
            Centre();
            // A dialog that opens becomes the active window, with its focus control.
            activateWindow();
        }
        centred_ = true;
    }

    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        paintContext_ = HDC__{&painter, this};
        painting_ = true;
        if (!owner_.OnWndMsg(WM_PAINT, 0, 0)) QDialog::paintEvent(event);
        painting_ = false;
        paintContext_ = HDC__{nullptr, nullptr};
    }

  private:
    // Called by the queue on a posting thread: hands the wake made beforehand to the
    // toolkit. There is always one: the queue asks again only after the window's
    // thread has made the next.
    void WakeForTasks() {
        if (QEvent* wake = wake_.exchange(nullptr)) QCoreApplication::postEvent(this, wake);
    }

    QWidget* AddControl(const DialogItemTemplate& item) {
        const QString windowClass = FromAnsi(item.windowClass ? item.windowClass : "");
        QWidget* widget = nullptr;
        std::unique_ptr<WindowPeer> peer;
        if (windowClass.compare(QLatin1String(kButtonClass), Qt::CaseInsensitive) == 0) {
            widget = MakeButton(item, peer);
        } else if (windowClass.compare(QLatin1String(kEditClass), Qt::CaseInsensitive) == 0 &&
                   (item.style & ES_MULTILINE)) {
            widget = MakeEdit(item, peer);
        } else {
            return nullptr;  // none of the programs' dialogs has another kind of control
        }
        RECT box{item.x, item.y, item.x + item.cx, item.y + item.cy};
        MapDialogRect(box);
        widget->setGeometry(box.left, box.top, box.right - box.left, box.bottom - box.top);
        widget->setProperty("dialogControlId", static_cast<int>(item.id));
        if (!(item.style & WS_TABSTOP)) widget->setFocusPolicy(Qt::ClickFocus);
        widget->setEnabled(!(item.style & WS_DISABLED));
        widget->setVisible((item.style & WS_VISIBLE) != 0);
        peer->SetText(item.title ? item.title : "");
        controls_[item.id] = std::move(peer);
        tabOrder_.push_back(widget);
        return widget;
    }

    QWidget* MakeButton(const DialogItemTemplate& item, std::unique_ptr<WindowPeer>& peer) {
        auto* button = new QPushButton(this);
        // Enter on a focused button is handled by the dialog, which presses it.
        button->setAutoDefault(false);
        button->setDefault((item.style & 0x0F) == BS_DEFPUSHBUTTON);
        const int id = item.id;
        connect(button, &QPushButton::clicked, this,
                [this, id] { owner_.SendMessage(WM_COMMAND, CommandParam(id, BN_CLICKED)); });
        peer = std::make_unique<ButtonPeer>(button, tasks_);
        return button;
    }

    // A multi-line edit box, such as the console's log.
    QWidget* MakeEdit(const DialogItemTemplate& item, std::unique_ptr<WindowPeer>& peer) {
        auto* edit = new QPlainTextEdit(this);
        edit->setReadOnly((item.style & ES_READONLY) != 0);
        edit->setUndoRedoEnabled(!(item.style & ES_READONLY));
        // Long lines run on to the right (ES_AUTOHSCROLL) instead of wrapping.
        edit->setLineWrapMode((item.style & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap
                                                            : QPlainTextEdit::WidgetWidth);
        edit->setVerticalScrollBarPolicy((item.style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn
                                                                   : Qt::ScrollBarAlwaysOff);
        edit->setHorizontalScrollBarPolicy((item.style & WS_HSCROLL) ? Qt::ScrollBarAlwaysOn
                                                                     : Qt::ScrollBarAlwaysOff);
        if (!(item.style & WS_BORDER)) edit->setFrameShape(QFrame::NoFrame);
        // Tab moves on to the next control, as in any dialog.
        edit->setTabChangesFocus(true);
        ShowReadOnlyLikeTheDialog(edit, item.style);
        peer = std::make_unique<MultiLineEditPeer>(edit, tasks_);
        return edit;
    }

    // A read-only edit box has the dialog's background, as on the original platform.
    static void ShowReadOnlyLikeTheDialog(QWidget* edit, DWORD style) {
        if (!(style & ES_READONLY)) return;
        QPalette colours = edit->palette();
        colours.setColor(QPalette::Base, colours.color(QPalette::Window));
        edit->setPalette(colours);
    }

    CDialog& owner_;
    TaskQueue tasks_;
    std::atomic<QEvent*> wake_;  // the next wake, or nullptr while one is queued
    QSize base_;
    std::string title_;
    std::map<int, std::unique_ptr<WindowPeer>> controls_;
    std::vector<QWidget*> tabOrder_;
    HICON icons_[2] = {nullptr, nullptr};
    HDC__ paintContext_{nullptr, nullptr};
    bool painting_ = false;
    bool ended_ = false;
    bool centred_ = false;
    bool busy_ = false;
    int result_ = -1;
};

}  // namespace

INT_PTR CDialog::DoModal() {
    const DialogTemplate* tpl = FindDialogTemplate(AfxGetResourceHandle(), m_nIDTemplate);
    if (!tpl || !qobject_cast<QApplication*>(QCoreApplication::instance())) return -1;

    QtDialogWindow window(*this, *tpl);
    AttachDialog(&window);
    m_nModalResult = -1;
    if (OnInitDialog()) window.FocusFirstControl();
    window.Centre();
    const int result = window.RunModal();
    DetachWindows();
    return result;
}

CPaintDC::CPaintDC(CWnd* pWnd) {
    if (auto* window = dynamic_cast<QtDialogWindow*>(pWnd ? pWnd->Peer() : nullptr))
        hdc_ = window->PaintContext();
}

CPaintDC::~CPaintDC() = default;

BOOL CPaintDC::DrawIcon(int x, int y, HICON hIcon) {
    if (!hdc_ || !hdc_->painter || !hIcon) return FALSE;
    hdc_->painter->drawImage(x, y, hIcon->image);
    return TRUE;
}

// The toolkit has its controls built in.
void InitCommonControls() {}

int GetSystemMetrics(int nIndex) {
    switch (nIndex) {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        default:
            return 0;
    }
}
