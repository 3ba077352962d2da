#pragma once
// Starting a program with the desktop session: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart) named from the
// given name, whose Exec line runs the program's path.
#include <QString>

namespace Autostart {

// The entry file for name: characters other than letters, digits, '-' and
// '_' become '_', so the name can never leave the autostart folder.
QString EntryPath(const QString &name);
// True when the entry exists and its Exec line runs exactly program.
bool IsRegistered(const QString &name, const QString &program);
// Writes (or replaces) the entry; false when the file could not be written.
bool Register(const QString &name, const QString &program);
// Removes the entry; true when none is left.
bool Unregister(const QString &name);

// The Exec value that runs program with no arguments (quoted as the desktop
// entry format asks), and the program of such a value ("" when unreadable).
QString ExecValue(const QString &program);
QString ProgramOfExec(const QString &value);

} // namespace Autostart
