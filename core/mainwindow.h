#pragma once
// The main window. Its navigation tree, panels and start-up work are built on
// this frame.
#include <QMainWindow>

class QLabel;
class WindowLinkServer;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Status bar panels; the first shows the account serial.
    QLabel *StatusPanel0 = nullptr;
    QLabel *StatusPanel1 = nullptr;

    bool SetParamValue(const QString &name, const QString &value, const QString &memo);
    QString GetParamValue(const QString &name, const QString &memo);
    // Fills AccountSerial and AccountPassword from regedit.ini.
    void ReadAccountFile();
    // Rewrites the password in regedit.ini when that file exists.
    void WriteAccountPassword(const QString &newPassword);
    // The account as the start loads it: regedit.ini, or else table Account
    // with the serial shown in the status bar.
    void LoadAccount();

    // Binds or releases the HTTP-mode library and reloads the gateway settings.
    void BindTransport(bool announce);

    void FormCreate();
    // Registers the window under its caption so that other programs find it.
    void setCaption(const QString &caption);

private:
    WindowLinkServer *m_link = nullptr;
};

// The main window of the running program; null before login and after exit.
extern TForm1 *Form1;
