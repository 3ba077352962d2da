/*
 * Implements the roster lookups, the cache files and the local network address helpers.
 * FindContactById uses an id-to-position hash that indexEmployees extends over appended entries
 * and rebuilds when it overshoots the list or a stale entry is found; the other lookups walk their
 * list. Lookups, clearing, saving and loading hold the recursive mutex. A cache file is the list's
 * records laid end to end, written through QSaveFile and read back whole in fixed-size slices.
 */
#include "messenger/engine/messengerroster.h"

#include "appfiles.h"

#include <QFile>
#include <QNetworkInterface>
#include <QSaveFile>
#include <QtEndian>

// Only the first entry of a duplicated id is indexed, so the index agrees with a front-to-back
// walk: ids [7, 9, 7] give {7→0, 9→1} with m_indexed 3. If the list has shrunk below m_indexed
// (after clearMemory, say, 3 > 0), the whole index is dropped and rebuilt.
void MessengerRoster::indexEmployees(bool anew)
{
    if (anew || m_indexed > employees.size()) {
        m_idIndex.clear();
        m_indexed = 0;
    }
    m_idIndex.reserve(employees.size());
    for (; m_indexed < employees.size(); ++m_indexed)
        if (const qint32 id = employees.at(m_indexed).userId; !m_idIndex.contains(id))
            m_idIndex.insert(id, m_indexed);
}

EmployeeRecord *MessengerRoster::FindContactById(qint32 id)
{
    QMutexLocker lock(&mutex);
    indexEmployees(false);
    // A hit is checked against the list because an entry replaced in place or a removal followed
    // by appends can move ids without shrinking the list below m_indexed.
    if (const auto it = m_idIndex.constFind(id); it != m_idIndex.cend() && *it < employees.size() &&
                                                  employees.at(*it).userId == id)
        return &employees[*it];
    // The list changed under the index (an entry replaced or taken out):
    // the walk decides, and the index is built anew for the next lookups.
    for (EmployeeRecord &e : employees) {
        if (e.userId == id) {
            // Rebuilding touches only the hash, not employees, so e stays a valid pointer to
            // return.
            indexEmployees(true);
            return &e;
        }
    }
    return nullptr;
}

EmployeeRecord *MessengerRoster::FindContactByName(const QString &userName)
{
    QMutexLocker lock(&mutex);
    for (EmployeeRecord &e : employees) {
        // First match in list order; hasUserName decodes the user name from the record's bytes, so
        // this walk decodes for every entry it passes.
        if (e.hasUserName(userName))
            return &e;
    }
    return nullptr;
}

DepartmentRecord *MessengerRoster::FindGroupById(qint32 id)
{
    QMutexLocker lock(&mutex);
    for (DepartmentRecord &d : departments) {
        if (d.id == id)
            return &d;
    }
    return nullptr;
}

DepartmentRecord *MessengerRoster::FindGroupByName(const QString &name)
{
    QMutexLocker lock(&mutex);
    for (DepartmentRecord &d : departments) {
        // A group with an owner and the same name is skipped, so a company department is found
        // even when a user's group shares its name.
        if (d.name == name && d.owner == 0)
            return &d;
    }
    return nullptr;
}

void MessengerRoster::clearMemory()
{
    QMutexLocker lock(&mutex);
    departments.clear();
    employees.clear();
    memberships.clear();
    // m_idIndex is not cleared here; the next FindContactById sees m_indexed beyond the empty list
    // and rebuilds.
    programGroups.clear();
}

namespace {

template <typename Record>
void saveList(const QString &path, const QList<Record> &records)
{
    // An empty list writes nothing, so the existing cache file is kept rather than emptied.
    if (records.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only on a successful commit, so
    // a failed write leaves the old cache intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const Record &r : records)
        file.write(r.encode());
    file.commit();
}

template <typename Record>
bool loadList(const QString &path, QList<Record> *records)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // Cleared only after the file opened, so a missing file leaves the list as it was.
    records->clear();
    // A trailing partial record is dropped: 1000 bytes of 416-byte records give 2 records and
    // ignore the last 168 bytes.
    for (qsizetype at = 0; at + Record::Size <= bytes.size(); at += Record::Size)
        records->append(Record::decode(QByteArrayView(bytes).sliced(at, Record::Size)));
    return true;
}

} // namespace

void MessengerRoster::SaveAllData(const QString &folder) const
{
    QMutexLocker lock(&mutex);
    saveList(ResolveFile(folder, QStringLiteral("Employees.bin")), employees);
    saveList(ResolveFile(folder, QStringLiteral("Branchs.bin")), departments);
    saveList(ResolveFile(folder, QStringLiteral("BrachEmployee.bin")), memberships);
}

void MessengerRoster::LoadAllData(const QString &folder)
{
    QMutexLocker lock(&mutex);
    // Departments and memberships are read only when the file before them loaded, so the lists are
    // not mixed from different sets of files.
    if (!loadList(ResolveFile(folder, QStringLiteral("Employees.bin")), &employees))
        return;
    if (!loadList(ResolveFile(folder, QStringLiteral("Branchs.bin")), &departments))
        return;
    loadList(ResolveFile(folder, QStringLiteral("BrachEmployee.bin")), &memberships);
}

bool MessengerRoster::LoadProgramGroups(const QString &folder)
{
    QFile file(ResolveFile(folder, QStringLiteral("toim.bin")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QList<ImGroupRecord> groups;
    // Decoded before taking the lock, which is held only for the assignment; on failure
    // programGroups is left untouched.
    if (!DecodeImGroups(file.readAll(), &groups))
        return false;
    QMutexLocker lock(&mutex);
    programGroups = groups;
    return true;
}

QString AdapterAddressText(const QByteArray &hardwareAddress)
{
    if (hardwareAddress.size() < 6)
        return QString();
    // Bytes 00 1A 2B 3C 4D 5E give low 0x3C2B1A00 and high 0x5E4D, text "3C2B1A005E4D"; bytes 01
    // 00 00 00 0A 00 give "1" and "A", text "1A", since leading zeros are not written.
    const quint32 low = qFromLittleEndian<quint32>(hardwareAddress.constData());
    const quint16 high = qFromLittleEndian<quint16>(hardwareAddress.constData() + 4);
    return QString::number(low, 16).toUpper() + QString::number(high, 16).toUpper();
}

QString AdapterAddressText()
{
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
        if (nic.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        // Qt gives the address as colon-separated hex pairs; a part that is not hex becomes 0, and
        // an address that does not have six parts or is all zeros is skipped.
        const QString text = nic.hardwareAddress();
        if (text.isEmpty())
            continue;
        QByteArray bytes;
        for (const QString &part : text.split(QLatin1Char(':')))
            bytes.append(char(part.toInt(nullptr, 16)));
        if (bytes.size() == 6 && bytes != QByteArray(6, '\0'))
            return AdapterAddressText(bytes);
    }
    return QString();
}

QString LocalIPv4Address()
{
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        // The first match in QNetworkInterface's order.
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address.toString();
    }
    return QStringLiteral("127.0.0.1");
}
