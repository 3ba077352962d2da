#pragma once
// Update packages (z<n>.zzz) as the updater leaves them in the program folder,
// for the tests of the programs' starts that install them.
#include <QByteArray>
#include <QStringList>

// A package of the files given as "name|content" (the name may use "\"; the
// content is stored in GBK), each member one zlib stream.
QByteArray UpdatePackageBytes(const QStringList &files);
