#pragma once
// A fixture update site for the updater's tests: a folder served over HTTP
// on loopback (lighttpd, with HEAD and Range), and a program folder set up
// to ask it for updates.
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
#include <QTemporaryDir>
#include <QtDebug>

#include <memory>
#include <vector>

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
