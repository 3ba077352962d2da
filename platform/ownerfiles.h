#pragma once
// Files that hold secrets or customers' numbers (the database and its
// backups, recovery files, chat histories): readable and writable by their
// owner only (0600), whatever the process's umask.
//
// A file these routines create is owner-only from the moment it exists (the
// mode is given to open(2), never set afterwards); an existing file they open
// or are handed is narrowed to owner-only. Files that other code makes (SQLite
// writing a copy, a rename, a copy of the user's file) are narrowed by
// Restrict once they are in place. Any thread.
#include <QByteArray>
#include <QFileDevice>
#include <QIODevice>
#include <QString>

class QFile;

namespace OwnerOnly {

inline constexpr QFileDevice::Permissions Mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Opens file in mode: a file this creates is owner-only from the start, an
// existing one opened for writing is narrowed to owner-only (when it is ours
// to change). False when it cannot be opened.
bool Open(QFile &file, QIODevice::OpenMode mode);

// Writes bytes over the start of the file at path and cuts it behind them,
// in place (a file that is there stays that file): the few system calls a
// file rewritten at every step of a long operation can afford. A file this
// creates is owner-only from the start, an existing one is narrowed (when it
// is ours to change). False when the bytes may not be in the file.
bool Overwrite(const QString &path, const QByteArray &bytes);

// An empty owner-only file at path, replacing a file there. (SQLite's
// VACUUM INTO writes into an empty file and keeps its mode.)
bool CreateEmpty(const QString &path);

// Narrows the file at path to owner-only; false when there is no such file
// or its mode cannot be changed.
bool Restrict(const QString &path);

// Copies source to target, replacing target; the copy is owner-only from the
// start, whatever the source's mode. On failure target is as it was.
bool Copy(const QString &source, const QString &target, QString *error = nullptr);

// Replaces the file at path by bytes in one step (written beside it, then
// renamed over it); the new file is owner-only from its creation, whatever
// the mode of the file it replaces. On failure the file is as it was.
bool Replace(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace OwnerOnly
