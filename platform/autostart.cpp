/*
 * Writes, checks and removes an XDG autostart desktop entry for a named program. EntryPath turns
 * the name into a file path under the autostart folder. Register builds the entry text, with an
 * Exec value from ExecValue, and saves it through QSaveFile, so the entry is replaced as a whole
 * on commit. IsRegistered reads the Exec key of the [Desktop Entry] group back through
 * ProgramOfExec and compares it with the program; ProgramOfExec undoes ExecValue's two escape
 * layers in the opposite order.
 */
#include "autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace Autostart {

QString EntryPath(const QString &name)
{
    // A relative XDG_CONFIG_HOME is ignored, as well as an empty one, and ~/.config is used
    // instead.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    QString safe;
    // Letters here include non-ASCII ones; for example "My App.exe" becomes "My_App_exe".
    for (const QChar c : name)
        safe += (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) ? c : QLatin1Char('_');
    // A name with no characters at all still gives a file, "_.desktop".
    if (safe.isEmpty())
        safe = QStringLiteral("_");
    return config + QStringLiteral("/autostart/") + safe + QStringLiteral(".desktop");
}

QString ExecValue(const QString &program)
{
    // The argument in double quotes with '"', '`', '$' and '\' escaped, '%'
    // doubled (it starts field codes); then the value's own escapes, which
    // double every backslash and spell out control characters.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
        if (c == QLatin1Char('%'))
            quoted += c;
    }
    quoted += QLatin1Char('"');
    // Example: program /x$y is quoted as "/x\$y" and then written to the file as "/x\\$y".
    QString value;
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\': value += QStringLiteral("\\\\"); break;
        case '\n': value += QStringLiteral("\\n"); break;
        case '\t': value += QStringLiteral("\\t"); break;
        case '\r': value += QStringLiteral("\\r"); break;
        default: value += c;
        }
    }
    return value;
}

QString ProgramOfExec(const QString &value)
{
    // Undo the value's escapes first, then read the first argument.
    QString line;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the very end is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            line += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': line += QLatin1Char(' '); break;
        case 'n': line += QLatin1Char('\n'); break;
        case 't': line += QLatin1Char('\t'); break;
        case 'r': line += QLatin1Char('\r'); break;
        // Any other escaped character, including a second backslash, stands for itself.
        default: line += next;
        }
    }
    QString program;
    if (line.startsWith(QLatin1Char('"'))) {
        qsizetype i = 1;
        for (; i < line.size() && line.at(i) != QLatin1Char('"'); ++i) {
            // Inside the quotes a backslash takes the next character literally.
            if (line.at(i) == QLatin1Char('\\') && i + 1 < line.size())
                ++i;
            program += line.at(i);
        }
        if (i >= line.size())
            return QString(); // no closing quote
    } else {
        // Unquoted, the program runs up to the first space, and any arguments after it are
        // ignored.
        program = line.section(QLatin1Char(' '), 0, 0);
    }
    // Reverses the '%' doubling that ExecValue applies.
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

bool IsRegistered(const QString &name, const QString &program)
{
    QFile file(EntryPath(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // A group header decides whether the following keys belong to [Desktop Entry]; keys of
        // other groups are skipped.
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(QLatin1String("Exec")) && line.mid(4).trimmed().startsWith(QLatin1Char('=')))
            return ProgramOfExec(line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed()) == program;
    }
    return false;
}

bool Register(const QString &name, const QString &program)
{
    const QString path = EntryPath(name);
    // Creates the autostart folder when it does not exist yet.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QString display = name;
    // Backslashes and newlines in the name are escaped so the Name value stays on one line.
    display.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + display + QStringLiteral("\nExec=") +
                         ExecValue(program) + QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    file.write(text.toUtf8());
    // Nothing replaces the entry file unless commit succeeds.
    return file.commit();
}

bool Unregister(const QString &name)
{
    const QString path = EntryPath(name);
    // An entry that is already absent counts as success.
    return !QFile::exists(path) || QFile::remove(path);
}

} // namespace Autostart
