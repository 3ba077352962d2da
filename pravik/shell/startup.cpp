#include "shell/startup.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "shell/loginwindow.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "widgets/progresswindows.h"
#include "data/settings.h"
#include "singleinstance.h"
#include "shell/splashwindow.h"
#include "programstart.h"
#include "windowlink.h"

#include "data/databasemaintenance.h"
#include "webprocess.h"
#include "widgets/modalwindows.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QThread>

namespace {

// The application's own findable title, standing in for the hidden
// application window: it follows the application title, and a close request
// closes the main window, or the login window before there is one.
class ApplicationLink : public QObject {
public:
    QPointer<TfrmLogin> login;

    ApplicationLink()
    {
        m_server.onClose = [this]() {
            if (Form1)
                Form1->close();
            else if (login)
                login->reject();
            else
                QCoreApplication::quit();
        };
        connect(qApp, &QCoreApplication::applicationNameChanged, this, [this]() { follow(); });
        follow();
    }

private:
    void follow() { m_server.listen(QCoreApplication::applicationName()); }
    WindowLinkServer m_server;
};

// The title a running copy shows, as the single-instance check looks for it.
bool closeOrReportRunningCopy(const QString &instanceName, bool haveArguments, bool *stop)
{
    *stop = false;
    QString title = instanceName.isEmpty() ? DefaultAppTitle() : instanceName;
    bool found = FindWindowByTitle(title);
    if (!found && !instanceName.isEmpty()) {
        title = ReadOemSetting(QStringLiteral("SoftName"), QStringLiteral("Tilte"));
        found = !title.isEmpty() && FindWindowByTitle(title);
    }
    if (!found)
        return false;
    if (!haveArguments) {
        MsgBox::Show(QStringLiteral("程序正在运行！"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information);
        *stop = true;
        return true;
    }
    SendClose(title);
    return true;
}

} // namespace

int SplashMilliseconds()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("PV_SPLASH_MS", &ok);
    return ok && ms >= 0 ? ms : 2000;
}

int RunMainProgram(int argc, char **argv)
{
    PrepareWebPageProcess();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    PrepareSuiteProgram(SuiteProgram::Main);
    InstallProgressWindows();

    // A restart asked for while running (after a restore or a compaction)
    // starts the program once this one has let go of its instance lock.
    struct RestartAtExit {
        ~RestartAtExit()
        {
            const QString program = DbMaintenance::ProgramToStartAtExit();
            if (!program.isEmpty())
                QProcess::startDetached(program, {}, AppDir());
        }
    } restartAtExit;
    const QString instanceName = ReadOemSetting(QStringLiteral("ShortName"), QStringLiteral("Tilte"));
    SingleInstance instance(instanceName.isEmpty() ? DefaultAppTitle() : instanceName);
    if (!instance.tryAcquire()) {
        bool stop = false;
        const bool found = closeOrReportRunningCopy(instanceName, argc > 1, &stop);
        if (stop)
            return 0;
        // The closed copy hands the lock over as it ends; a copy that shows no
        // window keeps its lock and this one starts beside it.
        if (found)
            instance.acquire(10000);
    }

    TraceLogOn = false;
    UseOwnProtocol = false;

    TDataModule1 dataModule;
    DataModule1 = &dataModule;
    dataModule.DataModuleCreate();

    auto *splash = new TForm6;
    splash->show();
    splash->repaint();
    QCoreApplication::processEvents();
    QThread::msleep(SplashMilliseconds());

    QCoreApplication::setApplicationName(DefaultAppTitle());
    ApplicationLink link;

    auto *login = new TfrmLogin;
    link.login = login;
    ExecModal(*login);

    int rc = 0;
    if (login->LoginAccepted) {
        if (SignatureMode)
            SmsLength = 70;
        auto *mainWindow = new TForm1;
        mainWindow->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(mainWindow, &QObject::destroyed, &app, &QCoreApplication::quit);
        EnsurePoolProcessForm();
        EnsureNewProcessForm();
        TraceLogFile = AppDir() + QStringLiteral("log.txt");
        TraceLogOn = false;
        UseOwnProtocol = false;
        delete splash;
        mainWindow->showMaximized();
        rc = app.exec();
        FreeSendProgressForm();
        FreeNewProcessForm();
        FreePoolProcessForm();
    } else {
        delete splash;
    }
    delete login;
    DataModule1 = nullptr;
    return rc;
}
