#pragma once
// The records of the messenger's groups, members and outside contacts:
// creating a group (40) and the new node the server answers (41), a contact
// added to a group (43), deleting a group (44) and removing a member (45),
// the members added to a group or a conversation (17, and 57 that stores a
// contact in a department), the lookup and "added by agreement" record (52),
// the outside-contact request and answer (53, 54) and the contact details
// (58). Sizes exclude the code byte.
#include "messenger/engine/chatrecords.h"
#include "messenger/engine/messengerrecords.h"

namespace GroupCode {
enum : quint8 {
    MembersAdded = 17, CreateGroup = 40, NewNode = 41, ContactAdded = 43, DeleteGroup = 44, RemoveMember = 45,
    Lookup = 52, Request = 53, Answer = 54, StoreMember = 57, Details = 58
};
}

// Department ids from here on are reserved groups that cannot be deleted.
constexpr qint32 ReservedGroupIds = 50000000;
// The most participants besides the own user a group conversation takes.
constexpr int MaxGroupMembers = 160;

// Group create, code 40, 72 bytes.
struct GroupCreateRecord {
    static constexpr int Size = 72;
    qint32 creator = 0;
    QString name;     // string[60]
    qint32 owner = 0; // the creator for a "群", 0 for a "组"
    QByteArray encode() const;
    static GroupCreateRecord decode(const QByteArray &record);
};

// New node, code 41, 88 bytes (also the second connection's answer to 40).
struct NewNodeRecord {
    static constexpr int Size = 88;
    qint32 result = 0;
    DepartmentRecord department;
    QByteArray encode() const;
    static NewNodeRecord decode(const QByteArray &record);
};

// Contact added, code 43, 424 bytes.
struct ContactAddedRecord {
    static constexpr int Size = 424;
    qint32 result = 0; // 0: failed
    qint32 departmentId = 0;
    EmployeeRecord employee;
    QByteArray encode() const;
    static ContactAddedRecord decode(const QByteArray &record);
};

// Delete group (44: group id, own id) and remove member (45: group id, member id), 8 bytes.
struct GroupPairRecord {
    static constexpr int Size = 8;
    qint32 groupId = 0, userId = 0;
    QByteArray encode() const;
    static GroupPairRecord decode(const QByteArray &record);
};

// Members added, codes 17 and 57, 1392 bytes.
struct MemberRecord {
    static constexpr int Size = 1392;
    qint32 addressee = 0;
    ParticipantBlock added;        // block A
    ParticipantBlock conversation; // block B; its group id names the group
    DepartmentRecord department;   // of the group (owner at record offset 1388)
    QByteArray encode() const;
    static MemberRecord decode(const QByteArray &record);
    // Code 57: the contact stored in a department.
    static MemberRecord storeMember(qint32 departmentId, qint32 contactId);
};

// Lookup and "added by agreement", code 52, 476 bytes.
struct ContactLookupRecord {
    static constexpr int Size = 476;
    char operation = '1';     // '1' look up a user, '0' a contact added by agreement
    qint32 id = 0;            // user id (lookup) or group id (added)
    QString answeringUser;    // string[20] at 8
    EmployeeRecord employee;  // at 32; user id -1: none
    QString requesterUser;    // string[20] at 448
    qint32 groupFlag = 0;
    QByteArray encode() const;
    static ContactLookupRecord decode(const QByteArray &record);
};

// Outside-contact request and answer, codes 53 and 54, 176 bytes.
struct ContactRequestRecord {
    static constexpr int Size = 176;
    QString contactUser;       // string[20] at 0
    QString contactNickname;   // string[20] at 21 (the server fills it)
    QString requesterNickname; // string[20] at 48
    QString requesterUser;     // string[20] at 69
    qint32 requesterId = 0;
    qint32 groupId = 0;        // the requester's group the contact is to join
    QString groupName;         // string[23] at 100 (the server fills it)
    qint32 groupFlag = 0;      // the group's owner: not 0 = an invitation into a "群"
    char state = '1';          // '1' request, '2' agreed, '3' refused, '4' file the contact, 'e' notice; 0 no such user
    QByteArray encode() const;
    static ContactRequestRecord decode(const QByteArray &record);
};

// Contact details, code 58: the request holds the contact id at 0; the
// answer is 700 bytes without a code byte.
struct ContactDetails {
    static constexpr int Size = 700;
    QString loginName, contactPerson, province, city, trade, company, address, telephone, fax, mobile, postCode,
        email, signature, serviceNumber;
    static QByteArray request(qint32 contactId);
    QByteArray encode() const;
    static ContactDetails decode(const QByteArray &reply);
};
