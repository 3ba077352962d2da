#pragma once
// Users of the messenger who send and receive files, without windows: a
// session with its chat engine and file transfers in a folder of its own,
// what the transfers told the user's windows (a view that keeps it and
// answers the save and resume questions as set), and the files of a test.
#include "messenger/engine/chatengine.h"
#include "messenger/engine/filetransfer.h"
#include "messengerclients.h"
#include "waits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextDocument>

#include <memory>

// What a client's windows were told of its transfers, and its user's answers.
struct ShownTransfers : TransferView {
    QStringList lines, notices, errors;
    int blocksShown = 0, blockUpdates = 0, resumeQuestions = 0;
    QHash<QString, QStringList> blocks; // transfer id -> picture, state, action as last updated
    bool chooseNoTarget = false;        // the save dialog is cancelled
    QString chooseFolder;               // the save dialog's folder, when not the one suggested
    bool resumeAnswer = true;
    bool conversationWindow(const ParticipantBlock &, bool) override { return true; }
    void raiseTransferWindow(const TTransmitFile &) override {}
    void showTransferBlock(const TTransmitFile &) override { ++blocksShown; }
    void updateTransferBlock(const TTransmitFile &t) override
    {
        blocks.insert(t.TransferId, {t.ImageSource, t.PercentText, t.ActionHtml});
        ++blockUpdates;
    }
    void transferLine(const TTransmitFile &, const QString &html) override
    {
        QTextDocument d;
        d.setHtml(html);
        lines.append(d.toPlainText().remove(QChar(0xFFFC)).trimmed()); // without the picture
    }
    QString askTransferTarget(const TTransmitFile &, const QString &suggested) override
    {
        if (chooseNoTarget)
            return QString();
        return chooseFolder.isEmpty() ? suggested : QDir(chooseFolder).filePath(QFileInfo(suggested).fileName());
    }
    bool askResumeTransfer(const TTransmitFile &) override
    {
        ++resumeQuestions;
        return resumeAnswer;
    }
    void transferNotice(const QString &text) override { notices.append(text); }
    void transferError(const QString &text) override { errors.append(text); }
};

// A user whose transfers keep their files in `folder` (a temporary one
// unless given): Cache, Screens and Download below it; no direct file link
// until a test gives it a port.
struct TransferClient : SessionClient {
    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<TChatEngine> chat;
    std::unique_ptr<TFileTransfers> files;
    ShownTransfers view;
    QStringList &lines = view.lines;
    QHash<QString, QString> ended; // transfer id -> how
    TransferClient(quint16 port, const QString &user, const QString &password, const QString &in = QString())
        : SessionClient(port, user, password), folder(in.isEmpty() ? dir.path() : in)
    {
        chat = std::make_unique<TChatEngine>(*session);
        files = std::make_unique<TFileTransfers>(*chat);
        chat->files = files.get();
        files->CacheFolder = filePath(QStringLiteral("Cache"));
        files->ScreensFolder = filePath(QStringLiteral("Screens"));
        files->DownloadFolder = filePath(QStringLiteral("Download"));
        files->InitialPaceMs = 5;
        files->EndpointWaitRounds = 2;
        files->DirectPort = 0;
        files->view = &view;
        QObject::connect(files.get(), &TFileTransfers::transferEnded,
                         [this](const QString &id, const QString &how) { ended.insert(id, how); });
    }
    QString filePath(const QString &name) const { return QDir(folder).filePath(name); }
    // The id of the offer that arrived (waits for it).
    QString offer(int ms = WaitLimitMs)
    {
        if (!QTest::qWaitFor([this] { return !files->transfers().isEmpty(); }, ms))
            return QString();
        return files->transfers().constLast()->TransferId;
    }
};

inline QByteArray RandomBytes(qint64 size, quint32 seed)
{
    QByteArray b(size, '\0');
    QRandomGenerator g(seed);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(g.generate() & 0xFF);
    return b;
}

// Writes bytes to path (its folder made); the path, or empty when it could not.
inline QString WriteTestFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(bytes);
    return path;
}

inline QByteArray ReadTestFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
