// Update packages as a download could deliver them, unpacked into a
// scratch program folder that is emptied after each input.
#include "suite/updatepackages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir scratch;
    const QString package = scratch.path() + QStringLiteral("/z1.zzz");
    const QString app = scratch.path() + QStringLiteral("/app");
    {
        QFile f(package);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    QDir().mkpath(app);
    (void)ExtractPackage(app, package);
    QDir(app).removeRecursively();
    return 0;
}
