#include "award/engine/drawpool.h"

#include "award/engine/drawfiles.h"
#include "gbk.h"

#include <algorithm>

namespace {

constexpr qsizetype MaxPackedDigits = 18;
// Keys of the numbers kept as text: their index with this bit set. Packed
// keys stay below 2 * 10^18, so the bit is free; no key is 0.
constexpr quint64 LongKey = quint64(1) << 63;

char16_t poolCode(QChar c)
{
    return c.unicode();
}
char16_t poolCode(char c)
{
    return static_cast<unsigned char>(c);
}

template <typename Char>
bool isPoolDigit(Char c)
{
    return poolCode(c) >= u'0' && poolCode(c) <= u'9';
}

template <typename Char>
bool allPoolDigits(const Char *begin, const Char *end)
{
    return begin != end && std::all_of(begin, end, isPoolDigit<Char>);
}

template <typename Char>
quint64 packDigits(const Char *begin, const Char *end)
{
    quint64 value = 1;
    for (; begin != end; ++begin)
        value = value * 10 + (poolCode(*begin) - u'0');
    return value;
}

// Blanks as QString::trimmed() takes them off; of the bytes of a GBK text
// only ASCII ones reach here.
bool isPoolBlank(QChar c)
{
    return c.isSpace();
}
bool isPoolBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

QString poolText(const QChar *begin, const QChar *end)
{
    return QString(begin, end - begin);
}
QString poolText(const char *begin, const char *end)
{
    return QString::fromLatin1(begin, end - begin);
}

std::size_t poolSlot(quint64 key, std::size_t mask)
{
    return std::size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

// Slots for expected entries, at most three of four taken.
std::size_t poolCapacity(qsizetype expected)
{
    std::size_t capacity = 16;
    while (capacity * 3 < std::size_t(expected) * 4)
        capacity *= 2;
    return capacity;
}

// A set of non-zero keys, open addressing with linear probing.
class PoolKeySet {
public:
    explicit PoolKeySet(qsizetype expected)
    {
        m_slots.assign(poolCapacity(expected), 0);
        m_mask = m_slots.size() - 1;
    }
    // False when the key was there already.
    bool insert(quint64 key)
    {
        // At most three slots of four are taken.
        if (m_count * 4 >= m_slots.size() * 3)
            grow();
        std::size_t i = slot(key);
        while (m_slots[i] != 0) {
            if (m_slots[i] == key)
                return false;
            i = (i + 1) & m_mask;
        }
        m_slots[i] = key;
        ++m_count;
        return true;
    }
    bool contains(quint64 key) const
    {
        for (std::size_t i = slot(key); m_slots[i] != 0; i = (i + 1) & m_mask) {
            if (m_slots[i] == key)
                return true;
        }
        return false;
    }

private:
    std::size_t slot(quint64 key) const { return poolSlot(key, m_mask); }
    void grow()
    {
        std::vector<quint64> old;
        old.swap(m_slots);
        m_slots.assign(old.size() * 2, 0);
        m_mask = m_slots.size() - 1;
        m_count = 0;
        for (const quint64 key : old) {
            if (key != 0)
                insert(key);
        }
    }
    std::vector<quint64> m_slots;
    std::size_t m_mask = 0;
    std::size_t m_count = 0;
};

// The pool's keys by their positions: finds a key already in the pool. Open
// addressing over 32-bit positions (position + 1; 0 is empty), half the
// memory of a set of the keys themselves.
class PoolPositions {
public:
    PoolPositions(const std::vector<quint64> &keys, qsizetype expected) : m_keys(keys)
    {
        m_slots.assign(poolCapacity(expected), 0);
        m_mask = m_slots.size() - 1;
    }
    // True when key is not in the pool yet; the caller appends it to the keys next.
    bool insertNew(quint64 key)
    {
        if ((m_count + 1) * 4 > m_slots.size() * 3)
            grow();
        std::size_t i = poolSlot(key, m_mask);
        while (m_slots[i] != 0) {
            if (m_keys[m_slots[i] - 1] == key)
                return false;
            i = (i + 1) & m_mask;
        }
        m_slots[i] = quint32(m_keys.size() + 1);
        ++m_count;
        return true;
    }

private:
    void grow()
    {
        m_slots.assign(m_slots.size() * 2, 0);
        m_mask = m_slots.size() - 1;
        for (std::size_t position = 0; position < m_keys.size(); ++position) {
            std::size_t i = poolSlot(m_keys[position], m_mask);
            while (m_slots[i] != 0)
                i = (i + 1) & m_mask;
            m_slots[i] = quint32(position + 1);
        }
    }
    const std::vector<quint64> &m_keys;
    std::vector<quint32> m_slots;
    std::size_t m_mask = 0;
    std::size_t m_count = 0;
};

bool allAscii(const QByteArray &bytes)
{
    // No early exit: the loop runs at the speed of memory.
    unsigned char any = 0;
    for (const char c : bytes)
        any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

} // namespace

// The participants of the lines from begin to end, as load() takes them.
template <typename Char>
void DrawPool::loadLines(const Char *begin, const Char *end, const QSet<QString> &excluded, QSet<QString> *present)
{
    m_keys.clear();
    m_long.clear();
    PoolKeySet excludedKeys(excluded.size());
    QSet<QString> excludedLong;
    for (const QString &number : excluded) {
        const QChar *digits = number.constData();
        if (!allPoolDigits(digits, digits + number.size()))
            continue; // never a participant
        if (number.size() <= MaxPackedDigits)
            excludedKeys.insert(packDigits(digits, digits + number.size()));
        else
            excludedLong.insert(number);
    }

    // About 12 characters a line (a mobile number and its line end); both grow as needed.
    const qsizetype expected = (end - begin) / 12 + 16;
    m_keys.reserve(std::size_t(expected));
    // A number that is excluded is excluded wherever it stands: only the
    // pool's own numbers need finding again.
    PoolPositions seen(m_keys, expected);
    QSet<QString> seenLong;

    Draw::ForEachLine(begin, end, [&](const Char *first, const Char *last) {
        while (first != last && isPoolBlank(*first))
            ++first;
        while (last != first && isPoolBlank(last[-1]))
            --last;
        if (!allPoolDigits(first, last))
            return;
        if (last - first <= MaxPackedDigits) {
            const quint64 key = packDigits(first, last);
            if (excludedKeys.contains(key)) {
                if (present)
                    present->insert(poolText(first, last));
                return;
            }
            if (seen.insertNew(key))
                m_keys.push_back(key);
            return;
        }
        const QString number = poolText(first, last);
        if (excludedLong.contains(number)) {
            if (present)
                present->insert(number);
            return;
        }
        if (seenLong.contains(number))
            return;
        seenLong.insert(number);
        m_keys.push_back(LongKey | quint64(m_long.size()));
        m_long.append(number);
    });
}

void DrawPool::load(const QByteArray &gbk, const QSet<QString> &excluded, QSet<QString> *present)
{
    // ASCII reads as it stands in GBK: the bytes are the characters.
    if (allAscii(gbk)) {
        loadLines(gbk.constData(), gbk.constData() + gbk.size(), excluded, present);
        return;
    }
    const QString text = FromGbk(gbk);
    loadLines(text.constData(), text.constData() + text.size(), excluded, present);
}

QString DrawPool::numberOf(quint64 key) const
{
    if (key & LongKey)
        return m_long.at(qsizetype(key & ~LongKey));
    char digits[20];
    int n = 0;
    for (; key != 0; key /= 10)
        digits[n++] = char('0' + key % 10);
    // digits holds the number backwards, its leading 1 last.
    std::reverse(digits, digits + n);
    return QString::fromLatin1(digits + 1, n - 1);
}

quint64 DrawPool::findKey(const QString &number) const
{
    const QChar *digits = number.constData();
    if (!allPoolDigits(digits, digits + number.size()))
        return 0;
    if (number.size() <= MaxPackedDigits)
        return packDigits(digits, digits + number.size());
    const qsizetype at = m_long.indexOf(number);
    return at < 0 ? 0 : LongKey | quint64(at);
}

QString DrawPool::at(qsizetype i) const
{
    return numberOf(m_keys.at(std::size_t(i)));
}

qsizetype DrawPool::indexOf(const QString &number) const
{
    const quint64 key = findKey(number);
    if (key == 0)
        return -1;
    const auto found = std::find(m_keys.begin(), m_keys.end(), key);
    return found == m_keys.end() ? -1 : qsizetype(found - m_keys.begin());
}

QString DrawPool::takeAt(qsizetype i)
{
    const QString number = at(i);
    m_keys[std::size_t(i)] = m_keys.back();
    m_keys.pop_back();
    return number;
}

QStringList DrawPool::toList() const
{
    QStringList numbers;
    numbers.reserve(size());
    for (const quint64 key : m_keys)
        numbers << numberOf(key);
    return numbers;
}
