#pragma once
// The program folder and file names on a case-sensitive system.
//
// AppDir() is the folder of the running executable with a trailing "/"; every
// file of the suite lives under it. Windows ignores case in file names, and
// the programs of the suite spell the same file differently ("Update.ini" and
// "update.ini"), so every name under AppDir goes through AppFile(): an existing
// file whose name matches without regard to case is used, otherwise the path
// is built with the spelling given (a new file gets that spelling).
#include <QByteArray>
#include <QString>

QString AppDir();
// Tests and tools point the suite at another program folder.
void SetAppDir(const QString &dir);

// The program folder as one text for everything that must tell program folders
// apart (window links, single-instance locks): the canonical path of AppDir,
// so two paths to the same folder give the same key.
QByteArray ProgramFolderKey();

// Full path of name under AppDir (name may contain "/" or "\" separators).
QString AppFile(const QString &name);
// The same under any folder.
QString ResolveFile(const QString &dir, const QString &name);
