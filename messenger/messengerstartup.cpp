#include "messengerstartup.h"

#include "browserpage.h"
#include "messenger/engine/messengersettings.h"
#include "quillcastwindow.h"
#include "singleinstance.h"
#include "suite/suitelinks.h"
#include "suite/watchedprogram.h"
#include "windowlink.h"

#include <QApplication>
#include <QProcessEnvironment>


int RunMessenger(QApplication &app)
{
    app.setQuitOnLastWindowClosed(false);
    // Pages open in the desktop's browser.
    if (!PageOpener())
        PageOpener() = &OpenPageInBrowser;
    const QString brand = MessengerShortCompany();
    SingleInstance instance(MessengerMutexName());
    if (!instance.tryAcquire()) {
        // The first copy's window comes forward and this one ends.
        const QStringList titles = brand.isEmpty() ? QStringList{MessengerTitle()} : QStringList{brand, MessengerTitle()};
        for (const QString &title : titles) {
            if (FindWindowByTitle(title)) {
                SendCopyData(title, 0, QByteArrayLiteral("s"), QString(), 5000);
                return 0;
            }
        }
    }
    // No application display name: the platform would add it to every window's title.
    TQuillcastX window;
    if (!window.ActiveFormCreate(app.arguments().mid(1), QProcessEnvironment::systemEnvironment())) {
        // Without a user the messenger ends; whoever started it reads why.
        WriteEndReason(QStringLiteral("即时通讯没有收到帐户（软件序列号），无法登录。"));
        return 2;
    }
    window.onExit = [&app] { app.quit(); };
    window.show();
    return app.exec();
}
