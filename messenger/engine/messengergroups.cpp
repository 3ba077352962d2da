/*
 * Encodes and decodes the fixed-size group and contact records with the Wire helpers. Encode
 * either fills a zero buffer of Size bytes at fixed offsets or joins a short header to the
 * encodings of nested records. Decode first pads or cuts its input to Size with Sized, so a short
 * record reads as zeros rather than failing. ContactDetails drives both directions from one table
 * of offsets and member pointers, so the two cannot drift apart.
 */
#include "messenger/engine/messengergroups.h"

using namespace Wire;

namespace {
// The short strings of the contact details: offset and room (up to the next field).
struct DetailField {
    // Capacity is the string's room; with its length byte a field takes capacity + 1 bytes, so
    // loginName at 8 with room 40 ends at 48 and the next field starts at 49.
    int offset, capacity;
    QString ContactDetails::*field;
};
// The fields tile bytes 8 to 699, ending with serviceNumber's 689 + 11 = 700, the record's Size;
// bytes 0 to 7 are left at zero.
const DetailField detailFields[] = {
    {8, 40, &ContactDetails::loginName},    {49, 42, &ContactDetails::contactPerson},
    {92, 40, &ContactDetails::province},    {133, 40, &ContactDetails::city},
    {174, 40, &ContactDetails::trade},      {215, 80, &ContactDetails::company},
    {296, 150, &ContactDetails::address},   {447, 21, &ContactDetails::telephone},
    {469, 21, &ContactDetails::fax},        {491, 21, &ContactDetails::mobile},
    {513, 6, &ContactDetails::postCode},    {520, 127, &ContactDetails::email},
    {648, 40, &ContactDetails::signature},  {689, 10, &ContactDetails::serviceNumber},
};
} // namespace

QByteArray GroupCreateRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, creator);
    // The name spans bytes 4 to 64; bytes 65 to 67 stay zero before the owner at 68.
    SetShortString(r, 4, 60, name);
    SetInt32(r, 68, owner);
    return r;
}

GroupCreateRecord GroupCreateRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    return {Int32(r, 0), ShortString(r, 4, 60), Int32(r, 68)};
}

QByteArray NewNodeRecord::encode() const
{
    QByteArray r(4, '\0');
    SetInt32(r, 0, result);
    return r + department.encode();
}

NewNodeRecord NewNodeRecord::decode(const QByteArray &record)
{
    // Sized pads the record first, so the department part always gets its full size.
    const QByteArray r = Sized(record, Size);
    return {Int32(r, 0), DepartmentRecord::decode(r.mid(4, DepartmentRecord::Size))};
}

QByteArray ContactAddedRecord::encode() const
{
    QByteArray r(8, '\0');
    SetInt32(r, 0, result);
    SetInt32(r, 4, departmentId);
    return r + employee.encode();
}

ContactAddedRecord ContactAddedRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    return {Int32(r, 0), Int32(r, 4), EmployeeRecord::decode(r.mid(8, EmployeeRecord::Size))};
}

QByteArray GroupPairRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, groupId);
    SetInt32(r, 4, userId);
    return r;
}

GroupPairRecord GroupPairRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    return {Int32(r, 0), Int32(r, 4)};
}

QByteArray MemberRecord::encode() const
{
    // The nested encodings follow the addressee in the order decode reads them: block A from 4,
    // block B from 656 and the department from 1308.
    QByteArray r(4, '\0');
    SetInt32(r, 0, addressee);
    r += added.encode();
    r += conversation.encode();
    r += department.encode();
    return r;
}

MemberRecord MemberRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    MemberRecord m;
    m.addressee = Int32(r, 0);
    m.added = ParticipantBlock::decode(r, 4);
    m.conversation = ParticipantBlock::decode(r, 656);
    m.department = DepartmentRecord::decode(r.mid(1308, DepartmentRecord::Size));
    return m;
}

MemberRecord MemberRecord::storeMember(qint32 departmentId, qint32 contactId)
{
    MemberRecord m;
    m.addressee = contactId;
    // Both participant entries are the contact itself; only the conversation block carries the
    // department id.
    m.added = ParticipantBlock::of({contactId, contactId});
    m.conversation = ParticipantBlock::of({contactId, contactId}, departmentId);
    // The department record is not filled.
    m.department.raw = QByteArray(DepartmentRecord::Size, '\0');
    return m;
}

QByteArray ContactLookupRecord::encode() const
{
    QByteArray r(Size, '\0');
    // The operation character is written as it is; bytes 1 to 3 stay zero.
    r[0] = operation;
    SetInt32(r, 4, id);
    SetShortString(r, 8, 20, answeringUser);
    // The employee encoding overwrites the bytes from 32 up to the requester's name at 448.
    r.replace(32, EmployeeRecord::Size, employee.encode());
    SetShortString(r, 448, 20, requesterUser);
    SetInt32(r, 472, groupFlag);
    return r;
}

ContactLookupRecord ContactLookupRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    ContactLookupRecord c;
    c.operation = r.at(0);
    c.id = Int32(r, 4);
    c.answeringUser = ShortString(r, 8, 20);
    c.employee = EmployeeRecord::decode(r.mid(32, EmployeeRecord::Size));
    c.requesterUser = ShortString(r, 448, 20);
    c.groupFlag = Int32(r, 472);
    return c;
}

QByteArray ContactRequestRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetShortString(r, 0, 20, contactUser);
    SetShortString(r, 21, 20, contactNickname);
    SetShortString(r, 48, 20, requesterNickname);
    SetShortString(r, 69, 20, requesterUser);
    SetInt32(r, 92, requesterId);
    SetInt32(r, 96, groupId);
    SetShortString(r, 100, 23, groupName);
    SetInt32(r, 124, groupFlag);
    // The state is a single character at 169; the bytes between the group flag and it stay zero.
    r[169] = state;
    return r;
}

ContactRequestRecord ContactRequestRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    ContactRequestRecord c;
    c.contactUser = ShortString(r, 0, 20);
    c.contactNickname = ShortString(r, 21, 20);
    c.requesterNickname = ShortString(r, 48, 20);
    c.requesterUser = ShortString(r, 69, 20);
    c.requesterId = Int32(r, 92);
    c.groupId = Int32(r, 96);
    c.groupName = ShortString(r, 100, 23);
    c.groupFlag = Int32(r, 124);
    c.state = r.at(169);
    return c;
}

QByteArray ContactDetails::request(qint32 contactId)
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, contactId);
    // The request comes back already framed: the code byte, then a full 700-byte body holding only
    // the contact id.
    return Frame(GroupCode::Details, r);
}

QByteArray ContactDetails::encode() const
{
    QByteArray r(Size, '\0');
    for (const DetailField &f : detailFields)
        SetShortString(r, f.offset, f.capacity, this->*f.field);
    return r;
}

ContactDetails ContactDetails::decode(const QByteArray &reply)
{
    const QByteArray r = Sized(reply, Size);
    ContactDetails d;
    for (const DetailField &f : detailFields)
        d.*f.field = ShortString(r, f.offset, f.capacity);
    return d;
}
