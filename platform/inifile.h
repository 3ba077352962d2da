#pragma once
// Ini files as the Windows profile routines keep them: GBK text, CR LF lines,
// sections and keys compared without regard to case, no escaping. A missing
// file or key reads as the default; a write creates the file (and its folder)
// and keeps every other line as it was. Each call opens, reads or writes and
// closes the file, so programs sharing a file see each other's keys at once.
#include <QString>
#include <QStringList>

class IniFile {
public:
    // ownerOnly: the file holds secrets; a write makes it readable by its
    // owner only from its creation (ownerfiles.h).
    explicit IniFile(const QString &path, bool ownerOnly = false);

    const QString &path() const { return m_path; }

    QString ReadString(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const;
    int ReadInteger(const QString &section, const QString &key, int defaultValue = 0) const;
    bool WriteString(const QString &section, const QString &key, const QString &value);
    bool DeleteKey(const QString &section, const QString &key);
    bool EraseSection(const QString &section);
    QStringList ReadSections() const;
    // Keys of a section in file order.
    QStringList ReadSection(const QString &section) const;
    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;

    // Parses ini text held in memory (an expanded packed file, say).
    static QString ReadFromText(const QByteArray &gbkText, const QString &section,
                                const QString &key, const QString &defaultValue = QString());
    // Returns the text with the key set; the text is created when empty.
    static QByteArray WriteToText(const QByteArray &gbkText, const QString &section,
                                  const QString &key, const QString &value);

private:
    QString m_path;
    bool m_ownerOnly = false;
};
