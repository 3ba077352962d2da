// The messenger's sending side of the link, as a program of its own, so that
// tests and a user on this machine can hand a command block to a running main
// program from a second process:
//   linksender <program folder> [--content=<SMS text>] <line 1> [<line 2> ...]
// "s" alone goes as the text itself; any other block is written to the
// program folder's toYQB.txt (GBK, CR LF) and its path is sent to "FormVQ".
// --content writes smsContent.txt first, as the messenger's SMS hand-over does.
// Exit code 0 when the window took it, 1 when "目标窗口没找到！".
#include "appfiles.h"
#include "gbk.h"
#include "windowlink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        QTextStream(stderr) << "usage: linksender <program folder> [--content=text] <line>...\n";
        return 2;
    }
    const QString folder = QDir(args.takeFirst()).absolutePath() + QLatin1Char('/');
    // Links reach only the windows of their own program folder.
    SetAppDir(folder);
    if (!args.isEmpty() && args.first().startsWith(QLatin1String("--content="))) {
        QFile content(folder + QStringLiteral("smsContent.txt"));
        if (content.open(QIODevice::WriteOnly))
            content.write(ToGbk(args.takeFirst().mid(10)));
    }
    QString payload;
    if (args == QStringList{QStringLiteral("s")}) {
        payload = QStringLiteral("s");
    } else {
        QFile block(folder + QStringLiteral("toYQB.txt"));
        if (!block.open(QIODevice::WriteOnly))
            return 2;
        for (const QString &line : args)
            block.write(ToGbk(line) + "\r\n");
        block.close();
        payload = block.fileName();
    }
    QByteArray data = ToGbk(payload);
    data.append('\0');
    if (SendCopyData(QStringLiteral("FormVQ"), 0, data, QStringLiteral("FormVQP2P"), 60000) < 0) {
        QTextStream(stderr) << QStringLiteral("目标窗口没找到！") << '\n';
        return 1;
    }
    return 0;
}
