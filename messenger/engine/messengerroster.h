#pragma once
// The messenger's roster lists (departments and groups, employees, extra
// memberships, the main program's groups of toim.bin), their cache files and
// the shared lookups. The lists are filled and emptied on the main thread;
// the lookups lock them while they walk.
#include "messenger/engine/messengerrecords.h"
#include "suite/suitelinks.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

class MessengerRoster {
public:
    QList<DepartmentRecord> departments;
    QList<EmployeeRecord> employees;
    QList<MembershipRecord> memberships;
    QList<ImGroupRecord> programGroups;
    mutable QRecursiveMutex mutex;

    // The first entry that matches, or nullptr. The pointer stays valid until
    // the list is changed. FindContactById looks the id up in an index of the
    // list that follows appends by itself and is built anew when an entry
    // it points to no longer holds its id (or a miss finds the id after all).
    EmployeeRecord *FindContactById(qint32 id);
    EmployeeRecord *FindContactByName(const QString &userName);
    DepartmentRecord *FindGroupById(qint32 id);
    // Only a department without owner (a company department) matches.
    DepartmentRecord *FindGroupByName(const QString &name);

    // Empties the department, employee, membership and main-program-group lists.
    void clearMemory();
    // Writes each non-empty list to its cache file in folder (Employees.bin,
    // Branchs.bin, BrachEmployee.bin), records in list order.
    void SaveAllData(const QString &folder) const;
    // Refills the employee list from Employees.bin; only then the departments
    // from Branchs.bin and the memberships from BrachEmployee.bin. A short
    // file gives the whole records it holds; a missing one leaves its list.
    void LoadAllData(const QString &folder);
    // Reads toim.bin of folder into programGroups; false when it is missing or damaged.
    bool LoadProgramGroups(const QString &folder);

private:
    // User id -> position of its first entry in employees, for the first m_indexed entries.
    QHash<qint32, qsizetype> m_idIndex;
    qsizetype m_indexed = 0;
    void indexEmployees(bool anew);
};

// The network adapter address text of the login record: bytes 0-3 of the
// address as a little-endian 32-bit number, then bytes 4-5 as a 16-bit one,
// each in upper-case hex without leading zeros. Empty for no address.
QString AdapterAddressText(const QByteArray &hardwareAddress);
// The same for the computer's first adapter with a hardware address.
QString AdapterAddressText();
// The computer's first IPv4 address that is not loopback (else 127.0.0.1).
QString LocalIPv4Address();
