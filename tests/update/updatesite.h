#pragma once
// A fixture update site for the updater's tests: a folder served over HTTP
// on loopback (lighttpd, with HEAD and Range), a server of our own whose
// answers a test writes (ScriptedHttpServer, for servers that lie), and a
// program folder set up to ask them for updates.
#include "appfiles.h"
#include "data/datamodule.h"
#include "localservers.h"
#include "messagebox.h"
#include "data/packedfile.h"
#include "data/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtDebug>

#include <functional>
#include <memory>
#include <vector>

#include <zlib.h>

// The length the first answer gave for a part in update/, kept where the
// updater keeps it (update/update/<name>), as a download cut short leaves it.
inline void KeepPartLength(const QString &programFolder, const QString &name, qint64 length)
{
    const QString record = programFolder + QStringLiteral("/update/update/") + name;
    QDir().mkpath(QFileInfo(record).absolutePath());
    QFile f(record);
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray::number(length));
}

// A fresh program folder: a temporary AppDir with a database made from the
// built-in schema, opened as the program's data module, and message boxes
// recorded instead of shown.
class UpdaterFolder {
public:
    UpdaterFolder()
    {
        MsgBox::setRecording(true);
        SetAppDir(m_dir.path());
        m_module = std::make_unique<TDataModule1>();
        DataModule1 = m_module.get();
        m_ok = m_module->DataModuleCreate();
    }
    ~UpdaterFolder()
    {
        DataModule1 = nullptr;
        m_module.reset();
    }
    bool ok() const { return m_ok; }
    QString path(const QString &name = QString()) const { return m_dir.path() + QLatin1Char('/') + name; }
    void write(const QString &name, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile f(path(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    QByteArray read(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The texts of the message boxes shown since the last call.
    QStringList takeMessages()
    {
        QStringList texts;
        for (const MsgBox::Shown &shown : MsgBox::recorded())
            texts << shown.text;
        MsgBox::clearRecorded();
        return texts;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TDataModule1> m_module;
    bool m_ok = false;
};

// Inserts tParamSet rows given as "name|value|memo".
inline void AddParamRows(const QStringList &rows)
{
    for (const QString &row : rows) {
        const QStringList f = row.split(QLatin1Char('|'));
        ExecSqlStatement(QStringLiteral("insert into tParamSet ([name],[value],[memo]) values(?,?,?)"), false,
                         {f.value(0), f.value(1), f.value(2)});
    }
}

inline bool execAll(const QStringList &statements)
{
    QSqlQuery query(DataModule1->ADOConnection1());
    for (const QString &sql : statements) {
        if (!query.exec(sql)) {
            qWarning() << sql << query.lastError().text();
            return false;
        }
    }
    return true;
}

class UpdateSite {
public:
    UpdateSite() { QDir().mkpath(docRoot()); }
    QString docRoot() const { return m_dir.path() + QStringLiteral("/www"); }
    void write(const QString &name, const QByteArray &bytes) const
    {
        const QString path = docRoot() + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    // Starts a server on the folder (another one at each call, with its own port).
    bool start(const QString &extraConfig = QString())
    {
        m_servers.push_back(std::make_unique<LighttpdServer>(docRoot(), extraConfig));
        port = m_servers.back()->port;
        return m_servers.back()->started;
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    quint16 port = 0;

private:
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<LighttpdServer>> m_servers;
};

// The program folder's side: the update server address, the installed
// version and the system id, the query site in the branding file.
inline void PointAt(const QString &base, const QString &installed, const QString &subSys = QStringLiteral("sms"))
{
    const QString updateIni = UpdateIniPath();
    WriteIniValue(QStringLiteral("服务器"), QStringLiteral("update"), base + QStringLiteral("/"), updateIni);
    if (!installed.isEmpty())
        WriteIniValue(QStringLiteral("VerNo"), QStringLiteral("Set"), installed, updateIni);
    WriteIniValue(QStringLiteral("SubSys"), QStringLiteral("Set"), subSys, updateIni);
    WriteIniValue(QStringLiteral("UpdateSite"), QStringLiteral("Setting"), base, OemIniPath());
    WriteIniValue(QStringLiteral("ProviderSite"), QStringLiteral("Setting"), base, OemIniPath());
}

inline void SetTime(const QString &path, const QDateTime &when)
{
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(when, QFileDevice::FileModificationTime);
}

// A stand-in main program: a shell script that leaves a mark when it runs.
inline QByteArray StandInProgram(const QByteArray &mark)
{
    return "#!/bin/sh\necho " + mark + " > \"$(dirname \"$0\")/restarted.txt\"\n";
}

// What ScriptedHttpServer answers to one request.
struct HttpAnswer {
    QByteArray head;      // the status line and the headers, without the blank line
    QByteArray body;      // not sent to a HEAD
    bool endless = false; // the body goes on until the client leaves (or Cap is out)
};

inline HttpAnswer Whole(const QByteArray &bytes)
{
    return {"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(bytes.size()), bytes};
}

// A 206 with the given Content-Range (none when empty).
inline HttpAnswer Part(const QByteArray &bytes, const QByteArray &contentRange)
{
    QByteArray head = "HTTP/1.1 206 Partial Content\r\nContent-Length: " + QByteArray::number(bytes.size());
    if (!contentRange.isEmpty())
        head += "\r\nContent-Range: " + contentRange;
    return {head, bytes};
}

// bytes as a server sends them with "Content-Encoding: gzip".
inline QByteArray Gzipped(const QByteArray &bytes)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out(int(deflateBound(&stream, uLong(bytes.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.resize(done ? qsizetype(stream.total_out) : 0);
    deflateEnd(&stream);
    return out;
}

// The answer with its body compressed, as a server that ignores "Accept-Encoding: identity" sends it.
inline HttpAnswer GzipEncoded(const QByteArray &statusLine, const QByteArray &bytes, const QByteArray &extraHeaders = {})
{
    const QByteArray body = Gzipped(bytes);
    return {statusLine + "\r\nContent-Encoding: gzip\r\nContent-Length: " + QByteArray::number(body.size()) + extraHeaders,
            body};
}

// An HTTP server of our own on loopback, in the test's thread (the updater's
// client waits in an event loop of its own, which serves it): each request's
// method, path and Range header go to answer, one request per connection.
class ScriptedHttpServer : public QObject {
public:
    using Answer = std::function<HttpAnswer(const QByteArray &method, const QByteArray &path, const QByteArray &range)>;
    explicit ScriptedHttpServer(Answer answer) : m_answer(std::move(answer))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    static constexpr qint64 Cap = qint64(64) << 20;
    qint64 sent = 0; // bytes of endless answers that went out

private:
    void serve(QTcpSocket *socket)
    {
        auto request = std::make_shared<QByteArray>();
        auto endless = std::make_shared<bool>(false);
        const QByteArray filler(1 << 16, 'x');
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket, endless, filler](qint64 written) {
            if (!*endless)
                return;
            sent += written;
            if (sent >= Cap)
                socket->disconnectFromHost();
            else if (socket->bytesToWrite() < 4 * filler.size())
                socket->write(filler);
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request, endless, filler] {
            request->append(socket->readAll());
            const qsizetype end = request->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = request->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            const QByteArray method = first.value(0);
            const QByteArray path = first.value(1).split('?').value(0);
            QByteArray range;
            for (const QByteArray &line : lines)
                if (line.toLower().startsWith("range:"))
                    range = line.mid(6).trimmed();
            request->clear();
            const HttpAnswer answer = m_answer(method, path, range);
            QByteArray out = answer.head + "\r\nConnection: close\r\n\r\n";
            if (method != "HEAD")
                out += answer.body;
            *endless = answer.endless && method != "HEAD";
            socket->write(out);
            if (*endless)
                socket->write(filler);
            else
                socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    Answer m_answer;
};
