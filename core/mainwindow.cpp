/*
 * Builds the main window frame, a status bar with two equally stretched label panels over an empty
 * central widget, and links the window to other programs through a WindowLinkServer. The
 * constructor publishes the window in the global Form1 and then runs the start-up work. The
 * account and parameter methods forward to free functions of the same names and copy the returned
 * serial and password into the window's fields.
 */
#include "mainwindow.h"

#include "appglobals.h"
#include "networksettings.h"
#include "settings.h"
#include "windowlink.h"

#include <QLabel>
#include <QStatusBar>

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(status);
    StatusPanel0 = new QLabel(status);
    StatusPanel1 = new QLabel(status);
    status->addWidget(StatusPanel0, 1);
    status->addWidget(StatusPanel1, 1);
    auto *centre = new QWidget(this);
    centre->setObjectName(QStringLiteral("Panel2"));
    setCentralWidget(centre);
    resize(1024, 700);

    // The link server must exist before setCaption, which passes the caption to its listen call; a
    // close request arriving over the link closes this window.
    m_link = new WindowLinkServer(this);
    m_link->onClose = [this]() { close(); };
    setCaption(DefaultAppTitle());
    // Form1 is assigned before FormCreate, so it is already non-null during the start-up calls.
    Form1 = this;
    FormCreate();
}

TForm1::~TForm1()
{
    // Cleared only while it still points here, so destroying an older window leaves a newer Form1
    // in place.
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::setCaption(const QString &caption)
{
    setWindowTitle(caption);
    m_link->listen(caption);
}

void TForm1::FormCreate()
{
    BindTransport(false);
    LoadAccount();
}

void TForm1::BindTransport(bool announce)
{
    ::BindTransport(announce);
}

bool TForm1::SetParamValue(const QString &name, const QString &value, const QString &memo)
{
    return SetParam(name, value, memo);
}

QString TForm1::GetParamValue(const QString &name, const QString &memo)
{
    return GetParam(name, memo);
}

void TForm1::ReadAccountFile()
{
    GatewayAccount account;
    ::ReadAccountFile(&account);
    AccountSerial = account.serial;
    AccountPassword = account.password;
}

void TForm1::WriteAccountPassword(const QString &newPassword)
{
    ::WriteAccountPassword(newPassword);
}

void TForm1::LoadAccount()
{
    bool fromFile = false;
    const GatewayAccount account = ::LoadAccount(&fromFile);
    AccountSerial = account.serial;
    AccountPassword = account.password;
    if (!fromFile)
        StatusPanel0->setText(QStringLiteral("软件序列号：") + AccountSerial);
}
