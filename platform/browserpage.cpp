#include "browserpage.h"

#include <QDesktopServices>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {

// The forms of the address being opened that a message may carry, and the
// text that stands for them, while Qt opens it.
QMutex g_pageMutex;
QStringList g_pageForms;
QString g_pageShown;
QtMessageHandler g_earlierHandler = nullptr;

void WithoutPageQuery(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QString text = message;
    {
        QMutexLocker lock(&g_pageMutex);
        for (const QString &form : std::as_const(g_pageForms))
            text.replace(form, g_pageShown);
    }
    if (g_earlierHandler)
        g_earlierHandler(type, context, text);
}

} // namespace

bool OpenPageInBrowser(const QUrl &url)
{
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty()) {
        QProcess opener;
        opener.setProgram(xdgOpen);
        opener.setArguments({QString::fromLatin1(url.toEncoded())});
        opener.setStandardOutputFile(QProcess::nullDevice());
        opener.setStandardErrorFile(QProcess::nullDevice());
        return opener.startDetached();
    }
    {
        QMutexLocker lock(&g_pageMutex);
        g_pageShown = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
        // Whole addresses first, then what is left of a query in any encoding.
        g_pageForms = {url.toString(), QString::fromLatin1(url.toEncoded()), url.toString(QUrl::FullyDecoded)};
        for (const QString &query : {url.query(QUrl::FullyEncoded), url.query(QUrl::PrettyDecoded),
                                     url.query(QUrl::FullyDecoded)}) {
            if (!query.isEmpty())
                g_pageForms << query;
        }
    }
    g_earlierHandler = qInstallMessageHandler(WithoutPageQuery);
    const bool opened = QDesktopServices::openUrl(url);
    qInstallMessageHandler(g_earlierHandler);
    QMutexLocker lock(&g_pageMutex);
    g_pageForms.clear();
    return opened;
}
