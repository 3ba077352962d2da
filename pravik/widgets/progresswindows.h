#pragma once
// Progress windows of long operations. None of them runs work of its own:
// the operation updates the window between its steps, lets pending events run
// (so the window repaints and its buttons work) and polls the window to learn
// whether it should stop.
//
//   for (...) {
//       ...one step...
//       if (!SendSMSProcessForm->Step(i, text))
//           break;
//   }
//
// The globals are guarded pointers: they become null when their window is
// deleted, whoever deletes it.
#include "data/operationwindows.h"
#include "data/textroutines.h"
#include "waitcursor.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

// What the three windows share: the text Label1, the second label Label2 and
// the bar ProgressBar1.
class TProgressWindow : public QWidget, public ProgressView {
    Q_OBJECT
public:
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;

    // Sets the bar (kept inside its range), Label1 when text is not null,
    // lets pending events run; true while the operation may go on.
    bool Step(int position, const QString &text = QString()) override;
    // Whether the running operation should stop now.
    bool ShouldStop() const override;
    // A step shown as soon as a wait for the gateway begins (ShowNotes),
    // unless Step shows one first.
    void Note(int position, const QString &text) override;
    // The noted steps of the windows that have one, shown: the gateway
    // wait's hook (InstallProgressWindows), so that a held batch shows
    // what went before it.
    static void ShowNotes();

    // The operations' view of the window.
    QObject *viewObject() override { return this; }
    void setCaption(const QString &caption) override;
    void setText(const QString &text) override;
    void setRange(int minimum, int maximum) override;
    void setMaximum(int maximum) override;
    void setValue(int value) override;
    void showView() override { show(); }
    void hideView() override { hide(); }
    void repaintView() override { repaint(); }
    bool viewVisible() const override { return isVisible(); }
    // A window that has been shown and is hidden again was closed (or hidden)
    // under the operation; one never shown is not.
    bool HiddenAfterShown() const { return m_shown && !isVisible(); }

    // Shown while a modal window runs (a wizard's import, a dialog's send),
    // the window is modal itself so that its buttons and title bar still
    // take the user's clicks: modal to that window alone when it is one of
    // its owners, so that the window manager keeps it above that window
    // whatever raises it; shown otherwise it blocks nothing.
    void setVisible(bool visible) override;

protected:
    explicit TProgressWindow(QWidget *parent);
    void showEvent(QShowEvent *event) override;
    // A window of its own: disabling its owner (a sender while it sends or
    // saves) leaves it usable, so that its buttons and close box still take
    // the user's clicks. Only disabling the window itself disables it.
    void changeEvent(QEvent *event) override;
    void keepEnabled();
    // The caption, labels and bar range; Label2 starts hidden when hideLabel2.
    void build(const QString &caption, const QString &label1, const QString &label2, bool hideLabel2, int maximum);

private:
    bool m_shown = false;
    bool m_noted = false;
    int m_notedPosition = 0;
    QString m_notedText;
};

// "短信发送": the send engines, the senders' hand-overs, the number import
// and the record writer.
class TSendSMSProcessForm : public TProgressWindow {
    Q_OBJECT
public:
    explicit TSendSMSProcessForm(QWidget *parent = nullptr);

    QPushButton *Button1 = nullptr; // "停止(&S)"

    // ShowStopButton (set by the send routines before the window is shown)
    // shows "停止(&S)", which sets StopRequested; ProgressDone and
    // ProgressTotal are the send engine's position and total.

    // While one of these windows exists the user cannot close the progress
    // window; new progress windows are owned by the compose window, else by
    // the task wizard. Each sets itself here while it lives (the guarded
    // pointers clear themselves).
    static QPointer<QWidget> ComposeWindow;
    static QPointer<QWidget> TaskWizard;

    void Button1Click();
    // The operation's end: hides the window and enables the compose window
    // again (when there is one).
    void Finish();

    // Stop pressed, or the window closed while it was shown.
    bool ShouldStop() const override;

protected:
    // Shown with "停止(&S)", the busy cursor of the waits meanwhile is the
    // arrow with the hourglass (waitcursor.h): the button takes the click.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // With TestAllMode on, a press near the top toggles TestYEMode, one lower
    // down TestYE2Mode.
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::unique_ptr<WaitCursor::StopOffered> m_stopOffered;
};

// "进度": the general progress window. Closing it only hides it, which the
// running operation reads as its stop request.
class TPoolProcessForm : public TProgressWindow {
    Q_OBJECT
public:
    explicit TPoolProcessForm(QWidget *parent = nullptr);
};

// "导入进度": the shared progress window with "取消". The operation names
// itself in OperationTag; "取消" then stops it by that tag:
//   "pool"             sets CancelRequested (the contact import reads it);
//   "daochu"           the grid export's handler (the main window clears its
//                      ProgressRunning);
//   "dbgridtolistview", "contactoutdata"
//                      the handler the contact list registers, if any;
// any other tag: nothing. Handlers are registered per tag for the whole run,
// so they survive the window being freed and created anew.
class TnewprocessForm : public TProgressWindow {
    Q_OBJECT
public:
    explicit TnewprocessForm(QWidget *parent = nullptr);

    QPushButton *Button1 = nullptr; // "取消"
    QString OperationTag;
    bool CancelRequested = false;

    // Clears CancelRequested; runs whenever the window is shown.
    void FormActivate();
    void Button1Click();
    bool ShouldStop() const override { return CancelRequested; }

    // The handler "取消" runs for tag; it is dropped when owner (if given) is
    // destroyed. An empty handler removes the tag's handler.
    static void SetCancelHandler(const QString &tag, QObject *owner, std::function<void()> handler);
    static void ClearCancelHandlers();

protected:
    void showEvent(QShowEvent *event) override;
};

extern QPointer<TSendSMSProcessForm> SendSMSProcessForm;
extern QPointer<TPoolProcessForm> PoolProcessForm;
extern QPointer<TnewprocessForm> newprocessForm;

// The send progress window, created when there is none (owned by the compose
// window, else the task wizard, else no window).
TSendSMSProcessForm *EnsureSendProgressForm();
// Ends the operation's use of it (Finish) and deletes it.
void FreeSendProgressForm();
// The general progress window, created when there is none.
TPoolProcessForm *EnsurePoolProcessForm();
void FreePoolProcessForm();
// The shared progress window, created when there is none.
TnewprocessForm *EnsureNewProcessForm();
// Frees the shared progress window and creates a fresh one.
TnewprocessForm *RecreateNewProcessForm();
// Frees the shared progress window.
void FreeNewProcessForm();

// Reports SortWithProgress in the send progress window: every call sets the
// bar to the pass, shows Label2, writes SortProgressText into Label1 and lets
// pending events run; the sort stops when the window has been hidden or its
// stop button pressed. Without a send progress window the sort runs on.
SortProgress SendProgressSortHook();

// Installs these windows as the engines' progress windows (OperationWindows);
// the program does it at start. A window an operation disables (a sender
// while it sends) refuses its title bar's close while the operation's
// progress window is there and the window is disabled.
void InstallProgressWindows();
