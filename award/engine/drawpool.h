#pragma once
// The draw's pool of participants: the numbers that can still be drawn, read
// from the bytes of mobile.txt (GBK). A line is a participant when, trimmed, it is
// all digits; each number takes part once (its first line), in file order,
// and the excluded numbers (blacklist and red list) are left out.
//
// A number of up to 18 digits is held as one integer (its digits behind a
// leading 1, so leading zeros stay), a longer one as text beside them: a pool
// of a million numbers takes 8 MB and reads in one pass over the file's bytes
// (a file that is not all ASCII is decoded first). Taking a number out moves
// the last one into its place, as the draw does.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

class DrawPool {
public:
    // Replaces the pool by the participants of the GBK text (the whole file,
    // lines ended by CR LF, LF or CR) less the numbers of excluded. The
    // excluded numbers that take part are added to present.
    void load(const QByteArray &gbk, const QSet<QString> &excluded, QSet<QString> *present = nullptr);

    qsizetype size() const { return qsizetype(m_keys.size()); }
    bool isEmpty() const { return m_keys.empty(); }
    QString at(qsizetype i) const;
    // The position of number, -1 when it is not in the pool.
    qsizetype indexOf(const QString &number) const;
    // Takes the number at i out; the last number moves into its place.
    QString takeAt(qsizetype i);
    QStringList toList() const;

private:
    template <typename Char>
    void loadLines(const Char *begin, const Char *end, const QSet<QString> &excluded, QSet<QString> *present);
    quint64 findKey(const QString &number) const;
    QString numberOf(quint64 key) const;

    std::vector<quint64> m_keys;
    QStringList m_long; // numbers of more than 18 digits
};
