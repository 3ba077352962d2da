// The senders and the main window's gateway commands while the program
// waits for the gateway, under the window manager users run, read back from
// the X server: the window answers the window manager's ping all through an
// answer the gateway holds, the busy cursor shows on the screen while it
// waits past a moment (the arrow with the hourglass over a progress window
// with "停止(&S)") and goes as the wait ends, the progress window is drawn
// with "停止(&S)" while a batch is held and a click on it then is taken
// before the next batch or number file goes, whatever ends the wait (the
// answer, the time-out and its box, a closed connection), and a timer that
// falls due meanwhile sends nothing twice.
#include "boxclick.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "data/operationwindows.h"
#include "gateway/gateway.h"
#include "gateway/gatewaywait.h"
#include "gatewayfixture.h"
#include "gatewaypeer.h"
#include "messagebox.h"
#include "ownxserver.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "send/fileupload.h"
#include "send/sendentry.h"
#include "send/sendstate.h"
#include "sendenginefixture.h"
#include "sending/composewindow.h"
#include "sending/faxsender.h"
#include "sending/mmssender.h"
#include "sending/specialsendwindow.h"
#include "sending/staging.h"
#include "sending/taskreminders.h"
#include "taskfixture.h"
#include "shell/mainwindow.h"
#include "widgets/modalwindows.h"
#include "widgets/progresswindows.h"
#include "userclick.h"
#include "waitcursor.h"
#include "windowstacking.h"
#include "xwatch.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using Fault = GatewayPeer::Fault;
using namespace sendfixture;

namespace {

const QSize Screen(1024, 768);

// The main window, its start reading the settings of a program folder whose
// network setting is server 2 (which the multimedia services need), then
// the gateway client pointed at the peer again.
std::unique_ptr<TForm1> showMainWindow(GatewayPeer &peer)
{
    AddParamRows({"port|80|network"});
    auto main = quietMainWindow();
    UseGatewayPeer(peer);
    main->showMaximized();
    return main;
}

// The sender as the program runs it: modal over the main window, its
// message written, the staged recipients shown.
std::unique_ptr<TSendSMSForm> showSmsSender(QWidget *main)
{
    auto sender = std::make_unique<TSendSMSForm>(main, -1);
    sender->setWindowModality(Qt::ApplicationModal);
    sender->Edit1->setText("Shop");
    sender->Memo1->setPlainText("hello");
    sender->SetStatus();
    sender->show();
    return sender;
}

// The multimedia sender the same way: its subject and first frame written,
// the staged recipients shown.
std::unique_ptr<TSendSMS2Form> showMmsSender(QWidget *main)
{
    auto mms = std::make_unique<TSendSMS2Form>(main);
    mms->setWindowModality(Qt::ApplicationModal);
    mms->Edit1->setText("周末");
    mms->Frames[0].Text->setPlainText("你好");
    mms->RefreshRecipients();
    mms->show();
    return mms;
}

// The personalised list as the program runs it: modal over the main window,
// a row and a text of its own for each of n numbers.
std::unique_ptr<TSpecialSendFom> showPersonalList(QWidget *main, int n)
{
    auto list = std::make_unique<TSpecialSendFom>(main);
    list->setWindowModality(Qt::ApplicationModal);
    const QStringList numbers = mobiles(n);
    for (int i = 0; i < n; ++i) {
        TPersonalRow row;
        row.Caption = QString::number(i + 1);
        row.Phone = numbers.at(i);
        row.Text = QStringLiteral("你好，第%1位客户").arg(i + 1);
        list->Rows << row;
    }
    list->RowsChanged();
    list->show();
    return list;
}

// The first value a query on the program's database gives (-1: none).
int count(const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(TDataModule1::connectionName()));
    return query.exec(sql) && query.next() ? query.value(0).toInt() : -1;
}

// The requests of word the peer received, less a multimedia send's closing
// one (its recipients "-1"), which follows its batches whenever it ends.
int batchesSent(const GatewayPeer &peer, const QString &word)
{
    const QList<GatewayPeer::Request> all = requests(peer, word);
    return int(std::count_if(all.begin(), all.end(), [](const GatewayPeer::Request &request) {
        return request.fields.value(2) != QLatin1String("-1");
    }));
}

// The pointer moved over a widget through the X server (where the cursor
// shows).
void pointAt(QWidget *widget)
{
    QWidget *window = widget->window();
    WindowStacking::PointAt(window, widget->mapTo(window, widget->rect().center()));
}

// The user's click on a button: the pointer moved there, the click through
// the window system. The handler runs inside: a send returns once it has
// ended.
void clickAsUser(QPushButton *button)
{
    pointAt(button);
    ClickAsUser(button);
}

// Where the send progress window's stop button is and what it looks like,
// taken again after each paint or move of it (on the window thread: the
// window grows with its label and with the button it shows) for a click
// given from the X watch's thread. Only a window laid out in full names it:
// one still smaller than its layout needs (the window manager has not yet
// given it the size it asked for) shows the button squeezed where it will
// not stay.
class StopButtonPlace : public QObject {
public:
    StopButtonPlace() { qApp->installEventFilter(this); }
    ~StopButtonPlace() override { qApp->removeEventFilter(this); }
    XWatch::Target target() const
    {
        QMutexLocker lock(&m_mutex);
        return m_target;
    }
    // When the click's press reached the button (XWatch::SteadyMs, -1: not).
    qint64 pressedAt() const { return m_pressedAt; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The button is known by what it is now: the filter also sees the
        // events of a progress window being destroyed (its children going),
        // which is no progress window any more.
        const auto *button = qobject_cast<QPushButton *>(watched);
        const auto *form = button ? qobject_cast<TSendSMSProcessForm *>(button->window()) : nullptr;
        if (!form || button != form->Button1)
            return false;
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress && m_pressedAt < 0)
            m_pressedAt = XWatch::SteadyMs();
        if (m_grabbing || m_asked || (type != QEvent::Paint && type != QEvent::Move && type != QEvent::Resize))
            return false;
        // Once this paint is done.
        m_asked = true;
        QMetaObject::invokeMethod(this, [this] { take(); }, Qt::QueuedConnection);
        return false;
    }

private:
    void take()
    {
        m_asked = false;
        TSendSMSProcessForm *form = SendSMSProcessForm;
        if (!form || !form->Button1->isVisible())
            return;
        const QSize needed = form->minimumSizeHint();
        if (form->width() < needed.width() || form->height() < needed.height()) {
            QMutexLocker lock(&m_mutex);
            m_target = {};
            return;
        }
        m_grabbing = true; // a grab paints the button again
        const QImage drawn = form->Button1->grab().toImage();
        m_grabbing = false;
        QMutexLocker lock(&m_mutex);
        m_target = {form->winId(), form->size(), QRect(form->Button1->mapTo(form, QPoint()), form->Button1->size()),
                    drawn};
    }

    mutable QMutex m_mutex;
    XWatch::Target m_target;
    qint64 m_pressedAt = -1;
    bool m_asked = false;
    bool m_grabbing = false;
};

// The busy cursors as the X server shows them: the hourglass ("wait" or
// "watch", its animation's frames unnamed) has its hot spot inside it; the
// arrow with the hourglass ("left_ptr_watch", "progress" or "half-busy",
// its frames unnamed) points with its tip, as the arrow "left_ptr" does.
bool hourglass(const XWatch::Cursor &cursor)
{
    return cursor.centred;
}

bool arrowWithHourglass(const XWatch::Cursor &cursor)
{
    return !cursor.centred && cursor.name != QLatin1String("left_ptr");
}

bool showed(const QList<XWatch::Cursor> &cursors, bool (*kind)(const XWatch::Cursor &))
{
    return std::any_of(cursors.begin(), cursors.end(), kind);
}

// The shape of the program's override cursor (Qt::ArrowCursor: none).
int overrideShape()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor ? int(cursor->shape()) : int(Qt::ArrowCursor);
}

} // namespace

class TestGatewayWaits : public QObject {
    Q_OBJECT
    GatewayPeer peer;
    std::unique_ptr<ProgramFolder> folder;
    // The window answering while the gateway holds, in two test functions,
    // each a child run under the window manager of its own: the senders'
    // sends and the main window's commands. All six rows in one child took
    // 63 s on 2 cores loaded by a build, 84 s with two runs of the suite on
    // 8 shared cores, and on a machine loaded harder the whole test took
    // twice that. Each function runs as a test of its own under ctest
    // (pv_split_test). The rows of either function, and a row.
    static void windowAnswersRows(bool senders);
    void windowAnswersWhileTheGatewayHolds();
    // A click on 停止 while a batch is held, in two test functions (each a
    // child run of its own, within its limit on a loaded machine): the
    // answer comes back inside the wait, or the program's time-out and its
    // box, or a closed connection, end the wait.
    static void stopRows(bool answered);
    void stopTakenDuringAHeldBatch();

private slots:
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        folder = FolderOnPeer(peer);
        QVERIFY(folder);
        CompanySignature = "Shop";
        BatchSize = 70;
        ModalStandIn::clear();
    }
    void cleanup()
    {
        GatewayClose();
        ModalStandIn::clear();
        folder.reset();
    }

    void sendersAnswerWhileTheGatewayHolds_data() { windowAnswersRows(true); }
    void sendersAnswerWhileTheGatewayHolds() { windowAnswersWhileTheGatewayHolds(); }
    void commandsAnswerWhileTheGatewayHolds_data() { windowAnswersRows(false); }
    void commandsAnswerWhileTheGatewayHolds() { windowAnswersWhileTheGatewayHolds(); }
    void busyCursorPastAMoment_data();
    void busyCursorPastAMoment();
    void clickDuringAWaitTakenRightAfter_data();
    void clickDuringAWaitTakenRightAfter();
    void stopTakenWhenTheAnswerComes_data() { stopRows(true); }
    void stopTakenWhenTheAnswerComes() { stopTakenDuringAHeldBatch(); }
    void stopTakenWhateverElseEndsTheWait_data() { stopRows(false); }
    void stopTakenWhateverElseEndsTheWait() { stopTakenDuringAHeldBatch(); }
    void timerDueMeanwhileSendsOnce_data();
    void timerDueMeanwhileSendsOnce();
};

// The senders' sends, and the main window's commands.
void TestGatewayWaits::windowAnswersRows(bool senders)
{
    WINDOW_MANAGER_ROWS();
    // What the user does, which answers the peer holds and how long; the
    // answer to the question or box that follows (Cancel: nothing goes); the
    // busy cursor the screen must show meanwhile: "hourglass" (and never the
    // arrow with it), "arrow" (the arrow with the hourglass, while the
    // progress window offers its stop) or "any" of the two.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("cursor");
    const int ok = QDialogButtonBox::Ok;
    const int cancel = QDialogButtonBox::Cancel;
    if (senders) {
        QTest::newRow("SMS to 10 numbers, the send's answer held 10 s")
            << "sms" << QStringList{"SENDSMS"} << 10000 << ok << "arrow";
        QTest::newRow("SMS: the checks before the question, each answer 1.5 s late")
            << "sms" << QStringList{"LOGIN", "GETBAL", "GETGD"} << 1500 << cancel << "hourglass";
        QTest::newRow("MMS: the checks and the send, each answer 1.5 s late")
            << "mms" << QStringList{"LOGIN", "GETBAL", "SENDMMS1", "SENDMMS2", "SENDMMS3"} << 1500 << ok << "any";
        return;
    }
    QTest::newRow("fax window opened while the gateway answers 5 s late")
        << "fax" << QStringList{"LOGIN", "GETZZ"} << 5000 << ok << "hourglass";
    QTest::newRow("余额查询 while the gateway answers 5 s late")
        << "balance" << QStringList{"LOGIN", "GETBAL"} << 5000 << ok << "hourglass";
    QTest::newRow("接收短信 while the gateway answers 5 s late")
        << "receive" << QStringList{"LOGIN", "RECSMS"} << 5000 << ok << "hourglass";
}

void TestGatewayWaits::windowAnswersWhileTheGatewayHolds()
{
    RUN_UNDER_WINDOW_MANAGER(Screen);
    QFETCH(QString, action);
    QFETCH(QStringList, held);
    QFETCH(int, holdMs);
    QFETCH(int, answer);
    QFETCH(QString, cursor);
    auto main = showMainWindow(peer);
    QVERIFY(WindowStacking::Listed({main.get()}));
    const QStringList numbers = mobiles(10);
    stage(numbers);

    std::unique_ptr<QDialog> sender;
    QPushButton *send = nullptr;
    // The main window's menu commands, by the objects' names.
    const QMap<QString, QString> commands{{"fax", "MenuSendFax"}, {"balance", "MenuGetBalance"},
                                          {"receive", "MenuRecvSMS"}};
    if (action == "sms") {
        auto sms = showSmsSender(main.get());
        send = sms->Button8;
        sender = std::move(sms);
    } else if (action == "mms") {
        auto mms = showMmsSender(main.get());
        send = mms->Button1;
        sender.reset(mms.release());
    } else if (action == "fax") {
        // 传真 › 发送传真 checks the service with the gateway before the window opens.
        ModalStandIn::answerWith<TSendFax>(QDialog::Rejected);
    }
    QWidget *watched = sender ? static_cast<QWidget *>(sender.get()) : main.get();
    if (sender)
        QVERIFY(WindowStacking::Listed({main.get(), sender.get()}));
    // The pointer rests where the user acts: on the send button, or on the
    // main window where he chose the command.
    pointAt(send ? static_cast<QWidget *>(send) : main.get());
    // The program has taken the move and shows the cursor of what is under
    // the pointer now, not of where it was.
    QVERIFY(WindowStacking::Settle(watched));
    for (const QString &word : held)
        peer.setFault(word, Fault::Late, holdMs);

    XWatch watch;
    QVERIFY(watch.ok());
    // The cursor the user had before, which must come back once the waits
    // have ended.
    QTRY_VERIFY_WITH_TIMEOUT(!watch.cursors().isEmpty(), WaitLimitMs);
    const XWatch::Cursor before = watch.cursors().constFirst();
    // Asked while the window thread waits for the gateway and the screen
    // shows the busy cursor: a ping is an event that wakes the program, and
    // the busy cursor must show without one (a user who holds the mouse
    // still sends none).
    watch.ping(watched->winId(), [&watch] {
        const QList<XWatch::Cursor> cursors = watch.cursors();
        return GatewayWaiting() && !cursors.isEmpty() &&
               (hourglass(cursors.constLast()) || arrowWithHourglass(cursors.constLast()));
    });
    QString question;
    ClickNextBox(QDialogButtonBox::StandardButton(answer), &question);
    if (send) {
        clickAsUser(send);
    } else {
        QAction *menu = main->findChild<QAction *>(commands.value(action));
        QVERIFY(menu);
        menu->trigger();
    }
    QTRY_VERIFY2_WITH_TIMEOUT(watch.cursors().constLast() == before, qPrintable(watch.cursorsText()), WaitLimitMs);
    const XWatch::Pings pings = watch.stop();
    for (const QString &word : held)
        peer.setFault(word, Fault::None);

    const QList<XWatch::Cursor> cursors = watch.cursors();
    const QByteArray shown = watch.cursorsText().toUtf8();
    QVERIFY2(!hourglass(before) && !arrowWithHourglass(before), shown);
    if (cursor == "hourglass")
        QVERIFY2(showed(cursors, hourglass) && !showed(cursors, arrowWithHourglass), shown);
    else if (cursor == "arrow")
        QVERIFY2(showed(cursors, arrowWithHourglass), shown);
    else
        QVERIFY2(showed(cursors, hourglass) || showed(cursors, arrowWithHourglass), shown);
    // Asked through the waits, each answered before the window manager would
    // take the window for hung (how soon is the machine's: a loaded one
    // answers late however well the program does).
    QVERIFY2(pings.sent >= 5 && pings.unanswered == 0, qPrintable(pings.text()));
    if (action == "fax") {
        QVERIFY(ModalStandIn::opened().contains(QStringLiteral("TSendFax")));
    } else if (action == "balance") {
        QCOMPARE(question, QStringLiteral("您的账户可用条数为:%1").arg(peer.balance()));
    } else if (action == "receive") {
        QCOMPARE(question, QStringLiteral("没有要接收的短信!"));
    } else {
        QCOMPARE(question, QStringLiteral("确定是否发送?"));
        if (action == "sms")
            QCOMPARE(SentSmsNumbers(peer).size(), answer == QDialogButtonBox::Ok ? 10 : 0);
    }
}

// The busy cursor of a wait for the gateway, as the program sets it: not
// for an answer that comes at once, else once the wait has lasted a moment,
// also inside a modal window (whose pause silences the waits behind it);
// the arrow with the hourglass while a progress window offers its stop; and
// none once the wait has ended.
void TestGatewayWaits::busyCursorPastAMoment_data()
{
    // What stands around the wait ("modal": a window the user must answer,
    // "stop": a progress window's stop button); whether the answer comes
    // as soon as the wait has begun, else the wait lasts until a busy cursor
    // shows; the cursor seen during the wait (Qt::ArrowCursor: none).
    QTest::addColumn<QString>("around");
    QTest::addColumn<bool>("answerAtOnce");
    QTest::addColumn<int>("shape");
    QTest::newRow("an answer at once") << "" << true << int(Qt::ArrowCursor);
    QTest::newRow("a long wait") << "" << false << int(Qt::WaitCursor);
    QTest::newRow("a long wait inside a modal window") << "modal" << false << int(Qt::WaitCursor);
    QTest::newRow("a long wait under a progress window's stop") << "stop" << false << int(Qt::BusyCursor);
}

void TestGatewayWaits::busyCursorPastAMoment()
{
    QFETCH(QString, around);
    QFETCH(bool, answerAtOnce);
    QFETCH(int, shape);
    std::optional<WaitCursor::Pause> modal;
    std::optional<WaitCursor::StopOffered> stop;
    if (around == "modal")
        modal.emplace();
    else if (around == "stop")
        stop.emplace();
    QCOMPARE(overrideShape(), int(Qt::ArrowCursor));

    std::atomic<bool> answered{false};
    std::atomic<bool> over{false};
    std::thread gateway;
    if (answerAtOnce)
        gateway = std::thread([&answered] {
            while (!GatewayWaiting())
                std::this_thread::yield();
            answered = true;
            WakeGatewayWait();
        });
    else
        // The wait looks at its condition only when woken: woken now and
        // then, it sees the cursor it set without waiting for its deadline.
        gateway = std::thread([&over] {
            while (!over.load()) {
                WakeGatewayWait();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    int seen = Qt::ArrowCursor;
    const bool ended = WaitForGateway(
        [&] {
            if (overrideShape() != Qt::ArrowCursor)
                seen = overrideShape();
            return answered.load() || (!answerAtOnce && seen != Qt::ArrowCursor);
        },
        QDeadlineTimer(WaitLimitMs));
    over = true;
    if (gateway.joinable())
        gateway.join();
    QVERIFY(ended);
    QCOMPARE(seen, shape);
    QCOMPARE(overrideShape(), int(Qt::ArrowCursor));
}

// A click given while the window thread waits is set aside until the wait
// has ended, and then taken before anything else can block its window: as
// the wait ends while a window offers its stop (the busy cursor told the
// user the click is taken), before the caller can open a box; else at the
// first look at the events after the wait (as a send takes between its
// batches), not at the next event the X server happens to send.
void TestGatewayWaits::clickDuringAWaitTakenRightAfter_data()
{
    WINDOW_MANAGER_ROWS();
    QTest::addColumn<bool>("stopOffered");
    QTest::newRow("a stop offered") << true;
    QTest::newRow("no stop offered") << false;
}

void TestGatewayWaits::clickDuringAWaitTakenRightAfter()
{
    RUN_UNDER_WINDOW_MANAGER(Screen);
    QFETCH(bool, stopOffered);
    QWidget window;
    window.setWindowTitle(QStringLiteral("短信发送"));
    auto *button = new QPushButton(QStringLiteral("停止(&S)"), &window);
    button->setGeometry(20, 20, 120, 40);
    window.resize(200, 100);
    int clicks = 0;
    connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    window.show();
    QVERIFY(WindowStacking::Listed({&window}));
    WindowStacking::Activate(&window);
    QVERIFY(WindowStacking::Settle(&window));
    std::optional<WaitCursor::StopOffered> stop;
    if (stopOffered)
        stop.emplace();

    // The user clicks while the window thread waits; the wait ends once the
    // program has taken the click's events from the X server (input is set
    // aside until the exchange ends).
    WindowStacking::Mark mark(&window);
    const QPoint at = button->geometry().center();
    std::thread user([&] {
        WindowStacking::Click(&window, at);
        mark.Send();
    });
    const bool seen = WaitForGateway([&mark] { return mark.Seen(); }, QDeadlineTimer(WaitLimitMs));
    user.join();
    QVERIFY(seen);
    QCOMPARE(clicks, stopOffered ? 1 : 0);
    QCoreApplication::processEvents();
    QCOMPARE(clicks, 1);
}

// The sends whose held answer comes back inside the wait, or the others.
void TestGatewayWaits::stopRows(bool answered)
{
    WINDOW_MANAGER_ROWS();
    // The sender ("sms": 发送短信, "personal": 个性短信, "mms": 群发彩信),
    // its numbers, the
    // request held (its word and which one), how the wait
    // for it ends ("answer": the answer let go once the click is taken;
    // "time-out": none comes, and the program's time-out and its box end
    // the wait; "closed": the gateway closes the connection instead), the
    // box the user answers then (none: no box) and what the send then
    // carried out: the numbers the gateway took.
    QTest::addColumn<QString>("sender");
    QTest::addColumn<int>("numbers");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("taken");
    const int files = FileBatchSize + 2000;
    if (answered) {
        QTest::newRow("bulk: the second batch held") << "sms" << 210 << "SENDC" << 2 << "answer" << "" << 140;
        QTest::newRow("number files: the second file's announcement held")
            << "sms" << files << "SENDFILE1" << 2 << "answer" << "" << FileBatchSize;
        // Batches of seven rows.
        QTest::newRow("personalised: the second batch held")
            << "personal" << 30 << "SENDGXSMS" << 2 << "answer" << "" << 14;
        return;
    }
    QTest::newRow("bulk: the second batch's answer past the time-out")
        << "sms" << 210 << "SENDC" << 2 << "time-out" << "连接超时" << 140;
    QTest::newRow("bulk: the connection closed under the second batch")
        << "sms" << 210 << "SENDC" << 2 << "closed" << "" << 140;
    // The first file's last chunk (the peer names it "up1").
    const int chunks = FileChunkCount(ZipOneMember("up1.txt", mobiles(FileBatchSize).join(',').toLatin1()).size());
    QTest::newRow("number files: the first file's last chunk past the time-out")
        << "sms" << files << "SENDFILE2" << chunks << "time-out" << "连接超时" << FileBatchSize;
    QTest::newRow("MMS: the second batch of recipients past the time-out")
        << "mms" << 210 << "SENDMMS3" << 2 << "time-out" << "连接超时" << 140;
    QTest::newRow("personalised: the second batch's answer past the time-out")
        << "personal" << 30 << "SENDGXSMS" << 2 << "time-out" << "连接超时" << 14;
}

void TestGatewayWaits::stopTakenDuringAHeldBatch()
{
    RUN_UNDER_WINDOW_MANAGER(Screen);
    QFETCH(QString, sender);
    QFETCH(int, numbers);
    QFETCH(QString, word);
    QFETCH(int, which);
    QFETCH(QString, end);
    QFETCH(QString, box);
    QFETCH(int, taken);
    auto main = showMainWindow(peer);
    peer.setBalance(100000);
    // A time-out the user may wait through, not the 20 s of the program.
    constexpr int TimeoutSeconds = 8;
    ReplyTimeout = TimeoutSeconds;
    if (end == "time-out")
        peer.setFault(word, Fault::Silent, 0, 1, which - 1);
    else if (end == "closed")
        peer.setFault(word, Fault::Close, 0, 1, which - 1);
    std::unique_ptr<QDialog> window;
    QPushButton *send = nullptr;
    if (sender == "sms") {
        stage(mobiles(numbers));
        auto sms = showSmsSender(main.get());
        send = sms->Button8;
        window = std::move(sms);
    } else if (sender == "mms") {
        stage(mobiles(numbers));
        auto mms = showMmsSender(main.get());
        send = mms->Button1;
        window.reset(mms.release());
    } else {
        auto personal = showPersonalList(main.get(), numbers);
        send = personal->Button4;
        window = std::move(personal);
    }
    QVERIFY(WindowStacking::Listed({main.get(), window.get()}));

    StopButtonPlace stop;
    XWatch watch;
    QVERIFY(watch.ok());
    watch.ping(window->winId(), GatewayWaiting);
    // When the answer began to be held, when the watch last saw the window
    // thread wait for it before the click, and when the program had taken
    // the click from the X server (XWatch::SteadyMs).
    std::atomic<qint64> heldFrom{-1}, heldUntil{-1}, takenAt{-1};
    // 停止(S), clicked while the window thread waits for the held answer,
    // once the X server shows it.
    watch.clickWhen([&] {
        if (!GatewayWaiting() || requests(peer, word).size() < which)
            return XWatch::Target{};
        heldUntil = XWatch::SteadyMs();
        return stop.target();
    });
    // The answer is held until the program has the click: the X server has
    // given it on, and the program has since taken a mark sent after it from
    // the X server (as it does while it waits, setting the user's input
    // aside), however long a busy machine takes for either. The send looks
    // at the user's input at most every ProgressStepMs (operationwindows.h),
    // so the answer comes no sooner than that after the batch went either:
    // the send's first look after it is then due. Without an answer the
    // program's time-out, or the connection closed, ends the wait.
    WindowStacking::Mark clickTaken(window.get());
    QString ended;
    std::atomic<qint64> stopClickedAt{-1};
    WhenReceived hold(peer, word, which, [&] {
        heldFrom = XWatch::SteadyMs();
        const auto waitFor = [](const std::function<bool()> &done) {
            const QDeadlineTimer deadline(WaitLimitMs);
            while (!done() && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return done();
        };
        if (!waitFor([&watch] { return watch.clicked(); }))
            return;
        clickTaken.Send();
        if (waitFor([&clickTaken] { return clickTaken.Seen(); }))
            takenAt = XWatch::SteadyMs();
        // The box that follows the wait shows as the user sees it, over the
        // progress window, and the user answers it with a click through the
        // X server once the screen shows it: the program takes the X
        // server's events meanwhile (a box answered before any came would
        // leave the click on 停止 set aside). Asked for now, on the window
        // thread (which runs queued calls while it waits), with the click on
        // 停止 given.
        if (!box.isEmpty())
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    stopClickedAt = watch.clickedAt();
                    ClickNextBoxOnScreen(watch, QDialogButtonBox::Ok, [&ended](QWidget *shown) {
                        if (auto *text = shown->findChild<QLabel *>(QStringLiteral("MessageText")))
                            ended = text->text();
                    });
                },
                Qt::QueuedConnection);
        if (end == "answer")
            waitFor([&heldFrom] { return XWatch::SteadyMs() - heldFrom >= ProgressStepMs; });
    });
    QString question;
    ClickNextBox(QDialogButtonBox::Ok, &question);
    clickAsUser(send);
    const XWatch::Pings pings = watch.stop();

    QVERIFY2(watch.clicked(), qPrintable(watch.clickText()));
    const qint64 clickedAt = box.isEmpty() ? watch.clickedAt() : stopClickedAt.load();
    QVERIFY2(pings.unanswered == 0, qPrintable(pings.text()));
    // The held request was the last: the stop was taken as it ended.
    const auto since = [&](qint64 at) { return at < 0 ? QStringLiteral("never") : QString::number(at - heldFrom); };
    const QString timeline = QStringLiteral("%1 %2 requests; from the hold's start (ms): the click %3, taken by the "
                                            "program %4, its press reached the button %5, the hold last seen before "
                                            "it %6")
                                 .arg(batchesSent(peer, word))
                                 .arg(word)
                                 .arg(since(clickedAt), since(takenAt), since(stop.pressedAt()),
                                      since(heldUntil));
    // The click came while the program waited: before its time-out.
    QVERIFY2(takenAt >= 0 && (end != "time-out" || takenAt - heldFrom < TimeoutSeconds * 1000),
             qPrintable(timeline));
    QCOMPARE(ended, box);
    // The user answered it through the X server.
    QVERIFY2(box.isEmpty() || watch.clickedAt() > clickedAt, qPrintable(watch.clickText()));
    QVERIFY2(batchesSent(peer, word) == which, qPrintable(timeline));
    if (word.startsWith("SENDFILE")) {
        const QList<GatewayPeer::FileUpload> uploads = peer.fileUploads();
        QVERIFY(!uploads.isEmpty() && uploads.first().complete);
        QVERIFY2(uploads.size() < 2 || uploads.at(1).chunks == 0, qPrintable(timeline));
    }
    // A multimedia message costs three.
    QCOMPARE(peer.balance(), 100000 - (sender == "mms" ? 3 : 1) * taken);
    const QString messages = folder->takeMessages().join('\n');
    const QString summary = QStringLiteral("成功发送%1条,失败%2条").arg(taken).arg(numbers - taken);
    if (sender == "personal") {
        // A record a row: those of the batches the gateway took delivered.
        QCOMPARE(count("select count(*) from tSMSListsChild"), numbers);
        QCOMPARE(count("select count(*) from tSMSListsChild where coalesce(errorCode,'')=''"), taken);
        QVERIFY2(messages.contains(summary), qPrintable(messages));
        return;
    }
    if (sender == "mms") {
        QVERIFY2(messages.contains(summary + QStringLiteral("。")), qPrintable(messages));
        return;
    }
    const QList<RecordRow> rows = records();
    QCOMPARE(int(rows.size()), 1);
    QCOMPARE(int(rows.first().delivered.size()), taken);
    QCOMPARE(rows.first().failed, numbers - taken);
    verifyRecords(peer);
    QVERIFY2(messages.contains(summary + QStringLiteral("。")), qPrintable(messages));
}

void TestGatewayWaits::timerDueMeanwhileSendsOnce_data()
{
    QTest::addColumn<QString>("held"); // the answer held while the timer falls due again and again
    QTest::newRow("the main window's balance query") << "GETBAL";
    QTest::newRow("the timed SMS itself") << "SENDSMS";
}

void TestGatewayWaits::timerDueMeanwhileSendsOnce()
{
    QFETCH(QString, held);
    auto main = showMainWindow(peer);
    // A timed SMS due a minute ago, and the task timer ticking fast.
    const QDateTime now(QDate(2030, 1, 2), QTime(8, 0));
    taskfixture::storeTask("催款", TaskKind::TimedSms, taskfixture::once(now.date(), now.time().addSecs(-60)), false,
                           5, {"13900000001", "13900000002"}, "请于本周付款");
    TaskDueMonitor &monitor = TaskMonitor();
    monitor.hooks.now = [now] { return now; };
    monitor.LoadTodayTasks();
    peer.setFault(held, Fault::Late, 2000, 1);
    std::atomic<bool> balanceAnswered{held != "GETBAL"};
    std::atomic<bool> sentAfterTheBalance{false};
    WhenReceived firstSend(peer, "SENDSMS", 1, [&] { sentAfterTheBalance = balanceAnswered.load(); });
    TaskTimer()->start(50);
    if (held == "GETBAL") {
        QAction *query = main->findChild<QAction *>("MenuGetBalance");
        QVERIFY(query);
        query->trigger();
        balanceAnswered = true;
    }
    QTRY_COMPARE(SentSmsNumbers(peer).size(), 2);
    QTRY_VERIFY(!SystemBusy && !monitor.TaskTimerBusy);
    // Later ticks leave it: it went once.
    monitor.TimerTaskTimer();
    monitor.TimerTaskTimer();
    TaskTimer()->stop();
    QCOMPARE(SentSmsNumbers(peer), (QStringList{"13900000001", "13900000002"}));
    QCOMPARE(int(requests(peer, "SENDSMS").size()), 1);
    // No exchange of the timer's ran inside the balance query's.
    QVERIFY(sentAfterTheBalance.load());
}

QTEST_MAIN(TestGatewayWaits)
#include "tst_gatewaywaits.moc"
