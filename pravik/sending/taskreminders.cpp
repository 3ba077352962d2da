#include "sending/taskreminders.h"

#include "sending/composewindow.h"
#include "data/datamodule.h"
#include "messagebox.h"
#include "send/sendstate.h"
#include "data/settings.h"
#include "sending/schedulepanel.h"
#include "sending/staging.h"
#include "soundplayer.h"
#include "sending/tasklistpanel.h"
#include "sending/taskwizard.h"
#include "widgets/mainform.h"
#include "widgets/progresswindows.h"
#include "windowmanager.h"
#include "windowplacement.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

QPointer<TFormTaskMess> FormTaskMess;

namespace {

enum ReminderColumn { NameColumn, TimeColumn, OccurrenceColumn, TaskColumn };

QPointer<QTimer> &Timer()
{
    static QPointer<QTimer> timer;
    return timer;
}

// Wakes the monitor after midnight, so that a day whose list was empty when
// it was built still gets the next day's tasks.
QPointer<QTimer> &DayTimer()
{
    static QPointer<QTimer> timer;
    return timer;
}

// Whether window is the reminder or one of the windows it opened.
bool OwnWindow(const QWidget *reminder, const QWidget *window)
{
    for (const QWidget *w = window; w; w = w->parentWidget())
        if (w == reminder)
            return true;
    return false;
}

// The task's rows in the task panel on show read again (its done state).
void RefreshShownTaskPanel(int schedulerId)
{
    if (!Form1)
        return;
    if (auto *list = Form1->ShownPanel<Ttasklist>())
        list->OpenTasks(list->CurrentTaskId());
    else if (auto *schedule = Form1->ShownPanel<Tdaytablefom>())
        schedule->RefreshTaskEvents(schedulerId);
}

// A window that only passes over the user's window: a box that waits for an
// answer, an operation's progress window.
bool Passing(const QWidget *window)
{
    return MsgBox::IsBox(window) || qobject_cast<const TProgressWindow *>(window);
}

// The window the user is in, above which a reminder shows: the modal window
// on top, else the active window, else the main window; none when the
// program shows none of them. For the reminder or a window it opened, that
// is the window the reminder stands over; for a passing window or one being
// hidden, the window it was opened over.
QWidget *WindowOfUser(const QWidget *reminder)
{
    const QList<QWidget *> candidates = {QApplication::activeModalWidget(), QApplication::activeWindow(), Form1};
    for (QWidget *w : candidates) {
        while (w && (OwnWindow(reminder, w) || Passing(w) || !w->isVisible()))
            w = w->parentWidget() ? w->parentWidget()->window() : nullptr;
        if (w)
            return w->window();
    }
    return nullptr;
}

// The window a reminder stands over: the window the user is in, else the
// main window also while it is hidden (in the tray, or behind the messenger),
// the reminder then standing on its own until it comes back; none without
// a main window.
QWidget *OwnerFor(const QWidget *reminder)
{
    if (QWidget *window = WindowOfUser(reminder))
        return window;
    return Form1;
}

// A box waits for the user's answer: the reminder keeps below it.
bool BoxAwaitsAnswer()
{
    QWidget *modal = QApplication::activeModalWidget();
    return modal && MsgBox::IsBox(modal);
}

} // namespace

TFormTaskMess::TFormTaskMess(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormTaskMess"));
    setWindowTitle(QStringLiteral("任务提醒"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(460, 280);
    auto *layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("任务名称："));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("开始时间："));
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->hide();
    ListView1 = new QTreeWidget;
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setHeaderLabels({QStringLiteral("任务名称"), QStringLiteral("执行时间"), QStringLiteral("ID"),
                                QStringLiteral("IDTask")});
    ListView1->setColumnHidden(OccurrenceColumn, true);
    ListView1->setColumnHidden(TaskColumn, true);
    ListView1->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(ListView1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    Button2 = new QPushButton(QStringLiteral("打开任务(O)"));
    Button2->setObjectName(QStringLiteral("Button2"));
    Button1 = new QPushButton(QStringLiteral("消除(&D)"));
    Button1->setObjectName(QStringLiteral("Button1"));
    buttons->addWidget(Button2);
    buttons->addWidget(Button1);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { Button2Click(); });

    // Another modal window the user comes to (a window opened over the one
    // the reminder stands over) takes the reminder above it.
    qApp->installEventFilter(this);

    // The notification sound of the settings, as a received message plays it.
    const QString sound = NotificationSoundFile();
    if (!sound.isEmpty())
        Sound::Play(sound);
}

TFormTaskMess::~TFormTaskMess()
{
    if (FormTaskMess == this)
        FormTaskMess = nullptr;
}

void TFormTaskMess::ShowAbove(QWidget *owner)
{
    if (owner != parentWidget()) {
        const bool placed = isVisible();
        const QPoint at = pos();
        setParent(owner, windowFlags()); // hides it
        // Shown again on a native window of its own: the window manager may
        // still be letting go of the old one, and would then drop what the
        // reminder tells it before it shows (modal, over that window).
        destroy();
        if (placed)
            move(at);
    }
    if (!isVisible()) {
        // Modal to the window it stands over, which the window manager then
        // keeps under it whatever raises that window (a click, Alt+Tab, a
        // window closing over it); that window waits until the user answers
        // the reminder, as for any window the program shows modally. Other
        // windows, and the task timer, go on.
        setWindowModality(owner ? Qt::WindowModal : Qt::NonModal);
    }
    if (!testAttribute(Qt::WA_Moved))
        CentreOnScreen(this); // the first time
    show();
    raise();
    activateWindow();
    m_alone = false;
    m_ownerComing = false;
    // A window manager may keep a window that comes by itself under the
    // window the user works in (it does not take the keyboard from the
    // user); raising that window takes the reminder, modal to it, along,
    // once the window manager has taken the reminder on (it is exposed).
    m_raiseOwner = owner && owner->isVisible();
    if (!m_raiseOwner)
        StandAlone();
}

void TFormTaskMess::StandAlone()
{
    m_alone = true;
    m_ownerComing = false;
    m_raiseOwner = false;
    WindowManager::KeepAboveProgram(this, true);
    // The window manager may have minimised it along with the window it
    // belonged to (the user minimised the main window into the tray).
    WindowManager::ShowUnminimised(this);
}

void TFormTaskMess::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Minimised on its own, it comes back at once: it waits for an answer.
    if (event->type() == QEvent::WindowStateChange && m_alone && isMinimized())
        WindowManager::ShowUnminimised(this);
}

void TFormTaskMess::Present(bool newRows)
{
    // A box that waits for an answer stays on top: the reminder comes once
    // it is answered.
    if (BoxAwaitsAnswer())
        return;
    QWidget *owner = OwnerFor(this);
    if (owner != parentWidget() || !isVisible()) {
        ShowAbove(owner);
    } else if (newRows) {
        raise();
        activateWindow();
    }
}

bool TFormTaskMess::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Expose)
        exposed(qobject_cast<QWindow *>(watched));
    else if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType())
        shownOrHidden(static_cast<QWidget *>(watched), type == QEvent::Show);
    else if (type == QEvent::WindowActivate && watched->isWidgetType())
        activated(static_cast<QWidget *>(watched));
    return QDialog::eventFilter(watched, event);
}

void TFormTaskMess::shownOrHidden(QWidget *window, bool shown)
{
    // The window it stands over goes (a sender closed): the reminder comes
    // above the window the user is then in. The main window gone to the tray
    // or behind the messenger, the program shows none: the reminder stays,
    // on its own, and comes back with it.
    if (!shown && window == parentWidget() && isVisible()) {
        QWidget *owner = OwnerFor(this);
        if (owner == parentWidget())
            StandAlone();
        else
            ShowAbove(owner);
        return;
    }
    if (!window->isWindow() || OwnWindow(this, window))
        return;
    // The window it stands over comes back: the window manager keeps the
    // reminder above it from the moment it lists it; the reminder stands
    // above it alone again once the window manager has taken it on anew (in
    // a frame other than the one it may still have held it in).
    if (shown && window == parentWidget()) {
        m_ownerComing = m_alone;
        m_ownerFrame = WindowManager::FrameWindow(window);
        return;
    }
    // Standing on its own, it comes above another window that shows (not
    // the one it stands over: it comes back with that) once the window
    // manager has taken that window on.
    const Qt::WindowType type = window->windowType();
    if (shown && isVisible() && m_alone && (type == Qt::Window || type == Qt::Dialog) && !Passing(window)) {
        m_coming = window;
        return;
    }
    if (!window->isModal())
        return;
    // Another modal window comes over that one (a window the program opened
    // by itself): the reminder comes above it once the window manager has
    // taken it on. A box it waited for is answered: it comes now.
    if (shown && window != parentWidget() && !Passing(window))
        m_coming = window;
    else if (!shown && !isVisible() && ListView1->topLevelItemCount() > 0)
        QMetaObject::invokeMethod(this, [this] { Present(false); }, Qt::QueuedConnection);
}

void TFormTaskMess::activated(QWidget *window)
{
    // A click on a window the reminder blocks (the window it stands over,
    // or one below that) gives the keyboard to the reminder, which the user
    // answers first; not while a window of its own, or a box, is over it.
    if (!window->isWindow() || !isVisible() || QApplication::activeModalWidget() != this)
        return;
    bool blocked = false;
    for (const QWidget *w = parentWidget(); w && !blocked; w = w->parentWidget())
        blocked = w->window() == window;
    if (!blocked)
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible() && QApplication::activeModalWidget() == this && !isActiveWindow())
                activateWindow();
        },
        Qt::QueuedConnection);
}

void TFormTaskMess::exposed(QWindow *window)
{
    if (!window || !window->isExposed())
        return;
    if (window == windowHandle() && m_raiseOwner) {
        m_raiseOwner = false;
        if (parentWidget())
            parentWidget()->window()->raise();
    } else if (m_ownerComing && parentWidget() && window == parentWidget()->windowHandle()) {
        const quint32 frame = WindowManager::FrameWindow(parentWidget());
        if (!frame || frame == m_ownerFrame)
            return; // an exposure from before it went
        // Back under the reminder: the reminder stands above that window
        // alone again, no longer above the program's others.
        m_ownerComing = false;
        m_alone = false;
        WindowManager::KeepAboveProgram(this, false);
    } else if (m_coming && window == m_coming->windowHandle()) {
        m_coming = nullptr;
        QMetaObject::invokeMethod(this, [this] { Present(false); }, Qt::QueuedConnection);
    }
}

int TFormTaskMess::AddReminders(const QList<DueReminder> &reminders)
{
    int added = 0;
    for (const DueReminder &r : reminders) {
        bool listed = false;
        for (int i = 0; i < ListView1->topLevelItemCount() && !listed; ++i)
            listed = ListView1->topLevelItem(i)->text(OccurrenceColumn).toInt() == r.OccurrenceID;
        if (listed)
            continue;
        const QString when = r.Moment.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        Label1->setText(QStringLiteral("任务名称：") + r.Subject);
        Label2->setText(QStringLiteral("开始时间：") + when);
        new QTreeWidgetItem(ListView1, {r.Subject, when, QString::number(r.OccurrenceID), QString::number(r.SchedulerID)});
        ++added;
    }
    if (added && !ListView1->currentItem())
        ListView1->setCurrentItem(ListView1->topLevelItem(0));
    return added;
}

void TFormTaskMess::Button1Click()
{
    QTreeWidgetItem *item = ListView1->currentItem();
    if (!item) {
        MsgBox::Show(QStringLiteral("请选择要消除的任务"));
        return;
    }
    const int task = item->text(TaskColumn).toInt();
    MarkOccurrenceDone(item->text(OccurrenceColumn).toInt(), task);
    TaskMonitor().LoadTodayTasks();
    RefreshShownTaskPanel(task);
    delete item;
    if (ListView1->topLevelItemCount() == 0)
        close();
}

void TFormTaskMess::Button2Click()
{
    QTreeWidgetItem *item = ListView1->currentItem();
    if (!item) {
        MsgBox::Show(QStringLiteral("请选择要打开的任务"));
        return;
    }
    const int id = item->text(TaskColumn).toInt();
    const bool viewOnly = QueryInteger(QStringLiteral("select count(*) from tTaskChild where bMess<>0 and SchedulerID=?"),
                                       {id}) > 0;
    RunTaskWizard(this, id, viewOnly);
}

QTimer *TaskTimer()
{
    return Timer();
}

bool SendTaskSmsNow(const QString &content)
{
    AutoSendMode = true;
    auto *form = new TSendSMSForm(nullptr, -1);
    form->SkipNumberCheck = true;
    form->Memo1->setPlainText(content);
    form->SetStatus();
    const bool result = form->Button8Click();
    AutoSendMode = false;
    delete form;
    return result;
}

void RegisterTaskHooks(QObject *owner)
{
    if (!Timer()) {
        Timer() = new QTimer(owner);
        Timer()->setObjectName(QStringLiteral("TimerTask"));
        Timer()->setInterval(20000);
        QObject::connect(Timer(), &QTimer::timeout, owner, [] { TaskMonitor().TimerTaskTimer(); });
        DayTimer() = new QTimer(owner);
        DayTimer()->setObjectName(QStringLiteral("TimerTaskDay"));
        DayTimer()->setSingleShot(true);
        QObject::connect(DayTimer(), &QTimer::timeout, owner, [] { TaskMonitor().LoadTodayTasks(); });
    }
    TaskDueMonitor::Hooks &h = TaskMonitor().hooks;
    // One send at a time: the timer waits while a send runs or the wizard
    // is open; a due send also waits while a sender window works on the
    // recipient staging table. Reminders show above the sender.
    h.busy = [] { return SystemBusy || settaskfom; };
    h.stagingInUse = [] { return SenderHoldsStaging(); };
    h.setTimerActive = [](bool on) {
        if (!Timer())
            return;
        if (DayTimer()) {
            const QDateTime now = QDateTime::currentDateTime();
            DayTimer()->start(int(qBound<qint64>(1000, now.msecsTo(QDateTime(now.date().addDays(1), QTime(0, 0, 1))),
                                                 24LL * 3600 * 1000)));
        }
        if (on && !Timer()->isActive())
            Timer()->start();
        else if (!on)
            Timer()->stop();
    };
    h.sendDueTask = [](int, const QString &content) { return SendTaskSmsNow(content); };
    // A task list or calendar on show tells the sent task done at once.
    h.taskRecorded = [](int schedulerId) { RefreshShownTaskPanel(schedulerId); };
    // Shown without waiting for it, so that the timer goes on (a timed send
    // due meanwhile goes out), above the window the user is in; the ticks of
    // a due window add rows without taking the keyboard from the user.
    h.showReminders = [](const QList<DueReminder> &reminders) {
        if (!FormTaskMess)
            FormTaskMess = new TFormTaskMess(nullptr);
        FormTaskMess->Present(FormTaskMess->AddReminders(reminders) > 0);
    };
}
