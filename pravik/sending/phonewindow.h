#pragma once
// The internet phone window "网络电话": fetches the account's phone account
// from the gateway, registers it through the phone library, dials, shows the
// call's progress and clock, charges the call every minute through the
// gateway, keeps the phone account alive, and records each call.
//
// One window at a time: FormPhone holds it (nullptr while closed). The
// library reports call states on its own thread; they are posted to this
// window's thread. A timing thread measures the call and posts one tick per
// second; the clock, the keep-alive and the charge run on the window's thread.
#include "send/phonecall.h"

#include <QDateTime>
#include <QLabel>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class TTimeThread;

// A picture that acts as a button: normal, hover, pressed and disabled
// pictures from the folder "image" of the program folder; a caption where a
// picture file is missing.
class TPhoneImage : public QLabel {
    Q_OBJECT
public:
    TPhoneImage(const QString &name, const QString &caption, const QString &normal, const QString &hover,
                const QString &pressed, const QString &disabled, QWidget *parent);
    void setEnabledPicture(bool enabled);
    void resetPicture();

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showPicture(const QString &file);
    QString m_caption, m_normal, m_hover, m_pressed, m_disabled;
};

class TFormPhone : public QWidget {
    Q_OBJECT
public:
    explicit TFormPhone(QWidget *owner = nullptr);
    ~TFormPhone() override;

    // Set by the opener.
    QString AccountSerial;
    QString AccountPassword;
    QString CallNumber;

    QComboBox *ComboBox1 = nullptr; // the number, the dial history as its list
    QLabel *Label1 = nullptr;       // the call clock
    QLabel *Label2 = nullptr;       // the status line
    QLabel *Label3 = nullptr;       // the account line
    QLabel *Image1 = nullptr;       // the background; dragging it moves the window
    TPhoneImage *Image2 = nullptr;  // call
    TPhoneImage *Image3 = nullptr;  // delete the last digit
    TPhoneImage *Image4 = nullptr;  // hang up
    TPhoneImage *Keys[12] = {};     // Image5..Image16: "1".."9", "*", "0", "#"
    TPhoneImage *Image17 = nullptr; // close
    QWidget *ImageColor = nullptr;  // the keypad area
    QCheckBox *CheckBox1 = nullptr; // "通话记录"
    QPlainTextEdit *Memo1 = nullptr; // the call list

    // The window's state.
    QString SipUser, SipPassword, SipServer;
    QString SipUserAtClose;   // kept when the SIP values are cleared at a call's end
    QString AccountReply;     // the accepted GET2SIP reply; empty = no phone account
    bool Ready = false;       // initialised and registered from this window
    bool Idle = true;
    int ChargeCount = 0;      // charges the gateway accepted in the current call
    QDateTime CallStart;
    QString DialledNumber;
    PhoneCallMeter Meter;

    // The process's phone state.
    static bool Authorised;
    static bool LibraryInitialised;

    void Image2Click();  // dial
    void Image3Click();  // delete the last digit
    void Image4Click();  // hang up
    void Image17Click(); // close, only when idle
    void KeyClick(int key); // 0..11 as Keys
    void CheckBox1Click();
    // A call state of the library, on this window's thread.
    void HandleCallState(int state);
    void EndPoint1ConnectionEstablished();
    void EndPoint1ConnectionCleared(int seconds);
    // One second of a connected call.
    void Timer1Timer();
    // Up to three tries of a silent gateway request; see the source.
    QString GatewayRequestRetry(const QString &command, bool showProgress = true);

    // The timing thread's clock (ms, monotonic) and how often it looks at it;
    // tests put a clock of their own here.
    static std::function<qint64()> &Clock();
    static int &PollMs();
    // How long a hang-up waits for the library's end-of-call state.
    static int &HangupWaitMs();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setButtonsInCall(bool inCall);
    void setStatus(const QString &text);
    void fetchAuthorisation();
    bool fetchPhoneAccount();
    void initialiseAndDial();
    void startTimingThread();
    void stopTimingThread();
    void fillHistory(const QStringList &history);
    void caretToEnd();
    void runDeferred();

    TTimeThread *m_thread = nullptr;
    int m_generation = 0;
    bool m_attempt = false;   // a call the library accepted is under way
    int m_attemptId = 0;
    bool m_connected = false;
    bool m_dialling = false;  // Image2Click runs (its gateway retries pump events)
    bool m_shown = false;
    int m_busy = 0;           // depth of gateway requests that pump events
    QList<std::function<void()>> m_deferred;
    friend class TTimeThread;
};

// The open phone window or nullptr.
extern TFormPhone *FormPhone;
// The openers (main window and contact list): open the window over the
// window the user is in (owner), or dial number in the open one.
void OpenPhoneWindow(const QString &number, QWidget *owner);
bool PhoneWindowOpen();
