/*
 * Sends date-triggered greetings once per kind, contact and occasion, and provides the template
 * merge and SMS cutting that the date search also uses. On each tick the five kinds are walked in
 * order. For each kind that is on, SelectGreetingContacts reads the template and send time from
 * tParamSet and finds the contacts whose date falls on today plus the lead. It records each
 * contact in GreetingSent before building its rows, then hands the rows to the Send hook or to
 * SendGreetingRows. If the send does not start, those records are removed again so that a later
 * tick can retry.
 */
#include "calendar/greetings.h"

#include "data/appglobals.h"
#include "data/datamodule.h"
#include "send/sendentry.h"
#include "send/sendstate.h"
#include "data/settings.h"
#include "data/textroutines.h"

#include <QSqlQuery>
#include <QSqlRecord>

// There is one flag per kind. GreetingOn reaches each by kind number, and LoadGreetingKinds sets
// them.
bool BirthdayGreetingOn = false;
bool UserDate1GreetingOn = false;
bool UserDate2GreetingOn = false;
bool UserDate3GreetingOn = false;
bool SpecialDateGreetingOn = false;

namespace {

// The GreetingSent table of databases made before it existed.
void EnsureGreetingTable()
{
    QSqlQuery q(DataConnection());
    // The primary key over kind, contact and occasion is what makes MarkGreeted refuse a second
    // mark for the same occasion.
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS GreetingSent (Kind INTEGER NOT NULL, ContactID INTEGER NOT NULL, "
                          "Occasion TEXT NOT NULL, SentAt TEXT, PRIMARY KEY (Kind, ContactID, Occasion))"));
}

// Marks the occasion; false when it was marked already.
bool MarkGreeted(int kind, int contactId, const QDate &occasion, const QDateTime &now)
{
    QSqlQuery q(DataConnection());
    q.prepare(QStringLiteral("insert or ignore into GreetingSent (Kind, ContactID, Occasion, SentAt) values (?, ?, ?, ?)"));
    q.addBindValue(kind);
    q.addBindValue(contactId);
    q.addBindValue(occasion.toString(QStringLiteral("yyyy-MM-dd")));
    q.addBindValue(now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    // "insert or ignore" affects 0 rows when the key already exists, so 1 means this call made the
    // mark. A failed exec also returns false, and the caller then skips that contact.
    return q.exec() && q.numRowsAffected() == 1;
}

void UnmarkGreeted(int kind, int contactId, const QDate &occasion)
{
    QSqlQuery q(DataConnection());
    q.prepare(QStringLiteral("delete from GreetingSent where Kind = ? and ContactID = ? and Occasion = ?"));
    q.addBindValue(kind);
    q.addBindValue(contactId);
    q.addBindValue(occasion.toString(QStringLiteral("yyyy-MM-dd")));
    q.exec();
}

} // namespace

const QList<TGreetingKind> &GreetingKinds()
{
    static const QList<TGreetingKind> kinds = {
        {1, QStringLiteral("birthdaysms"), QStringLiteral("Birthday"), QStringLiteral("Beforeday1")},
        {2, QStringLiteral("dateUserDef1sms"), QStringLiteral("dateUserDef1"), QStringLiteral("Beforeday2")},
        {3, QStringLiteral("dateUserDef2sms"), QStringLiteral("dateUserDef2"), QStringLiteral("Beforeday3")},
        {4, QStringLiteral("dateUserDef3sms"), QStringLiteral("dateUserDef3"), QStringLiteral("Beforeday4")},
        {5, QStringLiteral("SpecialDatesms"), QStringLiteral("SpecialDate"), QStringLiteral("Beforeday5")},
    };
    return kinds;
}

bool &GreetingOn(int kind)
{
    static bool none = false;
    switch (kind) {
    case 1: return BirthdayGreetingOn;
    case 2: return UserDate1GreetingOn;
    case 3: return UserDate2GreetingOn;
    case 4: return UserDate3GreetingOn;
    case 5: return SpecialDateGreetingOn;
    // Any other kind gets a shared static flag that is reset to false on every call. Reading it
    // gives false, and writing to it reaches no real kind.
    default: none = false; return none;
    }
}

void LoadGreetingKinds()
{
    for (const TGreetingKind &k : GreetingKinds()) {
        QSqlQuery q(DataConnection());
        q.prepare(QStringLiteral("select value,memo from tParamSet where name = ? limit 1"));
        q.addBindValue(k.TemplateKey);
        // A kind is on whenever its template key has a row, whatever the value.
        // SelectGreetingContacts later rejects an empty template.
        GreetingOn(k.Kind) = q.exec() && q.next();
    }
}

// ---- merge and parts ----------------------------------------------------------------------

QList<QPair<QString, QString>> MergeFieldColumns()
{
    QList<QPair<QString, QString>> columns;
    QSqlQuery q(DataConnection());
    if (q.exec(QStringLiteral("select ColumnName,DisplayName from tGridViewSetFields where GridViewID=66 order by ColPosition ")))
        while (q.next())
            columns.append({FieldToString(q.value(0)), FieldToString(q.value(1))});
    return columns;
}

QHash<QString, QString> ContactMergeValues(int contactId, const QList<QPair<QString, QString>> &columns)
{
    QHash<QString, QString> values;
    QSqlQuery q(DataConnection());
    // select * reads every column. Field names are then matched case-insensitively against the
    // grid's column names.
    q.prepare(QStringLiteral("select * from TableContacts where ContactID = ?"));
    q.addBindValue(contactId);
    if (!q.exec() || !q.next())
        return values;
    const QSqlRecord record = q.record();
    for (const auto &c : columns) {
        for (int i = 0; i < record.count(); ++i)
            if (record.fieldName(i).compare(c.first, Qt::CaseInsensitive) == 0) {
                QString value = FieldToString(q.value(i));
                // Date columns keep only their first ten characters, so "1990-05-01 00:00:00"
                // becomes "1990-05-01".
                if (record.fieldName(i).compare(QLatin1String("Birthday"), Qt::CaseInsensitive) == 0 ||
                    record.fieldName(i).compare(QLatin1String("SpecialDate"), Qt::CaseInsensitive) == 0 ||
                    record.fieldName(i).startsWith(QLatin1String("dateUserDef"), Qt::CaseInsensitive))
                    value = value.left(10);
                // When two columns share a display name, the first one in grid order keeps it.
                if (!values.contains(c.second))
                    values.insert(c.second, value);
                break;
            }
    }
    return values;
}

QString MergeTemplate(const QString &text, const QHash<QString, QString> &values)
{
    QString out;
    int pos = 0;
    for (;;) {
        const int open = text.indexOf(QLatin1String("<%"), pos);
        const int close = open < 0 ? -1 : text.indexOf(QLatin1String("%>"), open + 2);
        // Having no "<%" left, or a "<%" with no closing "%>", ends the merge, and the rest of the
        // text is copied as it is, unclosed marker included.
        if (close < 0) {
            out += text.mid(pos);
            return out;
        }
        out += text.mid(pos, open - pos);
        // The name is the untrimmed text between the markers. Example: "您好<%姓名%>" with 姓名 = "A"
        // gives "您好A".
        const QString name = text.mid(open + 2, close - open - 2);
        QString value = values.value(name);
        if (name == QStringLiteral("性别"))
            value = value == QStringLiteral("男") ? QStringLiteral("先生") : QStringLiteral("女士");
        out += value;
        pos = close + 2;
    }
}

QStringList GreetingParts(const QString &text, const QString &phone, bool signedText, const QString &signature)
{
    const QString block = signedText ? QStringLiteral("[") + signature + QStringLiteral("]") : QString();
    const int length = (phone.startsWith(QLatin1Char('0')) ? PhsSmsLength : SmsLength) - SmsCharCount(block);
    QStringList parts;
    SplitByLength(text, parts, length);
    // Every part, not only the last, carries the signature block.
    for (QString &part : parts)
        part += block;
    return parts;
}

// ---- due contacts and the timer -----------------------------------------------------------

QList<TDueContact> DueGreetingContacts(const QString &column, const QDate &target)
{
    QList<TDueContact> due;
    bool known = false;
    // column is pasted into the SQL below, so only one of the kinds' own columns is accepted.
    // Anything else returns an empty list.
    for (const TGreetingKind &k : GreetingKinds())
        known = known || k.Column == column;
    if (!known || !target.isValid())
        return due;
    QStringList days = {target.toString(QStringLiteral("MM-dd"))};
    // A target of 28 February in a common year also picks up 29 February dates. Otherwise both
    // bind values are the same "MM-dd".
    if (target.month() == 2 && target.day() == 28 && !QDate::isLeapYear(target.year()))
        days << QStringLiteral("02-29");
    QSqlQuery q(DataConnection());
    q.prepare(QStringLiteral("select ContactID, ContactMobil1 from TableContacts where ") + column +
              QStringLiteral(" is not null and substr(") + column + QStringLiteral(", 6, 5) in (?, ?) order by ContactID"));
    q.addBindValue(days.first());
    q.addBindValue(days.last());
    if (q.exec())
        while (q.next())
            due.append({q.value(0).toInt(), FieldToString(q.value(1)).trimmed()});
    return due;
}

TGreetingTimer &GreetingTimer()
{
    static TGreetingTimer timer;
    return timer;
}

bool SendGreetingRows(const QList<TPersonalRow> &rows)
{
    // Refuses while the system is busy or another personal list is installed, because this send
    // installs its list through the shared SpecialSendList.
    if (rows.isEmpty() || SystemBusy || SpecialSendList)
        return false;
    TPersonalSendList list;
    list.Rows = rows;
    list.SendCount = int(rows.size());
    const bool silent = SilentSend;
    // SilentSend is forced on for this send and then put back to its earlier value.
    SilentSend = true;
    SpecialSendList = &list;
    PersonalSendNext = 0;
    PersonalSendDone = 0;
    TSmsSendJob job;
    job.Origin = TSendOrigin::PersonalList;
    const bool started = SendEntry(list.SendCount, job);
    // list lives on this function's stack, so the global pointer is cleared before returning.
    SpecialSendList = nullptr;
    SilentSend = silent;
    return started;
}

void TGreetingTimer::Tick()
{
    // A send, receive or upload runs, or the user has the personal send
    // window open: wait for the next tick.
    if (Busy || SystemBusy || SpecialSendList)
        return;
    // Busy covers the whole loop, so a tick that arrives while one is still running returns at
    // once.
    Busy = true;
    for (const TGreetingKind &k : GreetingKinds())
        if (GreetingOn(k.Kind))
            SelectGreetingContacts(k);
    Busy = false;
}

int TGreetingTimer::SelectGreetingContacts(const TGreetingKind &kind)
{
    QString text, memo;
    {
        QSqlQuery q(DataConnection());
        q.prepare(QStringLiteral("select value,memo from tParamSet where name = ? limit 1"));
        q.addBindValue(kind.TemplateKey);
        if (!q.exec() || !q.next())
            return 0;
        text = FieldToString(q.value(0));
        memo = FieldToString(q.value(1)).trimmed();
    }
    bool okHour = false, okMinute = false;
    // The memo's first four characters are the hour and minute: "0930" gives 09:30. A shorter or
    // non-numeric memo, or one such as "2560" that makes an invalid time, makes the kind do
    // nothing.
    const int hour = memo.left(2).toInt(&okHour), minute = memo.mid(2, 2).toInt(&okMinute);
    const QTime sendTime(hour, minute);
    if (text.trimmed().isEmpty() || memo.size() < 4 || !okHour || !okMinute || !sendTime.isValid())
        return 0;
    const QDateTime now = Now();
    // The day's greetings go out from their time on; a later tick of the same
    // day (a skipped minute, a restart) still sends what is left.
    if (now.time() < sendTime)
        return 0;

    bool okLead = false;
    const int lead = GetParam(kind.LeadKey, QStringLiteral("SysSet")).trimmed().toInt(&okLead);
    // A missing, non-numeric or non-positive lead means no lead. Example: lead 3 on 2024-02-26
    // gives target 2024-02-29, and that date, not today, is the occasion stored in GreetingSent.
    const QDate target = now.date().addDays(okLead && lead > 0 ? lead : 0);

    EnsureGreetingTable();
    const auto columns = MergeFieldColumns();
    QList<TPersonalRow> rows;
    QList<int> greeted;
    for (const TDueContact &c : DueGreetingContacts(kind.Column, target)) {
        // Contacts without a mobile are skipped without a mark. Contacts already marked for this
        // occasion are also skipped, which keeps later ticks of the same day from sending again.
        if (c.Mobile.isEmpty() || !MarkGreeted(kind.Kind, c.ContactId, target, now))
            continue;
        const QString merged = MergeTemplate(text, ContactMergeValues(c.ContactId, columns));
        for (const QString &part : GreetingParts(merged, c.Mobile, SignatureMode, CompanySignature)) {
            TPersonalRow row;
            // Captions number the parts across all contacts of this kind.
            row.Caption = QString::number(rows.size() + 1);
            row.Phone = c.Mobile;
            row.Text = part;
            rows.append(row);
        }
        greeted.append(c.ContactId);
    }
    if (rows.isEmpty())
        return 0;
    const bool started = Send ? Send(rows) : SendGreetingRows(rows);
    if (!started) {
        // Nothing went out (balance, login): the next tick tries again.
        for (int id : greeted)
            UnmarkGreeted(kind.Kind, id, target);
        return 0;
    }
    // The result counts contacts, not parts or rows.
    return int(greeted.size());
}
