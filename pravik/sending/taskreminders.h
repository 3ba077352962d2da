#pragma once
// The window side of the task timer (tasks.h, TaskDueMonitor): the reminder
// window "任务提醒" (TFormTaskMess), the send of a due timed SMS through the
// compose window, and the main window's 20-second timer TimerTask.
#include "send/tasks.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QWindow;

// The reminder window: the due reminders, one row each ("任务名称",
// "执行时间"; the occurrence and the task id hidden). It stays open without
// blocking the timer; later ticks add the reminders it does not list yet.
// It stands above the window the user is in (its owner, the main window or
// a modal window over it such as a sender), modal to that window alone: the
// window manager keeps it above its owner whatever raises the owner, and
// the owner waits for the user's answer. When that window goes, or another
// modal window comes over it, it moves above the window the user is then
// in. While the program shows none of the user's windows (the main window
// in the tray or behind the messenger) it stands over the hidden main
// window on its own, the window manager keeping it above every window of
// the program, and shown again when the window manager minimised it along
// with the main window (minimised into the tray): the main window comes
// back under it, with no moment above it; another window that shows first
// takes it above itself. A click on a
// window it blocks gives it the keyboard. A box that waits for the user's
// answer stays above it.
class TFormTaskMess : public QDialog {
    Q_OBJECT
public:
    explicit TFormTaskMess(QWidget *parent = nullptr);
    ~TFormTaskMess() override;

    QLabel *Label1 = nullptr;      // "任务名称：" + name
    QLabel *Label2 = nullptr;      // "开始时间：" + date and time (hidden)
    QTreeWidget *ListView1 = nullptr;
    QPushButton *Button2 = nullptr; // "打开任务(O)"
    QPushButton *Button1 = nullptr; // "消除(&D)"

    // Adds the reminders not listed yet; the number added.
    int AddReminders(const QList<DueReminder> &reminders);
    // "消除(&D)": marks the selected occurrence done and removes its row.
    void Button1Click();
    // "打开任务(O)": the selected row's task in the wizard.
    void Button2Click();
    // Shows the window above owner (none, or hidden: on its own), raised
    // and active.
    void ShowAbove(QWidget *owner);
    // Shows it above the window the user is in, unless a box waits for an
    // answer; brought forward when newRows were added.
    void Present(bool newRows);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void shownOrHidden(QWidget *window, bool shown);
    void activated(QWidget *window);
    void exposed(QWindow *window);

    // On its own: the window manager keeps it above every window of the
    // program until its owner is back.
    void StandAlone();

    QPointer<QWidget> m_coming; // a modal window on its way over the owner
    bool m_raiseOwner = false;  // once shown: the owner raised, and the reminder with it
    bool m_alone = false;       // on its own (StandAlone)
    bool m_ownerComing = false; // on its own, its owner shown again
    quint32 m_ownerFrame = 0;   // the owner's frame as it was shown again
};

// The reminder window on show, if any.
extern QPointer<TFormTaskMess> FormTaskMess;

// Wires the task monitor to the running program: the timer TimerTask (a
// child of owner), the busy test, the due send and the reminder window. The
// start-up step that loads today's tasks is set when nothing else set it.
void RegisterTaskHooks(QObject *owner);
// The timer of the running program (null before RegisterTaskHooks).
QTimer *TaskTimer();

// A due timed SMS through the compose window, unattended: the recipients are
// staged; true when the send succeeded.
bool SendTaskSmsNow(const QString &content);
