/*
 * Runs the network-phone window. It is a small dialler: picture buttons dial, delete the last
 * character and hang up, and the keypad and typed digits go both into the number box and to the
 * phone library as tones. A dial goes through Image2Click, which checks the balance with the
 * gateway, checks the number, gets gateway authorisation and a phone account, and then calls the
 * library's Init and CallPhone. The library reports call states through a callback that is queued
 * onto the window's thread as HandleCallState. A connected call starts a TTimeThread whose
 * per-second ticks drive Timer1Timer, which keeps the account alive and charges through the
 * gateway. While a retried gateway request pumps events, arriving ticks and states wait in
 * m_deferred. An ended call is stored in tSMSLists, which the call log reads back.
 */
#include "sending/phonewindow.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "messagebox.h"
#include "send/sendentry.h"
#include "gateway/serviceguards.h"
#include "data/settings.h"
#include "data/textroutines.h"
#include "windowplacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMutex>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <cstdint>

// The phone library's exports, linked at load time.
extern "C" {
// initialiseAndDial treats a return of 0 as failure; the fourth argument is always passed as 0
// here.
int32_t Init(const char *user, const char *password, const char *server, int32_t unused);
int32_t UnInit(void);
// CallPhone and Command count as succeeding only when they return 1.
int32_t CallPhone(const char *number);
int32_t Command(const char *text);
// initialiseAndDial registers PhoneStatusCallback here before every dial.
int32_t SetfunStatus(void (*callback)(int32_t state));
}

// The single phone window. OpenPhoneWindow sets it and the destructor clears it. Queued callbacks
// and ticks read it when they are delivered, so work posted after the window is gone does nothing.
TFormPhone *FormPhone = nullptr;
// These flags are static and outlive one window: the destructor leaves LibraryInitialised false
// after UnInit, and the constructor resets Authorised.
bool TFormPhone::Authorised = false;
bool TFormPhone::LibraryInitialised = false;

namespace {

// Serves as the window title and, in Timer1Timer, as the text of each SENDSMS charge request.
const QString CallCaption = QStringLiteral("网络电话");

// An empty name gives an empty path, which showPicture treats like a missing file.
QString ImageFile(const QString &name)
{
    return name.isEmpty() ? QString() : AppFile(QStringLiteral("image/") + name);
}

// Characters 10 to 12 of a reply are "SUC".
bool Succeeded(const QString &reply)
{
    // mid(9, 3) takes indexes 9 to 11. For example, in "#SET2SIP#SUC#..." the '#' is at 8 and SUC
    // at 9..11, so a reply matches when its command name has seven characters.
    return reply.mid(9, 3) == QLatin1String("SUC");
}

// Called on the library's processing thread: only hands the state over.
void PhoneStatusCallback(int32_t state)
{
    // Without an application instance the state is dropped.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued onto the application object so that HandleCallState runs on the GUI thread, whatever
    // thread the library calls from.
    QMetaObject::invokeMethod(app, [state] {
        if (FormPhone)
            FormPhone->HandleCallState(int(state));
    }, Qt::QueuedConnection);
}

} // namespace

// Measures the call: posts one tick to the window's thread each time the
// second of the call changes, and never waits for the window.
class TTimeThread : public QThread {
public:
    // startTick is the Clock reading at connect; generation is the window's m_generation value
    // this thread belongs to.
    TTimeThread(qint64 startTick, int generation) : m_startTick(startTick), m_generation(generation) {}
    void stop()
    {
        // The flag is set before the release, so the woken tryAcquire returns at once and run sees
        // m_stop without waiting out the poll interval.
        m_stop = true;
        m_event.release();
    }

protected:
    void run() override
    {
        // Starts at 0, so the first tick is posted when the elapsed second becomes 1; the tick at
        // connect is Timer1Timer's direct call.
        int lastSecond = 0;
        for (;;) {
            const qint64 now = TFormPhone::Clock()();
            // Only the second within the minute is compared, which still catches the change from
            // 59 to 0; for example, 61 s elapsed gives 1.
            const int second = int(((now - m_startTick) / 1000) % 60);
            if (second != lastSecond) {
                lastSecond = second;
                const int generation = m_generation;
                // Each tick carries its generation. Ticks still queued after stopTimingThread
                // bumps m_generation fail the check and are dropped, as are ticks that arrive
                // after a hang-up cleared m_connected.
                QMetaObject::invokeMethod(qApp, [generation] {
                    if (FormPhone && FormPhone->m_generation == generation && FormPhone->m_connected)
                        FormPhone->Timer1Timer();
                }, Qt::QueuedConnection);
            }
            // Checked after the post, so a stop lets through at most one more tick, and the
            // generation check then discards it.
            if (m_stop)
                break;
            // Sleeps PollMs (400 ms by default) or until stop releases the semaphore; polling
            // faster than once a second is what lets every change of second be seen.
            m_event.tryAcquire(1, TFormPhone::PollMs());
        }
    }

private:
    qint64 m_startTick;
    int m_generation;
    // Written in stop on the window's thread and read in run, hence atomic.
    std::atomic<bool> m_stop{false};
    // Serves only as a sleep that can be woken: stop releases it once.
    QSemaphore m_event;
};

// ---- the picture buttons ----

TPhoneImage::TPhoneImage(const QString &name, const QString &caption, const QString &normal, const QString &hover,
                         const QString &pressed, const QString &disabled, QWidget *parent)
    : QLabel(parent), m_caption(caption), m_normal(normal), m_hover(hover), m_pressed(pressed), m_disabled(disabled)
{
    setObjectName(name);
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    setContextMenuPolicy(Qt::NoContextMenu);
    // Shows the normal picture, or the disabled one when the label is disabled and has one.
    resetPicture();
}

void TPhoneImage::showPicture(const QString &file)
{
    const QString path = ImageFile(file);
    // An existing file replaces the content with its pixmap; otherwise the caption text stands in
    // with a panel frame.
    if (!path.isEmpty() && QFile::exists(path)) {
        setPixmap(QPixmap(path));
        return;
    }
    // Without the picture a framed caption stands in.
    setText(m_caption);
    setFrameShape(QFrame::StyledPanel);
}

void TPhoneImage::resetPicture()
{
    // Disabled buttons without a disabled picture (Image3, Image17, the keypad) keep their normal
    // picture; Image2 and Image4 switch to theirs.
    showPicture(isEnabled() || m_disabled.isEmpty() ? m_normal : m_disabled);
}

void TPhoneImage::setEnabledPicture(bool enabled)
{
    // Every change of enabled state should pass through here so that the picture follows it; a
    // plain setEnabled leaves the old picture.
    setEnabled(enabled);
    resetPicture();
}

void TPhoneImage::enterEvent(QEnterEvent *event)
{
    // The hover picture appears only on enabled buttons.
    if (isEnabled())
        showPicture(m_hover);
    QLabel::enterEvent(event);
}

void TPhoneImage::leaveEvent(QEvent *event)
{
    // Restores the picture on leave even for a disabled button, so a hover or pressed picture
    // never stays.
    resetPicture();
    QLabel::leaveEvent(event);
}

void TPhoneImage::mousePressEvent(QMouseEvent *event)
{
    // An enabled button shows its pressed picture only for the left button; the click waits for
    // the release.
    if (isEnabled() && event->button() == Qt::LeftButton)
        showPicture(m_pressed);
    QLabel::mousePressEvent(event);
}

void TPhoneImage::mouseReleaseEvent(QMouseEvent *event)
{
    // The base handler runs first. The picture returns to hover if the release lands inside the
    // label and to normal otherwise, and only a release inside emits clicked.
    QLabel::mouseReleaseEvent(event);
    if (!isEnabled() || event->button() != Qt::LeftButton)
        return;
    showPicture(rect().contains(event->position().toPoint()) ? m_hover : m_normal);
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

// ---- the window ----

std::function<qint64()> &TFormPhone::Clock()
{
    // Monotonic milliseconds, held in a std::function returned by reference so that it can be
    // replaced. TTimeThread and startTimingThread read whatever clock is set at the time.
    static std::function<qint64()> clock = [] {
        // The timer starts on the first read of the clock; only differences between readings are
        // used.
        static QElapsedTimer timer = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return timer.elapsed();
    };
    return clock;
}

// Poll interval of TTimeThread, read on every loop pass. It is returned by reference, so it can be
// changed.
int &TFormPhone::PollMs()
{
    static int ms = 400;
    return ms;
}

// How long Image4Click waits for the library's state 0 before ending the call itself.
int &TFormPhone::HangupWaitMs()
{
    static int ms = 3000;
    return ms;
}

// A window of its own with the window manager's frame and its task-bar
// entry, so that a call stays within reach whatever comes over it (the main
// window brought to the front, say).
TFormPhone::TFormPhone(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("FormPhone"));
    setWindowTitle(CallCaption);
    // Closing deletes the window. The destructor then releases the account and clears FormPhone,
    // so OpenPhoneWindow builds a fresh window next time.
    setAttribute(Qt::WA_DeleteOnClose);
    setContextMenuPolicy(Qt::NoContextMenu);
    // Without the call log the window is 215 by 354; CheckBox1Click switches the height to 428 to
    // reveal Memo1.
    setFixedSize(215, 354);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    // The background is 428 high, so it also covers the log area.
    Image1->setGeometry(0, 0, 215, 428);
    const QString background = ImageFile(QStringLiteral("bgtel.bmp"));
    if (QFile::exists(background))
        Image1->setPixmap(QPixmap(background));
    else
        Image1->setStyleSheet(QStringLiteral("background: #dfe8f2;"));
    // The filter turns a left press on the background into a window move.
    Image1->installEventFilter(this);

    Image17 = new TPhoneImage(QStringLiteral("Image17"), QStringLiteral("×"), QStringLiteral("close_down _1.bmp"),
                              QStringLiteral("close_down_m.bmp"), QStringLiteral("close_down.bmp"), QString(), this);
    Image17->setGeometry(189, 4, 22, 20);
    connect(Image17, &TPhoneImage::clicked, this, &TFormPhone::Image17Click);

    auto *title = new QLabel(CallCaption, this);
    title->setGeometry(10, 4, 150, 20);

    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(10, 28, 195, 20);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    // With NoInsert, Enter never adds the typed text to the list; the list comes only from
    // fillHistory.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setGeometry(10, 50, 195, 26);
    ComboBox1->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    // Typed keys reach the combo box (its line edit hands the focus to it);
    // the filter sits on both.
    ComboBox1->installEventFilter(this);
    ComboBox1->lineEdit()->installEventFilter(this);

    Label1 = new QLabel(QStringLiteral("00:00:00"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(10, 80, 195, 22);
    QFont clockFont = Label1->font();
    clockFont.setPointSize(clockFont.pointSize() + 4);
    Label1->setFont(clockFont);

    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(10, 104, 195, 20);

    Image2 = new TPhoneImage(QStringLiteral("Image2"), QStringLiteral("拨打"), QStringLiteral("normal-1-1.bmp"),
                             QStringLiteral("normal-1m.bmp"), QStringLiteral("normal-1.bmp"),
                             QStringLiteral("normal-h1.bmp"), this);
    Image2->setGeometry(10, 128, 60, 30);
    connect(Image2, &TPhoneImage::clicked, this, &TFormPhone::Image2Click);
    Image3 = new TPhoneImage(QStringLiteral("Image3"), QStringLiteral("退格"), QStringLiteral("normal-2-2.bmp"),
                             QStringLiteral("normal-2m.bmp"), QStringLiteral("normal-2.bmp"), QString(), this);
    Image3->setGeometry(78, 128, 60, 30);
    connect(Image3, &TPhoneImage::clicked, this, &TFormPhone::Image3Click);
    Image4 = new TPhoneImage(QStringLiteral("Image4"), QStringLiteral("挂机"), QStringLiteral("normal-3-3.bmp"),
                             QStringLiteral("normal-3m.bmp"), QStringLiteral("normal-3.bmp"),
                             QStringLiteral("normal-h.bmp"), this);
    Image4->setGeometry(145, 128, 60, 30);
    connect(Image4, &TPhoneImage::clicked, this, &TFormPhone::Image4Click);

    ImageColor = new QWidget(this);
    ImageColor->setObjectName(QStringLiteral("ImageColor"));
    ImageColor->setGeometry(10, 166, 195, 150);
    // The keys sit in rows of three: index i goes to column i % 3 and row i / 3. For example,
    // index 10 ("0") lands at column 1, row 3, which is (66, 111).
    static const char *const captions[12] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
    for (int i = 0; i < 12; ++i) {
        const int n = i + 1; // picture number: 10 is "*", 11 is "0", 12 is "#"
        Keys[i] = new TPhoneImage(QStringLiteral("Image%1").arg(i + 5), QLatin1String(captions[i]),
                                  QStringLiteral("number%1-%1.bmp").arg(n), QStringLiteral("number%1m.bmp").arg(n),
                                  QStringLiteral("number%1.bmp").arg(n), QString(), ImageColor);
        // The keys' object names run from Image5 to Image16.
        Keys[i]->setGeometry((i % 3) * 66, (i / 3) * 37, 62, 34);
        connect(Keys[i], &TPhoneImage::clicked, this, [this, i] { KeyClick(i); });
    }

    CheckBox1 = new QCheckBox(QStringLiteral("通话记录"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(10, 324, 195, 24);
    connect(CheckBox1, &QCheckBox::clicked, this, &TFormPhone::CheckBox1Click);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setGeometry(5, 356, 205, 68);
    Memo1->hide();

    // FormCreate.
    fillHistory(ReadDialHistory());
    // The history was read just above. Authorisation, readiness, the dialled number and the charge
    // count start cleared, and the buttons show idle, which also empties the OnCalling value in
    // the ini file.
    Authorised = false;
    Ready = false;
    DialledNumber.clear();
    ChargeCount = 0;
    setButtonsInCall(false);
}

TFormPhone::~TFormPhone()
{
    // The timing thread stops first, so no tick runs against a window being destroyed.
    stopTimingThread();
    // FormDestroy: the phone account is released and the library stopped.
    if (LibraryInitialised && !SipUserAtClose.isEmpty()) {
        // SET2SIP with "0" is sent only if the library was started and an account was fetched;
        // SipUserAtClose keeps the user after each call clears SipUser.
        const QString release = BuildGatewayCommand(
            QStringLiteral("SET2SIP"), {AccountSerial, QStringLiteral("0"), PhoneKeepAliveKey(), SipUserAtClose});
        if (!release.isEmpty())
            GatewayRequestRetry(release, false);
    }
    // UnInit is called even when Init never succeeded.
    UnInit();
    LibraryInitialised = false;
    // An attempt or call still open here, for example at program end, empties the OnCalling value
    // that setButtonsInCall(true) left at "1".
    if (m_attempt || !Idle)
        WriteIniValue(QStringLiteral("OnCalling"), QStringLiteral("toim"), QString(), UpdateIniPath());
    // A window that is not the current one leaves FormPhone alone.
    if (FormPhone == this)
        FormPhone = nullptr;
}

void TFormPhone::fillHistory(const QStringList &history)
{
    // The typed text is saved, since clear and addItems replace the edit text.
    const QString text = ComboBox1->currentText();
    ComboBox1->clear();
    ComboBox1->addItems(history);
    ComboBox1->setEditText(text);
}

void TFormPhone::caretToEnd()
{
    ComboBox1->lineEdit()->setCursorPosition(int(ComboBox1->currentText().size()));
}

void TFormPhone::setStatus(const QString &text)
{
    Label2->setText(text);
    // Repaints at once because status lines are set just before blocking gateway requests, when
    // the event loop would not paint them yet.
    Label2->repaint();
}

void TFormPhone::setButtonsInCall(bool inCall)
{
    Image2->setEnabledPicture(!inCall);
    Image4->setEnabledPicture(inCall);
    // Records the state in the update ini file under OnCalling/toim: "1" while in a call, empty
    // otherwise.
    WriteIniValue(QStringLiteral("OnCalling"), QStringLiteral("toim"), inCall ? QStringLiteral("1") : QString(),
                  UpdateIniPath());
}

void TFormPhone::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The FormShow part runs only on the first show; later shows after a raise or a hide skip it.
    if (m_shown)
        return;
    m_shown = true;
    // FormShow.
    ComboBox1->setFocus();
    // Meter restarts here and again at each dial.
    Meter.start();
    Idle = true;
    // A number passed to OpenPhoneWindow is dialled once the event loop runs, but only if the
    // window is still idle by then.
    if (!CallNumber.isEmpty()) {
        ComboBox1->setEditText(CallNumber);
        QTimer::singleShot(0, this, [this] {
            if (Idle)
                Image2Click();
        });
    }
}

void TFormPhone::closeEvent(QCloseEvent *event)
{
    // Not during a call: the close picture acts only when idle, and so does the platform's close.
    if (!Idle || m_attempt || m_dialling) {
        // The same test as Image17Click: a call, an attempt or a dial still asking the gateway
        // keeps the window open.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TFormPhone::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The width stays at 215; height changes from CheckBox1Click pass through.
    if (width() != 215)
        resize(215, height());
}

bool TFormPhone::eventFilter(QObject *watched, QEvent *event)
{
    // The press returns false, so the background label still receives it after the move starts.
    if (watched == Image1 && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && windowHandle())
            windowHandle()->startSystemMove();
        return false;
    }
    // Both the combo box and its line edit are filtered, because either may receive the key.
    if ((watched == ComboBox1 || watched == ComboBox1->lineEdit()) && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter or Return dials instead of reaching the box.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Image2Click();
            return true;
        }
        // Clipboard, editing, caret and tab keys pass through untouched.
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste) || key->key() == Qt::Key_Backspace
            || key->key() == Qt::Key_Left || key->key() == Qt::Key_Right || key->key() == Qt::Key_Home
            || key->key() == Qt::Key_End || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Tab)
            return false;
        const QString text = key->text();
        // A single ASCII digit, * or # goes to the library as a tone and still reaches the box;
        // for example, typing 5 sends "5" to Command and appends 5. The ASCII test keeps out
        // full-width digits, which isDigit accepts.
        if (text.size() == 1 && (text.at(0).isDigit() || text == QLatin1String("*") || text == QLatin1String("#"))
            && text.at(0).unicode() < 128) {
            ::Command(text.toLatin1().constData()); // DTMF during a call
            return false;
        }
        // Any other key that carries text is swallowed; keys without text, such as modifiers, pass
        // on.
        return !text.isEmpty(); // every other typed character is dropped
    }
    return QWidget::eventFilter(watched, event);
}

// ---- dialling ----

void TFormPhone::Image2Click()
{
    // 1. Not while an attempt is under way (nor while this one asks the gateway).
    if (!Idle || m_dialling) {
        // Pressed during an attempt or a dial already under way: only the in-call display is shown
        // again.
        Label3->setText(QStringLiteral(" 正在通话..."));
        setButtonsInCall(true);
        return;
    }
    // 2. Socket mode only.
    if (!CheckSocketMode())
        return;
    // m_dialling blocks reentry and closing while the gateway requests below pump events; the
    // scope guard clears it on every return.
    m_dialling = true;
    const auto done = qScopeGuard([this] { m_dialling = false; });
    // 3. The balance.
    const QString balanceCommand = BuildGatewayCommand(QStringLiteral("GETBAL"), {AccountSerial});
    if (balanceCommand.isEmpty())
        return;
    QString reply;
    GatewayRequest(balanceCommand, false, false, false, false, 0, nullptr, reply);
    // This exact error reply shows a message; an empty reply, or a balance that does not parse,
    // ends the dial silently.
    if (reply == QLatin1String("#GETBAL#ERR#<EOF>")) {
        MsgBox::Show(QStringLiteral("查询余额失败，不能使用！"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning, this);
        return;
    }
    if (reply.isEmpty())
        return;
    // The balance must be numeric and at least 3: "2.5" stops with the minimum message, while "3"
    // goes on.
    const QString balanceText = BalanceText(reply).trimmed();
    bool numeric = false;
    const double balance = balanceText.toDouble(&numeric);
    if (balanceText.isEmpty() || !numeric)
        return;
    if (balance < 3) {
        MsgBox::Show(QStringLiteral("余额至少为3时才能使用！"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning, this);
        return;
    }
    // 4-5. The number.
    QString number = ComboBox1->currentText();
    // Only Ok goes on; the bad-number kinds put the focus back in the box, and an empty number
    // also resets the clock.
    switch (CheckDialNumber(number)) {
    case DialNumberCheck::BadLength:
    case DialNumberCheck::BadCharacter:
        setStatus(QStringLiteral("非法号码"));
        ComboBox1->setFocus();
        return;
    case DialNumberCheck::DoubleZero:
        setStatus(DialFormatHint());
        ComboBox1->setFocus();
        return;
    case DialNumberCheck::Empty:
        setStatus(QStringLiteral(" 请填写被叫号码!"));
        Label1->setText(QStringLiteral("00:00:00"));
        return;
    case DialNumberCheck::Ok:
        break;
    }
    ComboBox1->setEditText(number);
    // 6. The dial history.
    fillHistory(AddToDialHistory(number));
    ComboBox1->setEditText(number);
    // 7.
    WriteDailyLog(QStringLiteral("余额：") + balanceText);
    // 8. A new attempt; its time stands as the call start until the call connects.
    Meter.start();
    ChargeCount = 0;
    CallStart = QDateTime::currentDateTime();
    Label1->setText(QStringLiteral("00:00:00"));
    // The buttons show in-call before the requests below. Authorisation is asked only while Ready
    // is unset, that is, until a first successful Init.
    setButtonsInCall(true);
    // 9.
    if (!Ready)
        fetchAuthorisation();
    // 10.
    setStatus(QStringLiteral(" 正在呼叫:") + number);
    // Repaints so the calling status shows before the blocking account request.
    repaint();
    // 11-13.
    if (!Ready && !fetchPhoneAccount())
        AccountReply.clear();
    // Once Ready, no account is fetched and the earlier AccountReply is reused; a failed fetch
    // clears it and the dial ends here.
    if (AccountReply.isEmpty()) {
        setStatus(QStringLiteral("获取帐号失败"));
        setButtonsInCall(false);
        caretToEnd();
        return;
    }
    DialledNumber = number;
    // Checked only before the library is Ready; after a successful Init, later dials skip
    // authorisation.
    if (!Ready && !Authorised) {
        // A phone account without the gateway's authorisation is not dialled.
        Label3->setText(QStringLiteral("帐号现在不能拨打"));
        setButtonsInCall(false);
        caretToEnd();
        return;
    }
    setButtonsInCall(true);
    // The buttons were reset to idle on the failure paths above, so they are set to in-call again
    // before dialling.
    initialiseAndDial();
    caretToEnd();
}

void TFormPhone::fetchAuthorisation()
{
    // The command is asked up to twice through GatewayRequestRetry, so at most six requests are
    // made.
    const QString command = BuildGatewayCommand(QStringLiteral("GETAUTH"), {AccountSerial});
    QString reply = GatewayRequestRetry(command);
    // Authorised is set only on a reply starting with the success prefix; an empty reply after
    // both rounds counts as a refusal. It is cleared only by the constructor and Image17Click.
    if (reply.isEmpty())
        reply = GatewayRequestRetry(command);
    // Only the gateway's yes authorises; a refusal is a refusal.
    if (reply.startsWith(QLatin1String("#GETAUTH#SUC#")))
        Authorised = true;
    else
        Label3->setText(QStringLiteral("帐号现在不能拨打"));
}

bool TFormPhone::fetchPhoneAccount()
{
    const QString command = BuildGatewayCommand(QStringLiteral("GET2SIP"), {AccountSerial});
    if (command.isEmpty())
        return false;
    // A failure is an empty reply, the GET2SIP error reply or a bare "<EOF>".
    auto failed = [](const QString &reply) {
        return reply.isEmpty() || reply == QLatin1String("#GET2SIP#ERR#<EOF>") || reply == QLatin1String("<EOF>");
    };
    QString reply;
    // A plain request and one repeat, with no retry status shown.
    GatewayRequest(command, false, false, false, false, 0, nullptr, reply);
    if (failed(reply)) {
        GatewayRequest(command, false, false, false, false, 0, nullptr, reply);
        if (failed(reply))
            return false;
    }
    SipAccount account;
    // If unscrambling fails, the reply still counts as an account: AccountReply is set and true
    // returned, and the Sip fields keep their earlier values.
    if (UnscrambleSipAccount(reply, SipAlphabet(), &account)) {
        SipServer = account.server;
        SipUser = account.user;
        SipPassword = account.password;
        // SipUserAtClose survives EndPoint1ConnectionCleared, for keep-alives and for the release
        // in the destructor.
        SipUserAtClose = account.user;
    }
    AccountReply = reply;
    return true;
}

void TFormPhone::initialiseAndDial()
{
    // Init runs once per library lifetime. An empty user counts as failure without calling Init,
    // and the refusal text appears only when Init refused a real user.
    if (!LibraryInitialised) {
        const QByteArray user = SipUser.toLatin1(), password = SipPassword.toLatin1(), server = SipServer.toLatin1();
        if (SipUser.isEmpty() || Init(user.constData(), password.constData(), server.constData(), 0) == 0) {
            LibraryInitialised = false;
            setStatus(QStringLiteral("初始化失败!"));
            // The phone server refused the account the gateway handed out.
            if (!SipUser.isEmpty())
                Label3->setText(QStringLiteral("电话帐号被拒绝，不能拨打"));
            setButtonsInCall(false);
            return;
        }
        setStatus(QStringLiteral("初始化成功!"));
        LibraryInitialised = true;
        // Ready is set only here; it makes later dials skip the authorisation and account
        // requests.
        Ready = true;
    }
    if (DialledNumber.isEmpty())
        return;
    // Idle is cleared before CallPhone; if CallPhone fails, Idle comes back and the buttons show
    // idle.
    Idle = false;
    SetfunStatus(&PhoneStatusCallback);
    if (CallPhone(DialledNumber.toLatin1().constData()) == 1) {
        // m_attemptId tags this attempt, so a hang-up fallback timer left from an earlier attempt
        // cannot end this one.
        m_attempt = true;
        ++m_attemptId;
        WriteLastDialled(DialledNumber);
    } else {
        Idle = true;
        setButtonsInCall(false);
    }
}

void TFormPhone::Image3Click()
{
    const QString text = ComboBox1->currentText();
    // Cuts to one less than the trimmed length. For example, "123 " (trimmed length 3) becomes
    // "12", and a blank or empty text becomes empty.
    ComboBox1->setEditText(text.left(qMax<qsizetype>(0, text.trimmed().size() - 1)));
    ComboBox1->setFocus();
    caretToEnd();
}

void TFormPhone::KeyClick(int key)
{
    static const char *const keys[12] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
    if (key < 0 || key >= 12)
        return;
    // Appends the key and then also sends it to the library as a tone, whatever the call state.
    ComboBox1->setEditText(ComboBox1->currentText() + QLatin1String(keys[key]));
    ComboBox1->setFocus();
    caretToEnd();
    ::Command(keys[key]);
}

// ---- the call ----

void TFormPhone::HandleCallState(int state)
{
    // While a retried gateway request pumps events, the state is queued, and runDeferred replays
    // it in arrival order.
    if (m_busy > 0) {
        m_deferred << [this, state] { HandleCallState(state); };
        return;
    }
    if (state == 0) {
        // State 0 ends only an attempt of this window.
        if (!m_attempt)
            return; // no call of this window: nothing to end
        setStatus(QStringLiteral("空闲"));
        Image2->setEnabledPicture(true);
        Image4->setEnabledPicture(false);
        Idle = true;
        // The recorded length is whatever Meter.seconds() gives at this moment.
        EndPoint1ConnectionCleared(Meter.seconds());
        return;
    }
    if (!m_attempt)
        return;
    // Bit 8 is masked off, so 6, 14, 38 and 46 all mean waiting; 22 and 54 connect only as they
    // are.
    const int withoutRinging = state & ~8;
    if (withoutRinging == 6 || withoutRinging == 38) {
        // Waiting for the answer; a ringing callee waits the same way.
        setStatus(QStringLiteral(" 连接成功，等待对方应答..."));
        Image2->setEnabledPicture(false);
        Image4->setEnabledPicture(true);
    } else if (state == 22 || state == 54) {
        setStatus(QString());
        // A connected state that repeats while already connected changes nothing.
        if (!m_connected)
            EndPoint1ConnectionEstablished();
    } else {
        // Any other state hangs up and shows the busy message; Image4Click's fallback then ends
        // the attempt.
        Image4Click();
        setStatus(QStringLiteral(" 线路忙,请稍后拨打..."));
    }
}

void TFormPhone::EndPoint1ConnectionEstablished()
{
    // Timer1Timer runs once at once and may hang up, which clears m_connected, so the thread
    // starts only if the call survived that first tick.
    Idle = false;
    m_connected = true;
    Timer1Timer();
    if (m_connected)
        startTimingThread();
}

void TFormPhone::startTimingThread()
{
    // Any earlier thread is stopped first, so at most one runs.
    stopTimingThread();
    // The incremented generation is one that no earlier tick carries.
    m_thread = new TTimeThread(Clock()(), ++m_generation);
    m_thread->start();
}

void TFormPhone::stopTimingThread()
{
    if (!m_thread)
        return;
    ++m_generation; // ticks already posted are dropped
    m_thread->stop();
    // wait blocks until run returns, which the semaphore release makes quick.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

void TFormPhone::Timer1Timer()
{
    if (!m_connected)
        return;
    // While a retried request pumps events, the tick is queued and runs after that request.
    if (m_busy > 0) {
        m_deferred << [this] { Timer1Timer(); };
        return;
    }
    // The meter's tick supplies the clock text and whether this second calls for a keep-alive, a
    // first-tick marker or a charge.
    const PhoneCallMeter::Tick tick = Meter.tick();
    Label3->setText(QStringLiteral(" 通话中..."));
    setStatus(QStringLiteral(" "));
    if (tick.keepAlive) {
        // The phone account stays alive; after a first call the kept user stands in.
        const QString user = SipUser.isEmpty() ? SipUserAtClose : SipUser;
        const QString reply = GatewayRequestRetry(BuildGatewayCommand(
            QStringLiteral("SET2SIP"), {AccountSerial, QStringLiteral("-1"), PhoneKeepAliveKey(), user}));
        // A keep-alive without a success reply hangs up.
        if (!Succeeded(reply))
            Image4Click();
    }
    Label1->setText(tick.clock);
    // CallStart moves from the dial time to the first tick, so the stored start is that of the
    // connected call.
    if (tick.first)
        CallStart = QDateTime::currentDateTime();
    Label1->repaint();
    if (!m_connected)
        return; // hung up above: nothing more is charged
    // Each successful charge adds one to ChargeCount; a failed charge hangs up.
    if (tick.charge) {
        const QString reply = GatewayRequestRetry(BuildGatewayCommand(
            QStringLiteral("SENDSMS"), {AccountSerial, QStringLiteral("1,2"), CallCaption}));
        if (Succeeded(reply))
            ++ChargeCount;
        else
            Image4Click();
    }
}

void TFormPhone::Image4Click()
{
    // The buttons go idle and the timing thread stops at once, before the library confirms
    // anything.
    setButtonsInCall(false);
    m_connected = false;
    stopTimingThread();
    // Without an attempt, for example on a second press, there is nothing more to end.
    if (!m_attempt)
        return;
    // The library answers with state 0, which ends the call; should it not
    // (no library, no call there), the call ends here all the same.
    const bool asked = ::Command("t") == 1;
    // The attempt id is captured so that the timer cannot end a newer attempt.
    const int attempt = m_attemptId;
    // An accepted hang-up waits HangupWaitMs (3000 ms by default) for state 0, while a refused one
    // ends the call on the next event-loop pass. If state 0 arrived first, m_attempt is already
    // false and the timer does nothing.
    QTimer::singleShot(asked ? HangupWaitMs() : 0, this, [this, attempt] {
        if (m_attempt && m_attemptId == attempt)
            HandleCallState(0);
    });
}

void TFormPhone::EndPoint1ConnectionCleared(int seconds)
{
    stopTimingThread();
    m_connected = false;
    m_attempt = false;
    const QString clock = PhoneCallMeter::ClockText(seconds);
    // The message shows twice the charge count: with ChargeCount 4 it shows 8.
    const QString charged = QStringLiteral("通话结束,共扣费%1条").arg(2 * ChargeCount);
    // The status is shown only when a number is in the box; the daily log is written either way.
    if (!ComboBox1->currentText().isEmpty())
        setStatus(charged);
    WriteDailyLog(charged + "(" + clock + ")" + " duration:" + QString::number(seconds)
                  + " SumSecond:" + QString::number(seconds));
    // Every ended attempt, connected or not, becomes a row with class '6' and smstype 1 holding
    // the start time, the number, the clock text in ContactName and the seconds in Price;
    // CheckBox1Click reads these rows back.
    ExecSqlStatement(QStringLiteral("insert into tSMSLists(smstype,class,SMSErrCount,SMSCount,Sendtime,MobilePhone,"
                                    "ContactName,Price) values(1,'6',0,1,?,?,?,?)"),
                     false,
                     {CallStart.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), DialledNumber, clock, seconds});
    // The credentials are dropped after every call. Ready stays set, so later dials reuse the
    // initialised library, and SipUserAtClose keeps the user.
    SipUser.clear();
    SipPassword.clear();
    SipServer.clear();
    Idle = true;
    Label3->clear();
    setButtonsInCall(false);
    // Reloads the visible log so the new call appears.
    if (CheckBox1->isChecked())
        CheckBox1Click();
}

// Up to three silent tries; "#LOGIN#SUC#<EOF>" counts as no reply. A reply
// without "#ERR#<EOF>" is returned at once; after three failures the last
// reply (empty or an error). Ticks and call states that arrive while the
// tries pump events wait until the request is done.
QString TFormPhone::GatewayRequestRetry(const QString &command, bool showProgress)
{
    QString reply;
    if (command.isEmpty())
        return reply;
    // m_busy counts nested requests. Only when the outermost one ends do the deferred ticks and
    // states run, and then on a later event-loop pass rather than inside the caller.
    ++m_busy;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        GatewayRequest(command, false, true, false, false, 0, nullptr, reply);
        // A login success reply is treated like no reply, so the loop tries again.
        if (reply == QLatin1String("#LOGIN#SUC#<EOF>"))
            reply.clear();
        if (!reply.isEmpty() && !reply.contains(QLatin1String("#ERR#<EOF>")))
            break;
        // With showProgress set, each failed try shows its count and pumps events so that the
        // status paints; this also happens after the third failure.
        if (showProgress) {
            setStatus(QStringLiteral("连接失败,正重试%1次...").arg(attempt));
            QCoreApplication::processEvents();
        }
    }
    --m_busy;
    if (m_busy == 0)
        QTimer::singleShot(0, this, [this] { runDeferred(); });
    return reply;
}

void TFormPhone::runDeferred()
{
    // Stops if a deferred task starts another request and raises m_busy; the end of that request
    // schedules the rest.
    while (m_busy == 0 && !m_deferred.isEmpty())
        m_deferred.takeFirst()();
}

void TFormPhone::Image17Click()
{
    // The same test as closeEvent, so the close picture does nothing during a call.
    if (!Idle || m_attempt || m_dialling)
        return;
    SipUser.clear();
    SipPassword.clear();
    SipServer.clear();
    // Credentials and authorisation are dropped before closing; the close then deletes the window
    // through WA_DeleteOnClose.
    Authorised = false;
    close();
}

void TFormPhone::CheckBox1Click()
{
    // Unchecking hides the log and shrinks the window back.
    if (!CheckBox1->isChecked()) {
        Memo1->hide();
        setFixedSize(215, 354);
        return;
    }
    QStringList lines;
    QSqlQuery query(DataModule1->ADOConnection1());
    // Lists every stored phone call, newest first, as number, clock text and start time, separated
    // by tabs.
    if (query.exec(QStringLiteral("select Sendtime,MobilePhone,ContactName,Price from  tSMSLists  where class=6 and "
                                  "smstype=1 order by Sendtime desc"))) {
        while (query.next()) {
            const QDateTime when = query.value(0).toDateTime();
            // A Sendtime that does not read as a date is shown as stored.
            const QString time = when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                                : query.value(0).toString();
            lines << query.value(1).toString() + "\t" + query.value(2).toString() + "\t" + time;
        }
    }
    Memo1->setPlainText(lines.join(QStringLiteral("\r\n")));
    // The window grows to 428 high so that the log, placed from 356 down, shows.
    setFixedSize(215, 428);
    Memo1->show();
}

// ---- the openers ----

void OpenPhoneWindow(const QString &number, QWidget *owner)
{
    // The first call builds the window without a Qt parent; it is a window of its own, and
    // OpenOver is handed the owner.
    if (!FormPhone) {
        FormPhone = new TFormPhone(nullptr);
        if (owner)
            OpenOver(FormPhone, owner);
        // The account serial and password are copied when the window is created.
        FormPhone->AccountSerial = AccountSerial;
        FormPhone->AccountPassword = AccountPassword;
        FormPhone->CallNumber = number;
        // The program's end releases the phone account as a close does.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, FormPhone, [] { delete FormPhone; });
        FormPhone->show();
        return;
    }
    // An open window is kept on top. Changing this flag hides a shown window, and the show below
    // brings it back.
    FormPhone->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    FormPhone->CallNumber = number;
    // A new number is dialled at once only while the dial button is enabled, that is, while no
    // call is shown as under way.
    if (FormPhone->Image2->isEnabled() && !number.isEmpty()) {
        FormPhone->ComboBox1->setEditText(number);
        FormPhone->Image2Click();
    }
    FormPhone->show();
    FormPhone->raise();
}

bool PhoneWindowOpen()
{
    // True from the first OpenPhoneWindow until the window is destroyed.
    return FormPhone != nullptr;
}
