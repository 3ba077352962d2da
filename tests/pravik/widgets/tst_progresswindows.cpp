// The progress windows and their stop protocol, driven by a fake operation
// that updates a window and polls it between its steps.
#include "shell/mainwindow.h"
#include "sending/composewindow.h"
#include "widgets/progresswindows.h"
#include "widgets/modalwindows.h"
#include "ownxserver.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "data/textroutines.h"
#include "userclick.h"
#include "windowstacking.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

namespace {
// The user's action, run while the operation lets events run at step `at`.
using Action = std::function<void(TProgressWindow *)>;

// Runs `steps` steps; returns the step at which the window told it to stop,
// or `steps` when it ran to the end.
int runOperation(TProgressWindow *window, int steps, int at, const Action &action)
{
    // The action is queued on a zero-delay timer rather than called, so it runs only when Step
    // lets the window's events run. Passing -1 as `at` never matches any step, so no action is
    // queued. For example, with steps 100 and at 10, the action is queued just before Step(10).
    // That step runs it, Step returns false, and the function returns 10.
    for (int i = 0; i < steps; ++i) {
        if (i == at)
            QTimer::singleShot(0, window, [window, action]() { action(window); });
        // Step receives both the step number and the label text. The stop protocol test reads the
        // text back from Label1 to see which step was drawn last.
        if (!window->Step(i, QStringLiteral("第%1步").arg(i)))
            return i;
    }
    // On a full run this returns `steps` (for example 100), but the last step drawn was steps - 1.
    // Callers map 100 back to 99 before they compare the bar and the label.
    return steps;
}

// Two modal windows, one derived from the other: its "确定" accepts, and its
// "下一步" opens the window that next holds (modally, as the program does).
class StandInBase : public QDialog {
    Q_OBJECT
public:
    // Each button gets an object name so that button() can find it by that name. "下一步" is moved 40
    // pixels down so it does not sit on top of "确定" at the origin. A click at one button's centre
    // then reaches that button.
    StandInBase()
    {
        auto *ok = new QPushButton(QStringLiteral("确定"), this);
        ok->setObjectName(QStringLiteral("OkButton"));
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        auto *next = new QPushButton(QStringLiteral("下一步"), this);
        next->setObjectName(QStringLiteral("NextButton"));
        next->move(0, 40);
        // The next window is opened through ExecModal, like any modal window of the program, and
        // its result is kept in nextResult. While `next` is null the click does nothing, and
        // nextResult keeps -1.
        connect(next, &QPushButton::clicked, this, [this] {
            if (this->next)
                nextResult = ExecModal(*this->next);
        });
    }
    // Returns null when no child button has that object name.
    QPushButton *button(const char *name) { return findChild<QPushButton *>(QLatin1String(name)); }
    QDialog *next = nullptr;
    int nextResult = -1;
};

// Adds nothing but a class of its own, so that answers can be given for the base and the derived
// class separately.
class StandInDerived : public StandInBase {
    Q_OBJECT
};

// The fixed seed gives the same list on every run. Each entry is "13" followed by a value below
// 10^9, zero-padded to 9 digits, so 12345 becomes "13000012345", always 11 characters.
QStringList randomNumbers(int n)
{
    QStringList list;
    QRandomGenerator gen(42);
    for (int i = 0; i < n; ++i)
        list << QStringLiteral("13%1").arg(gen.bounded(1000000000), 9, 10, QLatin1Char('0'));
    return list;
}
} // namespace

class TestProgressWindows : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void windowsAtCreation();
    void stopButtonShownOnlyForSends_data();
    void stopButtonShownOnlyForSends();
    void stopProtocol_data();
    void stopProtocol();
    void sendWindowCloseRefusedWhileComposeWindowExists();
    void sendWindowOwnedByComposeWindow();
    void testSwitchesByMousePress_data();
    void testSwitchesByMousePress();

    void cancelByTag_data();
    void cancelByTag();
    void cancelHandlerDroppedWithOwner();
    void showingAgainClearsCancel();
    void recreatedWindowKeepsHandlers();
    void buttonsWorkInsideModalWindow_data();
    void buttonsWorkInsideModalWindow();
    void stopButtonStaysAboveTheSender_data();
    void stopButtonStaysAboveTheSender();

    void sortHook_data();
    void sortHook();
    void sortWithoutWindowRuns();

    void modalStandInAnswersByClass();
    void modalStandInStrictAndNested();
};

// Frees all three global progress windows and drops every cancel handler. It also forgets both
// owner windows and clears the test switches, so each test function starts with windows made
// afresh.
void TestProgressWindows::cleanup()
{
    FreeSendProgressForm();
    FreePoolProcessForm();
    FreeNewProcessForm();
    TnewprocessForm::ClearCancelHandlers();
    TSendSMSProcessForm::ComposeWindow = nullptr;
    TSendSMSProcessForm::TaskWizard = nullptr;
    // The mouse-press test sets these modes globally, so they must not leak into later tests.
    TestAllMode = TestYEMode = TestYE2Mode = false;
}

void TestProgressWindows::windowsAtCreation()
{
    TSendSMSProcessForm *send = EnsureSendProgressForm();
    // A second Ensure call returns the existing window instead of making another one.
    QCOMPARE(EnsureSendProgressForm(), send);
    QCOMPARE(send->windowTitle(), QStringLiteral("短信发送"));
    QCOMPARE(send->findChild<QLabel *>("Label1")->text(), QStringLiteral("短信发送进度 "));
    QCOMPARE(send->findChild<QLabel *>("Label2")->text(), QStringLiteral("系统正在过滤重复手机..."));
    // Label2 starts hidden. The sort test later expects it shown with the sort caption.
    QVERIFY(send->findChild<QLabel *>("Label2")->isHidden());
    QCOMPARE(send->findChild<QProgressBar *>("ProgressBar1")->maximum(), 100000);
    QCOMPARE(send->findChild<QPushButton *>("Button1")->text(), QStringLiteral("停止(&S)"));
    QVERIFY(!send->ShowStopButton && !send->StopRequested);

    TPoolProcessForm *pool = EnsurePoolProcessForm();
    QCOMPARE(pool->windowTitle(), QStringLiteral("进度"));
    QCOMPARE(pool->Label1->text(), QStringLiteral("导入进度"));
    QVERIFY(pool->Label2->isHidden());
    QCOMPARE(pool->ProgressBar1->maximum(), 1000000);
    QVERIFY(pool->windowFlags() & Qt::WindowStaysOnTopHint);

    TnewprocessForm *shared = EnsureNewProcessForm();
    QCOMPARE(shared->windowTitle(), QStringLiteral("导入进度"));
    QCOMPARE(shared->Label1->text(), QStringLiteral("共0条信息"));
    QCOMPARE(shared->Label2->text(), QStringLiteral("已导入0条"));
    QCOMPARE(shared->findChild<QPushButton *>("Button1")->text(), QStringLiteral("取消"));
    // The shared window has no close button in its title bar, so "取消" is the only way the user can
    // stop its operation.
    QVERIFY(!(shared->windowFlags() & Qt::WindowCloseButtonHint));

    FreeSendProgressForm();
    // Freeing the window also resets the global pointer to it.
    QVERIFY(!SendSMSProcessForm);
}

void TestProgressWindows::stopButtonShownOnlyForSends_data()
{
    QTest::addColumn<bool>("sending");
    QTest::newRow("send") << true;
    QTest::newRow("other operation") << false;
}

void TestProgressWindows::stopButtonShownOnlyForSends()
{
    QFETCH(bool, sending);
    TSendSMSProcessForm *form = EnsureSendProgressForm();
    // The flag is set before show(), because the button's visibility is checked just after
    // showing.
    form->ShowStopButton = sending;
    form->show();
    QCOMPARE(form->Button1->isVisible(), sending);
}

void TestProgressWindows::stopProtocol_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("stopsAt");
    QTest::addColumn<bool>("visibleAfter");
    // Each action runs at step 10, so every stopping row expects 10 and "none" runs all 100 steps.
    // The never-shown rows show that a window never shown is not taken as hidden: it runs on. Its
    // stop button still stops the operation, though the window stays invisible.
    QTest::newRow("send: stop button") << "send" << true << "stop" << 10 << true;
    QTest::newRow("send: hidden") << "send" << true << "hide" << 10 << false;
    QTest::newRow("send: closed") << "send" << true << "close" << 10 << false;
    QTest::newRow("send: nothing") << "send" << true << "none" << 100 << true;
    QTest::newRow("send, never shown: runs on") << "send" << false << "none" << 100 << false;
    QTest::newRow("send, never shown: stop button") << "send" << false << "stop" << 10 << false;
    // The general window has no stop button. Hiding it or closing it during the run is what stops
    // the operation.
    QTest::newRow("general: closed") << "pool" << true << "close" << 10 << false;
    QTest::newRow("general: hidden") << "pool" << true << "hide" << 10 << false;
    QTest::newRow("general: nothing") << "pool" << true << "none" << 100 << true;
}

void TestProgressWindows::stopProtocol()
{
    QFETCH(QString, window);
    QFETCH(bool, shown);
    QFETCH(QString, action);
    QFETCH(int, stopsAt);
    QFETCH(bool, visibleAfter);

    // Both kinds of window are driven through their common base, which holds Step, the bar and the
    // label.
    TProgressWindow *form = window == "send" ? static_cast<TProgressWindow *>(EnsureSendProgressForm())
                                             : EnsurePoolProcessForm();
    // The range is 0 to 50 while the operation runs 100 steps, so later steps are clamped.
    // Stopping at 10 leaves the bar at 10, and a full run leaves it at min(99, 50) = 50.
    form->ProgressBar1->setRange(0, 50);
    if (shown)
        form->show();
    // The "stop" branch casts to the send window; the data uses "stop" only on send rows.
    const Action act = [action](TProgressWindow *w) {
        if (action == "stop")
            static_cast<TSendSMSProcessForm *>(w)->Button1Click();
        else if (action == "hide")
            w->hide();
        else if (action == "close")
            w->close();
    };
    QCOMPARE(runOperation(form, 100, action == "none" ? -1 : 10, act), stopsAt);
    QCOMPARE(form->isVisible(), visibleAfter);
    // The bar stays inside its range; the label shows the last step.
    QCOMPARE(form->ProgressBar1->value(), std::min(stopsAt == 100 ? 99 : stopsAt, 50));
    QCOMPARE(form->Label1->text(), QStringLiteral("第%1步").arg(stopsAt == 100 ? 99 : stopsAt));
}

void TestProgressWindows::sendWindowCloseRefusedWhileComposeWindowExists()
{
    auto *compose = new QWidget;
    TSendSMSProcessForm::ComposeWindow = compose;
    TSendSMSProcessForm *form = EnsureSendProgressForm();
    form->show();
    // The compose window is disabled the way a send disables it, so the test can see that the end
    // of the operation enables it again.
    compose->setEnabled(false);

    // While a compose window exists, closing is refused. The operation therefore runs all 20 steps
    // instead of stopping at 5, and the window stays visible.
    QCOMPARE(runOperation(form, 20, 5, [](TProgressWindow *w) { w->close(); }), 20);
    QVERIFY(form->isVisible());

    // The operation's end enables the compose window again.
    FreeSendProgressForm();
    QVERIFY(!SendSMSProcessForm);
    QVERIFY(compose->isEnabled());
    delete compose;

    // The task wizard blocks closing too; without either the window closes.
    auto *wizard = new QWidget;
    // Set before the window is made, so the new window is owned by the wizard.
    TSendSMSProcessForm::TaskWizard = wizard;
    form = EnsureSendProgressForm();
    form->show();
    // close() returns false because the wizard exists.
    QVERIFY(!form->close());
    delete wizard; // deletes the window it owns, and the global follows
    QVERIFY(!SendSMSProcessForm);
    form = EnsureSendProgressForm();
    form->show();
    // With neither owner set, close succeeds, and the closed window reports that the operation
    // should stop.
    QVERIFY(form->close());
    QVERIFY(form->ShouldStop());
}

void TestProgressWindows::sendWindowOwnedByComposeWindow()
{
    auto *compose = new QWidget;
    TSendSMSProcessForm::ComposeWindow = compose;
    TSendSMSProcessForm *form = EnsureSendProgressForm();
    // The window is a child of the compose window but still a top-level window of its own.
    QCOMPARE(form->parentWidget(), compose);
    QVERIFY(form->isWindow());
    delete compose;
    // Deleting the owner deletes the window, and both globals become null.
    QVERIFY(!SendSMSProcessForm);
    QVERIFY(!TSendSMSProcessForm::ComposeWindow);
}

void TestProgressWindows::testSwitchesByMousePress_data()
{
    QTest::addColumn<bool>("testAll");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("ye");
    QTest::addColumn<bool>("ye2");
    // Only with TestAllMode on does a press switch a mode. The row values show y 10 choosing YE, y
    // 60 choosing YE2 and y 40 choosing neither.
    QTest::newRow("near the top") << true << 10 << true << false;
    QTest::newRow("middle") << true << 40 << false << false;
    QTest::newRow("lower down") << true << 60 << false << true;
    QTest::newRow("switches off") << false << 10 << false << false;
}

void TestProgressWindows::testSwitchesByMousePress()
{
    QFETCH(bool, testAll);
    QFETCH(int, y);
    QFETCH(bool, ye);
    QFETCH(bool, ye2);
    TestAllMode = testAll;
    TSendSMSProcessForm *form = EnsureSendProgressForm();
    form->resize(400, 150);
    form->show();
    QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(5, y));
    QCOMPARE(TestYEMode, ye);
    QCOMPARE(TestYE2Mode, ye2);
    // A second press at the same place turns the mode off again.
    QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(5, y));
    QVERIFY(!TestYEMode && !TestYE2Mode);
}

void TestProgressWindows::cancelByTag_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("cancelRequested");
    QTest::addColumn<QString>("handlersRun");
    // Each known tag runs only its own handler, and only "pool" also sets CancelRequested. An
    // unknown tag or an empty one runs no handler.
    QTest::newRow("contact import") << "pool" << true << "pool";
    QTest::newRow("grid export") << "daochu" << false << "daochu";
    QTest::newRow("hand-over") << "dbgridtolistview" << false << "dbgridtolistview";
    QTest::newRow("contact export") << "contactoutdata" << false << "contactoutdata";
    QTest::newRow("unknown tag") << "other" << false << "";
    QTest::newRow("no tag") << "" << false << "";
}

void TestProgressWindows::cancelByTag()
{
    QFETCH(QString, tag);
    QFETCH(bool, cancelRequested);
    QFETCH(QString, handlersRun);
    QStringList run;
    // Registered with no owner, so the handlers stay until the cleanup clears them. Each handler
    // records its own tag.
    for (const QString t : {"pool", "daochu", "dbgridtolistview", "contactoutdata"})
        TnewprocessForm::SetCancelHandler(t, nullptr, [&run, t]() { run << t; });

    TnewprocessForm *form = EnsureNewProcessForm();
    form->OperationTag = tag;
    form->show();
    form->Button1->click();
    QCOMPARE(form->CancelRequested, cancelRequested);
    QCOMPARE(form->ShouldStop(), cancelRequested);
    QCOMPARE(run.join(","), handlersRun);
    // Cancelling does not hide the window.
    QVERIFY(form->isVisible());
}

void TestProgressWindows::cancelHandlerDroppedWithOwner()
{
    bool progressRunning = true;
    auto *owner = new QObject;
    // The handler is tied to `owner`, so deleting the owner drops it. The cancel below then leaves
    // progressRunning true.
    TnewprocessForm::SetCancelHandler("daochu", owner, [&progressRunning]() { progressRunning = false; });
    TnewprocessForm *form = EnsureNewProcessForm();
    form->OperationTag = "daochu";
    delete owner;
    form->Button1Click();
    QVERIFY(progressRunning);

    owner = new QObject;
    // Registering again with a new live owner works as before.
    TnewprocessForm::SetCancelHandler("daochu", owner, [&progressRunning]() { progressRunning = false; });
    form->Button1Click();
    QVERIFY(!progressRunning);
    delete owner;
}

void TestProgressWindows::showingAgainClearsCancel()
{
    TnewprocessForm *form = EnsureNewProcessForm();
    form->OperationTag = "pool";
    form->show();
    // The cancel click is queued at step 3, and that step's Step returns false, so the run ends at
    // 3.
    QCOMPARE(runOperation(form, 30, 3, [](TProgressWindow *w) {
                 static_cast<TnewprocessForm *>(w)->Button1->click();
             }),
             3);
    form->hide();
    // The cancel request outlives hiding, but showing the window again clears it.
    QVERIFY(form->CancelRequested);
    form->show();
    QVERIFY(!form->CancelRequested);
    // Hiding does not stop an operation on this window: only "取消" does.
    form->hide();
    // With at = -1 the empty action is never called. All 30 steps run, so hiding alone does not
    // stop this window.
    QCOMPARE(runOperation(form, 30, -1, {}), 30);
}

void TestProgressWindows::recreatedWindowKeepsHandlers()
{
    int cancels = 0;
    TnewprocessForm::SetCancelHandler("dbgridtolistview", nullptr, [&cancels]() { ++cancels; });
    // The QPointer becomes null when recreation deletes the first window.
    QPointer<TnewprocessForm> first = EnsureNewProcessForm();
    TnewprocessForm *second = RecreateNewProcessForm();
    QVERIFY(!first);
    QCOMPARE(newprocessForm.data(), second);
    second->OperationTag = "dbgridtolistview";
    second->Button1Click();
    QCOMPARE(cancels, 1);
    // Setting an empty handler removes the one for the tag, so the next cancel counts nothing.
    TnewprocessForm::SetCancelHandler("dbgridtolistview", nullptr, {});
    second->Button1Click();
    QCOMPARE(cancels, 1);
}

// An operation that runs inside a modal window (a wizard's import, a dialog's
// send) shows its progress window there; the user's click on its button
// reaches it, and once hidden it blocks nothing.
void TestProgressWindows::buttonsWorkInsideModalWindow_data()
{
    QTest::addColumn<QString>("window");
    // True only for the send window, by making the modal dialog the TaskWizard the send window is
    // created under.
    QTest::addColumn<bool>("owned"); // a child of the modal window, or of no window
    QTest::newRow("send: stop") << "send" << false;
    QTest::newRow("send owned by the modal window: stop") << "send" << true;
    QTest::newRow("shared: cancel") << "shared" << false;
}

void TestProgressWindows::buttonsWorkInsideModalWindow()
{
    QFETCH(QString, window);
    QFETCH(bool, owned);
    QDialog modal;
    modal.resize(300, 200);
    int stoppedAt = -1;
    bool modalAgain = false;
    // The body runs from a zero-delay timer once modal.exec() has started its loop, so the
    // progress window appears while the dialog is modal.
    QTimer::singleShot(0, &modal, [&] {
        TProgressWindow *form = nullptr;
        QPushButton *button = nullptr;
        if (window == "send") {
            if (owned)
                TSendSMSProcessForm::TaskWizard = &modal;
            TSendSMSProcessForm *send = EnsureSendProgressForm();
            send->ShowStopButton = true;
            form = send;
            button = send->Button1;
        } else {
            TnewprocessForm *shared = EnsureNewProcessForm();
            shared->OperationTag = "pool";
            form = shared;
            button = shared->Button1;
        }
        form->show();
        // The click on the window's own button is made at step 5 through ClickAsUser, and the run
        // must stop there.
        stoppedAt = runOperation(form, 50, 5, [button](TProgressWindow *) { ClickAsUser(button); });
        form->hide();
        // Hidden, it no longer blocks the window that was modal before it.
        QPushButton close(&modal);
        close.setGeometry(10, 10, 80, 30);
        close.show();
        connect(&close, &QPushButton::clicked, [&] { modalAgain = true; });
        ClickAsUser(&close);
        modal.accept();
    });
    modal.exec();
    QCOMPARE(stoppedAt, 5);
    QVERIFY(modalAgain);
}

// A send's progress window over the modal sender it disabled, under the
// window manager users run: whatever raises the sender (a click on it or on
// its title bar, Alt+Tab, a request), the progress window stays above it at
// once, while the send goes on without letting the program's events run (as
// during a gateway exchange), and its stop button takes the user's click.
void TestProgressWindows::stopButtonStaysAboveTheSender_data()
{
    WINDOW_MANAGER_ROWS();
    QTest::addColumn<QString>("action");
    QTest::newRow("click on the sender") << "click";
    QTest::newRow("click on its title bar") << "title bar";
    QTest::newRow("Alt+Tab to the sender") << "activate";
    QTest::newRow("the sender raised by request") << "raise";
}

void TestProgressWindows::stopButtonStaysAboveTheSender()
{
    RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
    QFETCH(QString, action);
    ProgramFolder folder;
    auto main = quietMainWindow();
    main->showMaximized();
    // The sender as the program runs it (modal), disabled by its send, with
    // the send's progress window.
    TSendSMSForm sender(main.get(), -1);
    // Made application-modal and shown, the way the program runs the sender, before its send
    // disables it.
    sender.setWindowModality(Qt::ApplicationModal);
    sender.show();
    QVERIFY(WindowStacking::Listed({main.get(), &sender}));
    Windows().SetWindowEnabled(&sender, false);
    TSendSMSProcessForm *progress = EnsureSendProgressForm();
    // The progress window must have the sender as its parent for the stacking checks that follow.
    QCOMPARE(progress->parentWidget(), &sender);
    progress->ShowStopButton = true;
    progress->show();
    QVERIFY(WindowStacking::Listed({&sender, progress}));
    QVERIFY2(WindowStacking::Above(progress, &sender), qPrintable(WindowStacking::Text()));

    // Outside the progress window, which opens centred on the sender.
    const QPoint corner = WindowStacking::PointOutside(&sender, progress);
    // A null point means no spot of the sender lies outside the progress window, so there would be
    // nothing to click.
    QVERIFY(!corner.isNull());
    // Each row raises the sender in its own way. Every row must end with the progress window above
    // the sender, and the sender above the main window.
    if (action == "click")
        WindowStacking::Click(&sender, corner);
    else if (action == "title bar")
        WindowStacking::ClickTitleBar(&sender);
    else if (action == "activate")
        WindowStacking::Activate(&sender);
    else
        WindowStacking::RequestRaise(&sender);
    QVERIFY2(WindowStacking::Above(progress, &sender), qPrintable(WindowStacking::Text()));
    QVERIFY2(WindowStacking::Above(&sender, main.get()), qPrintable(WindowStacking::Text()));

    // The events the send lets run at its next step lay the window out.
    QVERIFY(WindowStacking::Listed({progress}));
    QVERIFY(progress->Button1->isVisible());
    // The button's centre is mapped into the progress window's coordinates for the click.
    // QTRY_VERIFY waits, because the stop is taken up only once events run.
    WindowStacking::Click(progress, progress->Button1->mapTo(progress, progress->Button1->rect().center()));
    QTRY_VERIFY(progress->StopRequested);
    FreeSendProgressForm();
    // Freeing the progress window enables the sender again.
    QVERIFY(sender.isEnabled());
}

void TestProgressWindows::sortHook_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("sorted");
    // Only a run to the end sorts. Every way of stopping leaves the list as it was.
    QTest::newRow("runs to the end") << "none" << true;
    QTest::newRow("window hidden") << "hide" << false;
    QTest::newRow("window closed") << "close" << false;
    QTest::newRow("stop button") << "stop" << false;
}

void TestProgressWindows::sortHook()
{
    QFETCH(QString, action);
    QFETCH(bool, sorted);
    // With 3000 entries the hook is called at passes 0, 500, …, 2500, which makes six calls.
    const QStringList original = randomNumbers(3000);
    TSendSMSProcessForm *form = EnsureSendProgressForm();
    form->show();

    int calls = 0;
    const SortProgress hook = SendProgressSortHook();
    const SortProgress counting = [&](int pass, int count) {
        // The third call is pass 1000. The queued action runs while that report lets events run,
        // so the sort stops there, with Label1 showing 1000 of 3000.
        if (++calls == 3) {
            QTimer::singleShot(0, form, [form, action]() {
                if (action == "hide")
                    form->hide();
                else if (action == "close")
                    form->close();
                else if (action == "stop")
                    form->Button1Click();
            });
        }
        // The real hook's return value decides whether SortWithProgress goes on.
        return hook(pass, count);
    };
    // Sorting works on a copy, so the stopped case can check that the list was left untouched.
    QStringList list = original;
    QCOMPARE(SortWithProgress(list, counting), sorted);
    // The caption shows in Label2 whether or not the sort completed.
    QVERIFY(!form->Label2->isHidden());
    QCOMPARE(form->Label2->text(), SortProgressCaption());
    if (sorted) {
        QStringList expected = original;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(list, expected);
        QCOMPARE(calls, 6); // passes 0, 500, ..., 2500
        // The bar holds the last pass reported, 2500, not the length 3000.
        QCOMPARE(form->ProgressBar1->value(), 2500);
        QCOMPARE(form->Label1->text(), SortProgressText(2500, 3000));
    } else {
        QCOMPARE(list, original);
        QCOMPARE(calls, 3); // stopped while its third report let events run
        QCOMPARE(form->Label1->text(), SortProgressText(1000, 3000));
    }
}

void TestProgressWindows::sortWithoutWindowRuns()
{
    QStringList list = randomNumbers(1200);
    QVERIFY(!SendSMSProcessForm);
    // Without a send progress window, the hook still lets the sort run to the end.
    QVERIFY(SortWithProgress(list, SendProgressSortHook()));
    QVERIFY(std::is_sorted(list.begin(), list.end()));
}

// An answer given for a class answers that class and the classes derived
// from it (the nearest one wins), runs with the window shown so that it clicks
// the window's own buttons, and gives ExecModal its result.
void TestProgressWindows::modalStandInAnswersByClass()
{
    // Clears every answer and the list of opened windows.
    ModalStandIn::clear();
    bool buttonVisible = false;
    // Registered for the base class, this answer also serves the derived class. It clicks "确定"
    // while the dialog is shown, then returns the result the click left.
    ModalStandIn::answer<StandInBase>([&](StandInBase &dialog) {
        buttonVisible = dialog.button("OkButton")->isVisible();
        QTest::mouseClick(dialog.button("OkButton"), Qt::LeftButton);
        return dialog.result();
    });
    StandInBase base;
    StandInDerived derived;
    QCOMPARE(ExecModal(base), int(QDialog::Accepted));
    QVERIFY(buttonVisible);
    QVERIFY(!base.isVisible());
    QCOMPARE(ExecModal(derived), int(QDialog::Accepted));

    // The derived class's own answer holds over the base's; a later answer
    // replaces an earlier one of the same class.
    ModalStandIn::answerWith<StandInDerived>(7);
    QCOMPARE(ExecModal(derived), 7);
    ModalStandIn::answerWith<StandInDerived>(QDialog::Rejected);
    QCOMPARE(ExecModal(derived), int(QDialog::Rejected));
    // A fixed answer also becomes the dialog's own result().
    QCOMPARE(derived.result(), int(QDialog::Rejected));
    QCOMPARE(ExecModal(base), int(QDialog::Accepted));

    // Each ExecModal call logs its class name in order: five calls, including the two that
    // returned fixed values.
    QCOMPARE(ModalStandIn::opened(), QStringList({"StandInBase", "StandInDerived", "StandInDerived",
                                                  "StandInDerived", "StandInBase"}));
    ModalStandIn::clear();
    QVERIFY(ModalStandIn::opened().isEmpty());
}

// Strict: a window without an answer is rejected at once instead of blocking.
// A window opened from an answered one's button is answered in turn.
void TestProgressWindows::modalStandInStrictAndNested()
{
    ModalStandIn::clear();
    ModalStandIn::setStrict(true);
    StandInBase outer;
    StandInDerived inner;
    outer.next = &inner;
    // The warning must appear, or the test fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no answer for the modal window StandInBase"));
    QCOMPARE(ExecModal(outer), int(QDialog::Rejected));

    // "下一步" opens `inner` through ExecModal, and the derived answer ends it with 5. Only then is
    // "确定" clicked. The log gains the outer window and then the inner one, after the rejected
    // first call.
    ModalStandIn::answer<StandInBase>([](StandInBase &dialog) {
        QTest::mouseClick(dialog.button("NextButton"), Qt::LeftButton);
        QTest::mouseClick(dialog.button("OkButton"), Qt::LeftButton);
        return dialog.result();
    });
    ModalStandIn::answer<StandInDerived>([](StandInDerived &dialog) {
        dialog.done(5);
        return dialog.result();
    });
    QCOMPARE(ExecModal(outer), int(QDialog::Accepted));
    QCOMPARE(outer.nextResult, 5);
    QCOMPARE(ModalStandIn::opened(), QStringList({"StandInBase", "StandInBase", "StandInDerived"}));

    // clear() turns strict off again.
    ModalStandIn::clear();
    StandInDerived unanswered;
    // With no answer and strict off, the dialog runs its own loop, and the zero-delay timer ends
    // it with 3.
    QTimer::singleShot(0, &unanswered, [&unanswered] { unanswered.done(3); });
    QCOMPARE(ExecModal(unanswered), 3);
}

QTEST_MAIN(TestProgressWindows)
#include "tst_progresswindows.moc"
