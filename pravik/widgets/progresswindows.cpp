/*
 * Implements the progress windows and the glue that lets engine code drive them. TProgressWindow
 * builds the shared labels and bar, keeps itself enabled while its owner is disabled, chooses its
 * modality when shown, and implements Step, Note and ShowNotes; the three subclasses add buttons
 * and their own stop rules. Each window is reached through a guarded global that its Ensure
 * function creates and its Free function deletes. InstallProgressWindows registers
 * ProgressWindowsSide as the engines' OperationWindows and hooks ShowNotes to the start of every
 * gateway wait.
 */
#include "widgets/progresswindows.h"

#include "data/appglobals.h"
#include "gateway/gatewaywait.h"
#include "widgets/mainform.h"
#include "windowplacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

QPointer<TSendSMSProcessForm> SendSMSProcessForm;
QPointer<TPoolProcessForm> PoolProcessForm;
QPointer<TnewprocessForm> newprocessForm;

// These are null while no compose window or task wizard is alive. EnsureSendProgressForm picks the
// owner of a new send window from them.
QPointer<QWidget> TSendSMSProcessForm::ComposeWindow;
QPointer<QWidget> TSendSMSProcessForm::TaskWizard;

// ---- common to the windows -------------------------------------------------------------

TProgressWindow::TProgressWindow(QWidget *parent) : QWidget(parent)
{
}

void TProgressWindow::keepEnabled()
{
    // Qt sets WA_ForceDisabled only when setEnabled(false) was called on this widget itself.
    // Without it, the window is disabled only because an ancestor is, so it re-enables itself.
    if (!isEnabled() && !testAttribute(Qt::WA_ForceDisabled))
        setEnabled(true);
}

void TProgressWindow::build(const QString &caption, const QString &label1, const QString &label2, bool hideLabel2,
                            int maximum)
{
    setWindowTitle(caption);
    // The labels and bar are created as children without a layout; each subclass arranges them in
    // its own layout.
    Label1 = new QLabel(label1, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(label2, this);
    Label2->setObjectName(QStringLiteral("Label2"));
    if (hideLabel2)
        Label2->hide();
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // The maximum differs per window: 100000, 1000000 or 100.
    ProgressBar1->setRange(0, maximum);
    ProgressBar1->setValue(0);
    ProgressBar1->setMinimumWidth(320);
}

void TProgressWindow::setVisible(bool visible)
{
    // Modality is worked out only on the change from hidden to shown. A hide, or a show of a
    // window that is already visible, goes straight to QWidget.
    if (visible && !isVisible()) {
        // A modal window blocks every window that is not its own: this one
        // is then modal too. Over one of its owners (a sender that sends)
        // it is modal to that window alone, which a window manager keeps
        // under it whatever raises it (a click, Alt+Tab), so that the stop
        // button stays in sight; the owner waits for the operation anyway.
        QWidget *modal = QApplication::activeModalWidget();
        bool blocked = modal && modal != this;
        // Example: a modal sending dialog D is this window's parent, so the loop reaches D,
        // blocked becomes false and the window turns WindowModal. If D is not an ancestor, blocked
        // stays true and the window becomes ApplicationModal. With no modal widget at all, it
        // stays NonModal.
        for (QWidget *owner = parentWidget(); blocked && owner; owner = owner->parentWidget())
            blocked = owner != modal;
        setWindowModality(blocked ? Qt::ApplicationModal : (modal ? Qt::WindowModal : Qt::NonModal));
        // Made while its owner was disabled, it was disabled with it.
        keepEnabled();
    }
    QWidget::setVisible(visible);
}

void TProgressWindow::showEvent(QShowEvent *event)
{
    // This flag is never reset, so once the window has been shown, any later hide counts as a stop
    // in HiddenAfterShown.
    m_shown = true;
    QWidget::showEvent(event);
}

void TProgressWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        keepEnabled();
    QWidget::changeEvent(event);
}

bool TProgressWindow::ShouldStop() const
{
    return HiddenAfterShown();
}

namespace {

// The windows with a noted step not shown yet.
QList<QPointer<TProgressWindow>> &NotedWindows()
{
    // The entries are QPointers, so a window deleted before ShowNotes runs reads as null and is
    // skipped.
    static QList<QPointer<TProgressWindow>> windows;
    return windows;
}

} // namespace

void TProgressWindow::Note(int position, const QString &text)
{
    // A window is queued once per pending note. A second Note before ShowNotes only overwrites the
    // position and text.
    if (!m_noted)
        NotedWindows() << this;
    m_noted = true;
    m_notedPosition = position;
    m_notedText = text;
}

void TProgressWindow::ShowNotes()
{
    // The list is taken and left empty before any window is touched, so Note calls made meanwhile
    // go into a fresh list for the next call.
    const QList<QPointer<TProgressWindow>> windows = std::exchange(NotedWindows(), {});
    for (TProgressWindow *window : windows) {
        // A window whose note a later Step already replaced has m_noted false and is skipped, as
        // is a window that was deleted.
        if (!window || !window->m_noted)
            continue;
        window->m_noted = false;
        // Drawn by the wait that follows; the label first (see Step).
        if (!window->m_notedText.isNull())
            window->Label1->setText(window->m_notedText);
        window->ProgressBar1->setValue(
            std::clamp(window->m_notedPosition, window->ProgressBar1->minimum(), window->ProgressBar1->maximum()));
    }
}

bool TProgressWindow::Step(int position, const QString &text)
{
    // The pending note is dropped because this step supersedes it; ShowNotes will then skip the
    // window.
    m_noted = false;
    // The label first: the bar draws its new value at once, and with it
    // whatever of the window waits to be drawn, the label too, which would
    // then show the step before beside the bar.
    if (!text.isNull())
        Label1->setText(text);
    // Example: with a range of 0 to 100, Step(150) shows 100 and Step(-5) shows 0.
    ProgressBar1->setValue(std::clamp(position, ProgressBar1->minimum(), ProgressBar1->maximum()));
    // Pending events may free this window; the operation then stops.
    QPointer<TProgressWindow> self(this);
    QCoreApplication::processEvents();
    // Returns false when processEvents deleted the window or when ShouldStop reports a stop.
    return self && !self->ShouldStop();
}

// ---- send progress window ------------------------------------------------------

TSendSMSProcessForm::TSendSMSProcessForm(QWidget *parent) : TProgressWindow(parent)
{
    setObjectName(QStringLiteral("SendSMSProcessForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Label2 starts hidden, and the bar runs from 0 to 100000.
    build(QStringLiteral("短信发送"), QStringLiteral("短信发送进度 "), QStringLiteral("系统正在过滤重复手机..."), true,
          100000);

    Button1 = new QPushButton(QStringLiteral("停止(&S)"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->hide();
    connect(Button1, &QPushButton::clicked, this, &TSendSMSProcessForm::Button1Click);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    auto *layout = new QVBoxLayout(this);
    // Label2 sits above Label1, the reverse of the shared window's order.
    layout->addWidget(Label2);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    layout->addLayout(buttons);

    // A new window starts without the stop button and with no stop requested.
    ShowStopButton = false;
    StopRequested = false;
}

void TSendSMSProcessForm::showEvent(QShowEvent *event)
{
    TProgressWindow::showEvent(event);
    // ShowStopButton is read at each show, so it must be set before show(). Nothing in this file
    // hides the button again after that.
    if (ShowStopButton) {
        Button1->show();
        // One StopOffered object exists per visible period, and hideEvent destroys it.
        if (!m_stopOffered)
            m_stopOffered = std::make_unique<WaitCursor::StopOffered>();
    }
}

void TSendSMSProcessForm::hideEvent(QHideEvent *event)
{
    m_stopOffered.reset();
    TProgressWindow::hideEvent(event);
}

void TSendSMSProcessForm::Button1Click()
{
    // This only sets a flag; the operation notices it at its next Step or ShouldStop call.
    StopRequested = true;
}

bool TSendSMSProcessForm::ShouldStop() const
{
    return StopRequested || HiddenAfterShown();
}

void TSendSMSProcessForm::closeEvent(QCloseEvent *event)
{
    // While a compose window or task wizard is alive, the close box does nothing, so only Finish
    // or hide can take the window away.
    if (ComposeWindow || TaskWizard) {
        event->ignore();
        return;
    }
    event->accept();
}

void TSendSMSProcessForm::Finish()
{
    hide();
    // The compose window is enabled unconditionally, whoever disabled it.
    if (ComposeWindow)
        ComposeWindow->setEnabled(true);
}

void TSendSMSProcessForm::mousePressEvent(QMouseEvent *event)
{
    // y is in the window's own coordinates: below 30 toggles TestYEMode, above 50 toggles
    // TestYE2Mode, and 30 to 50 does nothing.
    if (TestAllMode) {
        const qreal y = event->position().y();
        if (y < 30)
            TestYEMode = !TestYEMode;
        else if (y > 50)
            TestYE2Mode = !TestYE2Mode;
    }
    TProgressWindow::mousePressEvent(event);
}

// ---- general progress window ---------------------------------------------------

TPoolProcessForm::TPoolProcessForm(QWidget *parent) : TProgressWindow(parent)
{
    setObjectName(QStringLiteral("PoolProcessForm"));
    // This window stays on top of other windows. Without a parent, it is a top-level window of its
    // own.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    build(QStringLiteral("进度"), QStringLiteral("导入进度"), QStringLiteral("系统正在过滤重复手机..."), true, 1000000);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label2);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    // The window is centred once, at construction, after its layout exists.
    CentreOnScreen(this);
}

// ---- shared progress window with cancel ------------------------------------------

namespace {
// owner is watched through a QPointer, and owned records whether an owner was given at all. A
// handler registered without an owner is never dropped, while one whose owner died is dropped on
// the next click.
struct CancelHandler {
    QPointer<QObject> owner;
    bool owned = false;
    std::function<void()> run;
};

QHash<QString, CancelHandler> &cancelHandlers()
{
    static QHash<QString, CancelHandler> handlers;
    return handlers;
}
} // namespace

TnewprocessForm::TnewprocessForm(QWidget *parent) : TProgressWindow(parent)
{
    setObjectName(QStringLiteral("newprocessForm"));
    // A dialog border without title-bar buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Label2 stays visible, and the bar runs from 0 to 100.
    build(QStringLiteral("导入进度"), QStringLiteral("共0条信息"), QStringLiteral("已导入0条"), false, 100);

    Button1 = new QPushButton(QStringLiteral("取消"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    connect(Button1, &QPushButton::clicked, this, &TnewprocessForm::Button1Click);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(ProgressBar1);
    layout->addLayout(buttons);
    CentreOnScreen(this);
}

void TnewprocessForm::showEvent(QShowEvent *event)
{
    TProgressWindow::showEvent(event);
    FormActivate();
}

void TnewprocessForm::FormActivate()
{
    // The flag is reset on every show, so a cancel from an earlier run does not stop the next one.
    CancelRequested = false;
}

void TnewprocessForm::Button1Click()
{
    // The "pool" tag sets the flag and still goes on to run a handler registered for "pool", if
    // there is one.
    if (OperationTag == QLatin1String("pool"))
        CancelRequested = true;
    auto &handlers = cancelHandlers();
    const auto it = handlers.constFind(OperationTag);
    if (it == handlers.constEnd())
        return;
    // A handler whose owner was destroyed is removed on this click instead of being run.
    if (it->owned && !it->owner) {
        handlers.remove(OperationTag);
        return;
    }
    const std::function<void()> run = it->run; // the handler may replace itself
    run();
}

void TnewprocessForm::SetCancelHandler(const QString &tag, QObject *owner, std::function<void()> handler)
{
    auto &handlers = cancelHandlers();
    // An empty std::function removes the tag's handler. Registering a tag again replaces its
    // earlier handler.
    if (!handler) {
        handlers.remove(tag);
        return;
    }
    handlers.insert(tag, CancelHandler{owner, owner != nullptr, std::move(handler)});
}

void TnewprocessForm::ClearCancelHandlers()
{
    cancelHandlers().clear();
}

// ---- the globals -------------------------------------------------------------------

TSendSMSProcessForm *EnsureSendProgressForm()
{
    // The owner is chosen only at creation, so a window created before the compose window existed
    // keeps its old owner, or none.
    if (!SendSMSProcessForm) {
        QWidget *owner = TSendSMSProcessForm::ComposeWindow ? TSendSMSProcessForm::ComposeWindow.data()
                                                            : TSendSMSProcessForm::TaskWizard.data();
        SendSMSProcessForm = new TSendSMSProcessForm(owner);
    }
    return SendSMSProcessForm;
}

void FreeSendProgressForm()
{
    // Finish runs before the delete so the window is hidden and the compose window enabled. The
    // guarded global is cleared either way.
    if (TSendSMSProcessForm *form = SendSMSProcessForm) {
        form->Finish();
        delete form;
    }
    SendSMSProcessForm = nullptr;
}

TPoolProcessForm *EnsurePoolProcessForm()
{
    if (!PoolProcessForm)
        PoolProcessForm = new TPoolProcessForm;
    return PoolProcessForm;
}

void FreePoolProcessForm()
{
    // Deleting a null pointer does nothing, so this call has no effect when there is no window.
    delete PoolProcessForm.data();
    PoolProcessForm = nullptr;
}

TnewprocessForm *EnsureNewProcessForm()
{
    if (!newprocessForm)
        newprocessForm = new TnewprocessForm;
    return newprocessForm;
}

void FreeNewProcessForm()
{
    delete newprocessForm.data();
    newprocessForm = nullptr;
}

TnewprocessForm *RecreateNewProcessForm()
{
    // The fresh window starts with an empty OperationTag and CancelRequested false. Cancel
    // handlers are stored outside the window, so they are kept.
    FreeNewProcessForm();
    return EnsureNewProcessForm();
}

SortProgress SendProgressSortHook()
{
    // Each call reads the global afresh, so the hook follows a window that was created or freed
    // after the hook was made.
    return [](int pass, int count) {
        TSendSMSProcessForm *form = SendSMSProcessForm;
        if (!form)
            return true;
        // The stop test comes before show(): showing the window again would make HiddenAfterShown
        // false and hide the user's close from the sort.
        if (form->ShouldStop())
            return false;
        form->Label2->setText(SortProgressCaption());
        form->Label2->show();
        form->show();
        // pass is clamped to the bar's range, which is 0 to 100000 unless an operation changed it.
        return form->Step(pass, SortProgressText(pass, count));
    };
}

void TProgressWindow::setCaption(const QString &caption)
{
    setWindowTitle(caption);
}

void TProgressWindow::setText(const QString &text)
{
    Label1->setText(text);
}

void TProgressWindow::setRange(int minimum, int maximum)
{
    ProgressBar1->setRange(minimum, maximum);
}

void TProgressWindow::setMaximum(int maximum)
{
    ProgressBar1->setMaximum(maximum);
}

void TProgressWindow::setValue(int value)
{
    ProgressBar1->setValue(value);
}

namespace {

// A window an operation disabled (a sender while it sends) stays while the
// operation runs: the window manager's close (its title bar) is refused
// while the window is disabled and the operation's progress window is
// there, as the platform refuses it to a disabled window. The operation's
// own window shows its end; the progress window's stop button ends it early.
class KeepWhileDisabled : public QObject {
public:
    static void install(QWidget *window)
    {
        // Each window gets one filter. The lookup of a direct child by object name keeps repeated
        // disables from stacking filters.
        if (window->findChild<QObject *>(Name, Qt::FindDirectChildrenOnly))
            return;
        // The filter is a child of the window, so it is deleted together with the window.
        auto *keep = new KeepWhileDisabled(window);
        keep->setObjectName(Name);
        window->installEventFilter(keep);
    }

private:
    static inline const QString Name = QStringLiteral("pvKeepWhileDisabled");
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = static_cast<QWidget *>(watched);
        // Only spontaneous closes from the window system are refused, and only while the window is
        // disabled and a send progress window exists. A close() called by code, as in CloseWindow,
        // still goes through.
        if (event->type() != QEvent::Close || !event->spontaneous() || window->isEnabled() || !SendSMSProcessForm)
            return false;
        event->ignore();
        return true;
    }
};

// The engines' operations shown in these windows.
class ProgressWindowsSide : public OperationWindows {
public:
    ProgressView *EnsureSendProgress() override { return EnsureSendProgressForm(); }
    ProgressView *EnsureSendProgressOf(QWidget *owner) override
    {
        // Unlike EnsureSendProgress, this uses the caller's owner. An existing window is returned
        // as it is, whatever its owner.
        if (!SendSMSProcessForm)
            SendSMSProcessForm = new TSendSMSProcessForm(owner);
        return SendSMSProcessForm.data();
    }
    ProgressView *SendProgress() override { return SendSMSProcessForm.data(); }
    void FreeSendProgress() override { FreeSendProgressForm(); }
    ProgressView *EnsurePoolProgress() override { return EnsurePoolProcessForm(); }
    void HidePoolProgress() override
    {
        if (PoolProcessForm)
            PoolProcessForm->hide();
    }
    QWidget *ComposeWindow() override { return TSendSMSProcessForm::ComposeWindow; }
    void SetWindowEnabled(QWidget *window, bool enabled) override
    {
        if (!window)
            return;
        // Only top-level windows get the close filter; child widgets are just disabled.
        if (!enabled && window->isWindow())
            KeepWhileDisabled::install(window);
        window->setEnabled(enabled);
    }
    bool WindowVisible(QWidget *window) override { return window && window->isVisible(); }
    void ShowWindow(QWidget *window) override
    {
        if (window)
            window->show();
    }
    void CloseWindow(QWidget *window) override
    {
        if (window) {
            // The window is hidden first and then closed, so a close that the window's closeEvent
            // refuses still leaves it hidden.
            window->hide();
            window->close();
        }
    }
    void ShowMainWindow() override
    {
        if (Form1)
            Form1->show();
    }
};

} // namespace

void InstallProgressWindows()
{
    // The object is a static, so the pointer given to InstallOperationWindows stays valid for the
    // whole run. Repeated calls install the same object again.
    static ProgressWindowsSide side;
    InstallOperationWindows(&side);
    SetGatewayWaitBegins([] { TProgressWindow::ShowNotes(); });
}
