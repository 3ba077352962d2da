#pragma once
// A fresh program folder for a test: a temporary AppDir with a database made
// from the built-in schema, opened as the running program's data module, and
// message boxes recorded instead of shown.
#include "data/datamodule.h"

#include <QTemporaryDir>
#include <memory>

// Inserts tParamSet rows given as "name|value|memo".
void AddParamRows(const QStringList &rows);
// The numbers of tempMobileAll in table order.
QStringList StagedPhones();
// Runs fixture statements; false (with the failing one logged) on the first failure.
bool execAll(const QStringList &statements);

// The shipped skins (resources/files: "red1.skn", "skins/blue.skn", ...) laid
// into a program folder as the installation lays them out.
void CopyShippedSkins(const QString &folder);

// A shipped skin ("bluexy.skn"; none for the plain look) laid into a program
// folder and worn by the whole application while this lives.
class WornSkin {
public:
    WornSkin(const QString &folder, const QString &skin);
    ~WornSkin();
    WornSkin(const WornSkin &) = delete;
    WornSkin &operator=(const WornSkin &) = delete;
    // Whether the skin could be read (always, for the plain look).
    bool ok = false;
};

class ProgramFolder {
public:
    ProgramFolder();
    ~ProgramFolder();

    QString path(const QString &name = QString()) const;
    bool ok() const { return m_ok; }
    // Writes a file in the folder (bytes as given).
    void write(const QString &name, const QByteArray &bytes) const;
    QByteArray read(const QString &name) const;
    // The texts of the message boxes shown since the last call.
    QStringList takeMessages();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TDataModule1> m_module;
    bool m_ok = false;
};
