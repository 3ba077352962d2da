#pragma once
// The messenger's small dialogs: login, settings, the POP3 mailbox, the
// nickname and password change, and the about box.
#include "messenger/engine/messengersettings.h"
#include "messenger/engine/pop3counter.h"

#include <QDialog>

#include <functional>

class GlobalHotKey;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeySequenceEdit;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolButton;
class TMessengerSession;

class TPop3ServerForm : public QDialog {
    Q_OBJECT
public:
    // client: the counter's account, replaced on OK.
    TPop3ServerForm(const QString &userName, Pop3Account &client, QWidget *parent = nullptr);
    QLineEdit *Edit1, *Edit3, *Edit4;
    QSpinBox *Edit2;
    QPushButton *BTOK, *BTCancel;
    void BTOKClick();

private:
    QString m_userName;
    Pop3Account &m_client;
};

class TSystemSetForm : public QDialog {
    Q_OBJECT
public:
    TSystemSetForm(MessengerSettings &settings, QWidget *parent = nullptr);
    // Loads the current values into the fields (the show step).
    void loadCurrent();
    // The store step; true when the dialog closed with OK.
    bool BitBtn1Click();

    // The main window's hot key, registered or released by the store step.
    GlobalHotKey *hotKey = nullptr;
    // Logged in now; logs out; logs in again.
    std::function<bool()> loggedIn;
    std::function<void()> logout, relogin;

    QTabWidget *pages;
    QLineEdit *EDMsgSound;
    QToolButton *SBSelFile, *SBPlay;
    QCheckBox *CBDontPlaySound;
    QSpinBox *EDAutoConnectInterval;
    QCheckBox *CBDontAutoConnect, *CBOnlineMess, *CBOfflineMess, *CBHotKey, *CBNoClose, *CBAutoRun;
    QKeySequenceEdit *HotKey1;
    QLineEdit *edtMessPath;
    QToolButton *SBMessPath;
    QComboBox *CBProxyCategory;
    QGroupBox *GBProxy;
    QLineEdit *EDProxyAddress, *EDProxyPort, *EDProxyUsername, *EDProxyPassword;
    QLineEdit *Edit2, *EDHostName, *EDServerPort;
    QPushButton *BitBtn1, *BTCancel;
    // The folder dialog and the file dialog (tests answer them).
    std::function<QString()> chooseFolder, chooseSound;

private:
    void proxyChanged(int index);
    MessengerSettings &m_settings;
};

class TLoginForm : public QDialog {
    Q_OBJECT
public:
    // openSettings shows the settings dialog modally and says whether it ended with OK.
    TLoginForm(MessengerSettings &settings, std::function<bool()> openSettings, QWidget *parent = nullptr);
    QLineEdit *EDUserName, *EDPassword;
    QCheckBox *CBSavePass;
    QComboBox *CBState;
    QPushButton *Button1, *BTOK, *BTCancel;
    QTimer *Timer1;
    // The automatic fill-in file (user name, password), only read.
    QString handOverPath;
    void BTOKClick();
    void Timer1Timer();

protected:
    void showEvent(QShowEvent *event) override;

private:
    MessengerSettings &m_settings;
    std::function<bool()> m_openSettings;
};

class TChangeNameAndPasswordForm : public QDialog {
    Q_OBJECT
public:
    TChangeNameAndPasswordForm(TMessengerSession &session, QWidget *parent = nullptr);
    QLineEdit *EDName, *EDOldPassword, *EDPassword, *EDConfirmPassword;
    QPushButton *BTOK, *BTCancel;
    void BTOKClick();
    int waitTries = 200, waitMs = 30;

private:
    TMessengerSession &m_session;
};

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);
};

// The messenger's hot key as the settings say: switched on it is registered
// (after a refusal it is released and registered once more; a second refusal
// is silent), switched off it is released.
void ApplyMessengerHotKey(GlobalHotKey &key, const MessengerSettings &settings);

// The login hand-over file in the user's own settings folder (never a shared
// temporary folder, where anyone could make the messenger log in).
QString LoginHandOverPath();
