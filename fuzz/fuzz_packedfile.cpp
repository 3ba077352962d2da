// Packed files (an 8-byte length and one zlib stream): the account file, the
// option file and the updater's downloads.
#include "data/packedfile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray plain;
    (void)DecompressStream(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), &plain);
    return 0;
}
