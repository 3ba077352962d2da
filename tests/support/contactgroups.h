#pragma once
// Contact groups as the group tests start from them, and read back.
#include "readback.h"

#include <QStringList>

// Groups: 101 A [1,2] > 103 A1 [4] > 104 A1a; 102 B [2,3]; 105 C; 106 S below the SMS branch.
// Contacts 1..4; 1 and 2 are checked.
inline const QStringList GroupFixture = {
    "insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (101,'A',8),(102,'B',8),"
    "(103,'A1',101),(104,'A1a',103),(105,'C',8),(106,'S',25)",
    "insert into TableContacts (ContactID, ContactName, ContactMobil1, selected) values "
    "(1,'one','13800000001',1),(2,'two','13800000002',1),(3,'three','13800000003',0),(4,'four','13800000004',0)",
    "insert into GrpConRelation (GroupID, ContactID) values (101,1),(101,2),(102,2),(102,3),(103,4)",
};

// Every group as "id:name:parent", by id.
inline QStringList groupRows()
{
    return rows(QStringLiteral("select GroupID, GroupName, ParentGroupID from TableContactsGroup order by GroupID"));
}

// Every membership as "group:contact", sorted (duplicates stay visible).
inline QStringList memberRows()
{
    return rows(QStringLiteral("select GroupID, ContactID from GrpConRelation order by GroupID, ContactID"));
}
