/*
 * Writes a one-screen JSON configuration to a temporary file and points QT_QPA_PLATFORM at the
 * offscreen platform with that file.
 */
#include "offscreenscreen.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryFile>

bool UseOffscreenScreen(int width, int height)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // An unset variable or an offscreen one is taken over; any other platform is left alone and
    // false returned.
    if (!platform.isEmpty() && !platform.startsWith("offscreen"))
        return false;
    // The platform reads the file as the application starts; it goes with the program.
    static QTemporaryFile config(QDir::tempPath() + QStringLiteral("/pv-screen-XXXXXX.json"));
    if (!config.open())
        return false;
    // Emptying first leaves only this call's screen in the file.
    config.resize(0);
    config.write(QStringLiteral("{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": %1, \"height\": %2, "
                                "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                     .arg(width)
                     .arg(height)
                     .toUtf8());
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    return true;
}
