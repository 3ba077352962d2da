// GBK ini texts as the account file and the option file carry them: read a
// key, write one back.
#include "inifile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)IniFile::ReadFromText(text, QStringLiteral("regedit"), QStringLiteral("regeditPWD"));
    (void)IniFile::ReadFromText(text, QStringLiteral("ALL"), QStringLiteral("NoSaveLog"));
    const QByteArray written = IniFile::WriteToText(text, QStringLiteral("regedit"), QStringLiteral("regeditPWD"),
                                                    QStringLiteral("新密码"));
    (void)IniFile::ReadFromText(written, QStringLiteral("regedit"), QStringLiteral("regeditPWD"));
    return 0;
}
