/*
 * Runs the automatic replies for newly received messages. The pending ids become a checked number
 * list; survey answers among those messages are recorded first, then each saved rule is run. A
 * rule's conditions become a parameterised WHERE clause over a query that joins the messages with
 * their senders' contacts. Each matching message gets the rule's template filled from contact
 * columns, or in card-number mode from the contact that carries the card found in the text, and
 * the reply is sent through the gateway part by part. StatementGroup wraps related updates in a
 * savepoint, and the engine clears NewRecordIds before returning its counts.
 */
#include "receive/autoreply.h"

#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "messagebox.h"
#include "send/recordwriter.h"
#include "data/textroutines.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// The contact columns the rule query offers besides name, company and id.
const QStringList ContactColumns = {
    QStringLiteral("HeadShip"),     QStringLiteral("Sex"),          QStringLiteral("Birthday"),
    QStringLiteral("SpecialDate"),  QStringLiteral("CoFax"),        QStringLiteral("CoAddr"),
    QStringLiteral("HoTel"),        QStringLiteral("HomeAddr"),     QStringLiteral("Email"),
    QStringLiteral("CoDept"),       QStringLiteral("province"),     QStringLiteral("City"),
    QStringLiteral("Trade"),        QStringLiteral("txtUserDef1"),  QStringLiteral("txtUserDef2"),
    QStringLiteral("txtUserDef3"),  QStringLiteral("dateUserDef1"), QStringLiteral("dateUserDef2"),
    QStringLiteral("dateUserDef3"), QStringLiteral("numUserDef1"),  QStringLiteral("numUserDef2"),
    QStringLiteral("numUserDef3"),  QStringLiteral("boolUserDef1"), QStringLiteral("boolUserDef2"),
    QStringLiteral("boolUserDef3"), QStringLiteral("ContactMobil2"),
};

QString WithoutCountryCode(const QString &number)
{
    // Any number that begins with 86 loses those two digits: "8613912345678" becomes
    // "13912345678".
    return number.startsWith(QLatin1String("86")) ? number.mid(2) : number;
}

// The received messages of the run: "select ... where smsid in (ids)" with
// the ids checked to be numbers.
QString IdList(const QString &ids)
{
    QStringList list;
    // Pieces that do not parse as integers are dropped, so "12, x,7,,3" gives "12,7,3"; the result
    // is spliced into SQL only as digits and commas.
    for (const QString &id : ids.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = id.trimmed().toInt(&ok);
        if (ok)
            list << QString::number(n);
    }
    return list.join(QLatin1Char(','));
}

// Statements that belong together, committed once: a savepoint released
// when the group ends. A statement that fails inside it fails alone, as it
// would without the group; a group that cannot be committed is taken back
// whole and shows "操作失败".
class StatementGroup {
public:
    StatementGroup()
    {
        QSqlQuery q(DataConnection());
        // m_open records whether the savepoint exists; if it could not be opened, the destructor
        // does nothing and each statement stands on its own.
        m_open = q.exec(QStringLiteral("SAVEPOINT autoreply"));
    }
    ~StatementGroup()
    {
        if (!m_open)
            return;
        QSqlQuery q(DataConnection());
        // A successful release commits the group. On failure the group is logged, rolled back to
        // the savepoint, and then released, so its changes are discarded before the savepoint is
        // dropped.
        if (q.exec(QStringLiteral("RELEASE autoreply")))
            return;
        WriteDailyLog(QStringLiteral("auto reply: changes not committed: ") + q.lastError().text());
        q.exec(QStringLiteral("ROLLBACK TO autoreply"));
        q.exec(QStringLiteral("RELEASE autoreply"));
        MsgBox::Show(QStringLiteral("操作失败"));
    }
    // Copying is deleted so that only one destructor ends each savepoint.
    StatementGroup(const StatementGroup &) = delete;
    StatementGroup &operator=(const StatementGroup &) = delete;

private:
    bool m_open = false;
};

// ---- survey answers ----

struct SurveyRow {
    int smsPhoneId = 0;
    QString phone;
};

int RecordSurveyAnswers(const QString &ids)
{
    QSqlQuery open(DataConnection());
    // Selects recipients without a reply in sent surveys (SMSType 1, Class 1) that are still open,
    // meaning now is no later than Sendtime plus EffectTime minutes. A survey sent at 10:00 with
    // EffectTime 30 accepts answers until 10:30. Only messages with at least one recipient lacking
    // an error code are included, newest first.
    if (!open.exec(QStringLiteral(
            "select tSMSListsChild.smsPhoneId, tSMSListsChild.phone from tSMSLists left join tSMSListsChild on "
            "tSMSLists.smsid=tSMSListsChild.smsid where tSMSLists.SMSType=1 and tSMSLists.Class=1 and "
            "tSMSLists.EffectTime is not null and tSMSListsChild.Reply is null and julianday(now()) <= "
            "julianday(tSMSLists.Sendtime, '+' || ifnull(tSMSLists.EffectTime,0) || ' minutes') and "
            "tSMSLists.smsid in (select smsid from tSMSListsChild where errorCode is null or errorCode='') "
            "order by tSMSLists.Sendtime desc"))) {
        WriteDailyLog(QStringLiteral("auto reply: survey query failed: ") + open.lastError().text());
        return 0;
    }
    QList<SurveyRow> rows;
    while (open.next())
        rows.append({open.value(0).toInt(), FieldToString(open.value(1))});
    if (rows.isEmpty())
        return 0;

    int answered = 0;
    QSqlQuery messages(DataConnection());
    if (!messages.exec(QStringLiteral("select MobilePhone, SMSContent from tSMSLists where SMSType=2 and smsid in (") +
                       ids + QStringLiteral(") order by smsid")))
        return 0;
    // Every answer of the run in one commit.
    const StatementGroup group;
    while (messages.next()) {
        const QString number = FieldToString(messages.value(0));
        // Rows are newest first, so an answer goes to the latest open survey sent to that phone.
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const SurveyRow &r) { return r.phone == number; });
        if (row == rows.end())
            continue;
        QSqlQuery contact(DataConnection());
        contact.prepare(QStringLiteral("select ContactName, CoName from TableContacts where ContactMobil1=? and "
                                       "ContactName is not null order by ContactID limit 1"));
        contact.addBindValue(number);
        QString name, company;
        // With no matching contact, name and company stay empty.
        if (contact.exec() && contact.next()) {
            name = FieldToString(contact.value(0));
            company = FieldToString(contact.value(1));
        }
        // The "Reply is null" guard keeps an existing answer; only updates for which
        // ExecSqlStatement returns true are counted.
        if (ExecSqlStatement(QStringLiteral("update tSMSListsChild set ContactName=?, Company=?, Reply=? where "
                                            "smsPhoneId=? and Reply is null"),
                             false, {name, company, FieldToString(messages.value(1)), row->smsPhoneId}))
            ++answered;
        // The row leaves even if the update failed, so a later message from the same phone can
        // answer an older survey row instead.
        rows.erase(row); // answered rows drop out, also within this run
    }
    return answered;
}

// ---- rules ----

// A card-number rule joins the contacts that carry a card; every other rule
// joins the sender's contact, whatever it carries.
QString MatchStatement(const QString &ids, bool cardRule)
{
    // Grouping by ContactMobil1 with max() on every column gives one contact row per mobile
    // number. A card rule keeps only contacts with a non-empty txtUserDef1.
    QString contact = QStringLiteral("select max(ContactID) as ContactID, ContactMobil1, max(ContactName) as "
                                     "ContactName, max(CoName) as CoName");
    QString outer = QStringLiteral(
        "select * from (select a.[read] as [read], a.smsid as smsid, a.MobilePhone as ContactMobil1, "
        "a.SMSContent as smscontent, a.Sendtime as sendtime, v.CoName as coname, v.ContactID as contactid, "
        "a.SMSContentAll as SMSContentAll, a.MobilePhone as phone, v.ContactName as ContactName");
    // Each extra column is added to both the contact subquery and the outer select, so
    // FillTemplate can read it from the match record by name.
    for (const QString &c : ContactColumns) {
        contact += QStringLiteral(", max(%1) as %1").arg(c);
        outer += QStringLiteral(", v.%1 as %1").arg(c);
    }
    contact += cardRule ? QStringLiteral(" from TableContacts where txtUserDef1<>'' group by ContactMobil1")
                        : QStringLiteral(" from TableContacts where ContactMobil1<>'' group by ContactMobil1");
    // SMSContent is cut to 255 characters while SMSContentAll keeps the whole text, and conditions
    // are appended after "where 1=1".
    return outer +
           QStringLiteral(" from (select tSMSLists.[read] as [read], tSMSListsChild.smsid as smsid, "
                          "tSMSLists.MobilePhone as MobilePhone, substr(tSMSLists.SMSContent,1,255) as SMSContent, "
                          "tSMSLists.Sendtime as Sendtime, tSMSLists.SMSContent as SMSContentAll from tSMSListsChild "
                          "left join tSMSLists on tSMSLists.smsid=tSMSListsChild.smsid where tSMSLists.SMSType=2 and "
                          "tSMSLists.smsid in (") +
           ids + QStringLiteral(")) a left join (") + contact +
           QStringLiteral(") v on v.ContactMobil1=a.MobilePhone) as aa where 1=1");
}

QString ColumnOfDisplayName(const QString &displayName, QHash<QString, QString> &cache)
{
    // Misses are cached too, as empty strings, so each display name is queried at most once per
    // run; the first column by GridViewid and colPosition wins.
    const auto cached = cache.constFind(displayName);
    if (cached != cache.constEnd())
        return *cached;
    QSqlQuery q(DataConnection());
    q.prepare(QStringLiteral("select columnName from tGridViewSetFields where displayName=? and columnName is not "
                             "null order by GridViewid, colPosition limit 1"));
    q.addBindValue(displayName);
    const QString column = q.exec() && q.next() ? FieldToString(q.value(0)) : QString();
    cache.insert(displayName, column);
    return column;
}

QString ValueOf(const QSqlRecord &record, const QString &column)
{
    const int i = record.indexOf(column);
    // A column absent from the record gives an empty string.
    return i < 0 ? QString() : FieldToString(record.value(i));
}

QString NumberText(double value)
{
    // Uses 15 significant digits without trailing zeros: 3 gives "3" and 2.5 gives "2.5".
    return QString::number(value, 'g', 15);
}

// Fills every "[display name]" of the template. Unknown names stay.
QString FillTemplate(const QString &text, bool withCard, bool cardFound, const QSqlRecord &card, double cardCount,
                     const QSqlRecord &row, QHash<QString, QString> &columns)
{
    QString t = text;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = t.indexOf(QLatin1Char('['), from);
        if (open < 0)
            break;
        // If a bracketed name has no column, the scan goes on from just after its "[", so a later
        // "[" inside it can still start a name.
        from = open + 1;
        const qsizetype close = t.indexOf(QLatin1Char(']'), from);
        if (close < 0)
            break;
        const QString name = t.mid(open + 1, close - open - 1);
        const QString column = ColumnOfDisplayName(name, columns);
        if (column.isEmpty())
            continue;
        QString value;
        // In card mode, numUserDef1 shows the count RunRule has just written (stored 2 shows 3),
        // or 1 when no card was found. Other columns come from the card's contact when found and
        // are otherwise empty; the sender's row is not used.
        if (withCard) {
            if (column.compare(QLatin1String("numUserDef1"), Qt::CaseInsensitive) == 0)
                value = cardFound ? NumberText(cardCount + 1) : QStringLiteral("1");
            else if (cardFound)
                value = ValueOf(card, column);
        } else if (name == QStringLiteral("性别")) {
            // For this one display name the column value becomes one of two salutations: the first
            // when it equals the compared value, the second for anything else, including empty.
            value = ValueOf(row, column) == QStringLiteral("男") ? QStringLiteral("先生") : QStringLiteral("女士");
        } else {
            value = ValueOf(row, column); // a column the rule query does not offer gives nothing
        }
        t.replace(open, close - open + 1, value);
        // Scanning resumes after the inserted value, so brackets inside a value are never
        // expanded. For example, "Hi [X]" with X mapped to a column holding "Li" becomes "Hi Li",
        // and the scan continues at index 5.
        from = open + value.size();
    }
    return t;
}

// Sends the reply part by part, each part stored as a sent record.
int SendReply(const QString &number, const QString &text)
{
    QStringList parts;
    // Numbers starting with 0 are split by SplitPhsParts, and all others by SplitSmsParts.
    if (number.startsWith(QLatin1Char('0')))
        SplitPhsParts(text, parts);
    else
        SplitSmsParts(text, parts);
    for (const QString &part : parts) {
        // Each part starts from a fresh CurrentSmsRecord holding the number without 86, while the
        // gateway command uses the number as given.
        CurrentSmsRecord = TSMSLists();
        CurrentSmsRecord.MobilePhone = WithoutCountryCode(number);
        CurrentSmsRecord.SendTime = NowText();
        CurrentSmsRecord.RecordState = 1;
        CurrentSmsRecord.MobileCount = 1;
        CurrentSmsRecord.SmsId = -1;
        CurrentSmsRecord.SMSContent = part;
        bool refused = false;
        const QString command =
            BuildGatewayCommand(QStringLiteral("SENDSMS"), {AccountSerial, number, part}, &refused);
        QString reply;
        if (refused) {
            // A part that would change the command is never sent; it is kept as failed.
            WriteDailyLog(QStringLiteral("auto reply not sent, separator in the text: ") + number);
        } else {
            GatewayRequest(command, false, false, false, false, 0, nullptr, reply);
        }
        // A success reply stores the part as sent (1). A refused part, an empty reply or an error
        // reply stores it as failed (0), and any other reply stores nothing.
        if (reply == QLatin1String("#SENDSMS#SUC#<EOF>"))
            SaveSmsRecord(1, true, QString(), false);
        else if (refused || reply.isEmpty() || reply == QLatin1String("#SENDSMS#ERR#<EOF>") ||
                 reply == QLatin1String("#ERR#<EOF>"))
            SaveSmsRecord(0, true, QString(), false);
    }
    // Returns the number of parts whether or not they were sent, so the caller counts a reply for
    // any non-empty split.
    return int(parts.size());
}

// The display names of the card column, as the rules window offers it.
QStringList CardDisplayNames()
{
    QStringList names;
    QSqlQuery q(DataConnection());
    // Column names compare in lower case; if the query fails, the list is empty and card mode can
    // still be found by the column test in RunRule.
    if (q.exec(QStringLiteral("select distinct DisplayName from tGridViewSetFields where "
                              "lower(ColumnName)='txtuserdef1' and DisplayName is not null"))) {
        while (q.next())
            names << FieldToString(q.value(0));
    }
    return names;
}

// The card text of a message that is not found, or found used: the reply
// texts of the card-number mode when they are set.
QString CardReplyText(const QString &key)
{
    // Gives an empty string when the key is not set.
    return QueryString(QStringLiteral("select value from tParamSet where name=? and memo='SysSet' limit 1"), {key});
}

bool RunRule(const QString &name, const QString &templateText, const QString &ids, TAutoReplyRun &run,
             QHash<QString, QString> &columns, const QStringList &cardNames)
{
    QString where;
    QList<QVariant> params;
    QSqlQuery terms(DataConnection());
    terms.prepare(QStringLiteral("select ConnectSign, displayfields, [sign], [text], term1, term2, fields from "
                                 "SelectTerm where name=? order by ID"));
    terms.addBindValue(name);
    // A failure here returns false, and the engine counts the rule as failed.
    if (!terms.exec())
        return false;
    // A rule is in card-number mode when a condition tests the card column or
    // its template shows it; only then is the message's text taken as a card.
    bool cardRule = false;
    for (const QString &display : cardNames)
        cardRule = cardRule || templateText.contains(QLatin1Char('[') + display + QLatin1Char(']'));
    // Matches a condition column that names txtUserDef1, bracketed or not, optionally inside
    // left(; "left([txtUserDef1],1)" matches, while "txtUserDef10" does not.
    static const QRegularExpression cardColumn(QStringLiteral("^(left\\(\\s*)?\\[?txtUserDef1(\\]|\\s|,|$)"),
                                               QRegularExpression::CaseInsensitiveOption);
    while (terms.next()) {
        // One condition that AppendRuleCondition rejects fails the whole rule, so nothing of it is
        // sent.
        if (!AppendRuleCondition(FieldToString(terms.value(0)), FieldToString(terms.value(1)),
                                 FieldToString(terms.value(2)), FieldToString(terms.value(3)),
                                 FieldToString(terms.value(4)), FieldToString(terms.value(5)), &where, &params))
            return false;
        cardRule = cardRule || cardColumn.match(FieldToString(terms.value(1)).trimmed()).hasMatch() ||
                   cardNames.contains(FieldToString(terms.value(6)));
    }
    QSqlQuery match(DataConnection());
    // Parameters are bound in the same order in which their conditions were appended.
    if (!match.prepare(MatchStatement(ids, cardRule) + where + QStringLiteral(" order by smsid")))
        return false;
    for (const QVariant &p : params)
        match.addBindValue(p);
    if (!match.exec())
        return false;

    // Read every match first: the replies write to the tables the query reads.
    QList<QSqlRecord> rows;
    // The join can return a message more than once; only its first row is kept, so each message
    // gets at most one reply per rule.
    QSet<int> seen;
    while (match.next()) {
        const QSqlRecord r = match.record();
        if (!seen.contains(r.value(QStringLiteral("smsid")).toInt())) {
            seen.insert(r.value(QStringLiteral("smsid")).toInt());
            rows << r;
        }
    }
    // Finishing releases the read before the updates and sends below.
    match.finish();

    for (const QSqlRecord &row : rows) {
        const QString number = ValueOf(row, QStringLiteral("ContactMobil1"));
        QString reply = templateText;
        // The card code is taken from the full text; it is empty outside card mode, and then no
        // lookup is done.
        const QString code = cardRule ? CardText(ValueOf(row, QStringLiteral("SMSContentAll"))) : QString();
        QSqlRecord card;
        bool found = false;
        double count = 0;
        if (!code.isEmpty()) {
            QSqlQuery lookup(DataConnection());
            // Picks the first contact carrying this card that is not yet marked used, by
            // ContactID.
            lookup.prepare(QStringLiteral("select * from TableContacts where txtUserDef1=? and (boolUserDef1 is "
                                          "null or boolUserDef1=0) order by ContactID limit 1"));
            lookup.addBindValue(code);
            found = lookup.exec() && lookup.next();
            if (found) {
                card = lookup.record();
                // The lookup is finished before the updates on the same table.
                lookup.finish();
                // The card's marks in one commit, before its answer goes out.
                const StatementGroup group;
                const QVariant id = card.value(QStringLiteral("ContactID"));
                count = card.value(QStringLiteral("numUserDef1")).toDouble();
                // Raises the use count by one, marks the card used, and gives the contact the
                // sender's number when its own mobile is not a phone number.
                ExecSqlStatement(QStringLiteral("update TableContacts set numUserDef1=? where ContactID=?"), false,
                                 {count + 1, id});
                ExecSqlStatement(QStringLiteral("update TableContacts set boolUserDef1=1 where ContactID=?"), false,
                                 {id});
                if (!IsPhoneNumber(ValueOf(card, QStringLiteral("ContactMobil1"))))
                    ExecSqlStatement(QStringLiteral("update TableContacts set ContactMobil1=? where ContactID=?"),
                                     false, {number, id});
            } else {
                lookup.finish();
                QSqlQuery used(DataConnection());
                used.prepare(QStringLiteral("select 1 from TableContacts where txtUserDef1=? limit 1"));
                used.addBindValue(code);
                const QString usedText = CardReplyText(QStringLiteral("MiMaoBuGou"));
                const QString missingText = CardReplyText(QStringLiteral("KahaoBuCunZai"));
                // When the card exists but every carrier is marked used, the used text is sent if
                // set; otherwise the missing text if set, else a built text that echoes the code.
                if (used.exec() && used.next() && !usedText.isEmpty())
                    reply = usedText;
                else if (!missingText.isEmpty())
                    reply = missingText;
                else
                    reply = QStringLiteral("防伪码") + EchoText(code) + QStringLiteral("不存在。");
            }
        }
        // The card replacement texts also pass through FillTemplate, so they may contain bracketed
        // names.
        reply = FillTemplate(reply, !code.isEmpty(), found, card, count, row, columns);
        // A message counts as one reply when its text split into at least one part.
        if (SendReply(number, reply) > 0)
            ++run.Replies;
    }
    return true;
}

} // namespace

bool AppendRuleCondition(const QString &connectSign, const QString &column, const QString &sign, const QString &text,
                         const QString &term1, const QString &term2, QString *where, QList<QVariant> *params)
{
    // Each part is checked before it is spliced into SQL. The connector may hold only spaces,
    // parentheses and and/or; the column is one identifier or left(identifier,1); term1 and term2
    // hold only parentheses, spaces and one quote or #; and the operator must be in the list. The
    // value itself is always bound.
    static const QRegularExpression joint(QStringLiteral("^\\s*([(\\s]*)(and|or)?([(\\s]*)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression name(QStringLiteral("^\\[?([A-Za-z_][A-Za-z0-9_]*)\\]?$"));
    // "首字符等于" stores its column as left(<column>,1).
    static const QRegularExpression firstChar(
        QStringLiteral("^left\\(\\s*\\[?([A-Za-z_][A-Za-z0-9_]*)\\]?\\s*,\\s*1\\s*\\)$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression before(QStringLiteral("^([(\\s]*)['#]?$"));
    static const QRegularExpression after(QStringLiteral("^['#]?([)\\s]*)$"));
    static const QStringList operators = {QStringLiteral("="),  QStringLiteral("<>"), QStringLiteral("<"),
                                          QStringLiteral(">"),  QStringLiteral("<="), QStringLiteral(">="),
                                          QStringLiteral("like"), QStringLiteral("not like")};
    const auto j = joint.match(connectSign);
    const auto plain = name.match(column.trimmed());
    const auto first = firstChar.match(column.trimmed());
    const auto &n = plain.hasMatch() ? plain : first;
    const auto b = before.match(term1);
    const auto a = after.match(term2);
    const QString op = sign.trimmed().toLower();
    if (!j.hasMatch() || !n.hasMatch() || !b.hasMatch() || !a.hasMatch() || !operators.contains(op))
        return false;
    const bool like = op.endsWith(QLatin1String("like"));
    // "包含" finds the value as it stands: its "%" and "_" match only themselves.
    QVariant value = like ? QVariant(ContainsPattern(text)) : QVariant(text);
    bool isNumber = false;
    const double number = text.toDouble(&isNumber);
    // An unquoted value compares as a number; a first character is text.
    if (!like && plain.hasMatch() && term1.trimmed().isEmpty() && term2.trimmed().isEmpty() && isNumber)
        value = number;
    // Example: connector " and (", column "City", operator "like", term1 "'", term2 "')" appends "
    // and( [City] like ?" plus the escape clause and ")". Quote marks are dropped because the
    // value is bound.
    const QString word = j.captured(2).toLower();
    *where += QLatin1Char(' ') + j.captured(1).remove(QLatin1Char(' ')) + word + j.captured(3).remove(QLatin1Char(' ')) +
              (plain.hasMatch() ? QStringLiteral(" [") + n.captured(1) + QStringLiteral("] ")
                                : QStringLiteral(" substr([") + n.captured(1) + QStringLiteral("],1,1) ")) +
              op + QLatin1Char(' ') +
              b.captured(1).remove(QLatin1Char(' ')) + QLatin1Char('?') + (like ? LikeEscapeClause() : QString()) +
              a.captured(1).remove(QLatin1Char(' '));
    params->append(value);
    return true;
}

QString CardText(const QString &message)
{
    // A leading 0 is removed and the rest is capped at 100 characters, so "0ABC" gives "ABC"; any
    // other text is returned whole.
    return message.startsWith(QLatin1Char('0')) ? message.mid(1, 100) : message;
}

QString EchoText(const QString &code)
{
    static const QRegularExpression separators(QStringLiteral("#args#|<EOF>"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString t = code;
    // Removal repeats until the length stops changing, so a separator formed by an earlier removal
    // also goes: "#ar#args#gs#" becomes "".
    for (qsizetype before = -1; before != t.size();) {
        before = t.size();
        t.remove(separators);
    }
    return t.left(100);
}

TAutoReplyRun AutoReplyEngine()
{
    TAutoReplyRun run;
    const QString ids = IdList(NewRecordIds);
    // With no valid ids or a closed connection, the pending ids are cleared and zero counts are
    // returned.
    if (ids.isEmpty() || !DataConnection().isOpen()) {
        NewRecordIds.clear();
        return run;
    }
    run.SurveyAnswers = RecordSurveyAnswers(ids);

    QList<QPair<QString, QString>> rules;
    QSqlQuery saved(DataConnection());
    // Only saved texts whose name has conditions are rules; for a repeated name the first text in
    // rowid order is used.
    if (saved.exec(QStringLiteral("select name, [text] from SelectSaveText where name in (select name from "
                                  "SelectTerm) order by rowid"))) {
        QSet<QString> names;
        while (saved.next()) {
            const QString name = FieldToString(saved.value(0));
            if (!names.contains(name)) {
                names.insert(name);
                rules.append({name, FieldToString(saved.value(1))});
            }
        }
    } else {
        // If the rule list fails, no rule runs, but sent marking and clearing still happen below.
        WriteDailyLog(QStringLiteral("auto reply: rule list failed: ") + saved.lastError().text());
    }
    saved.finish();

    // The display-name cache and the card names are shared by every rule of the run.
    QHash<QString, QString> columns;
    const QStringList cardNames = CardDisplayNames();
    for (const auto &rule : rules) {
        // A failed rule is counted and logged, and the remaining rules still run.
        if (!RunRule(rule.first, rule.second, ids, run, columns, cardNames)) {
            ++run.FailedRules;
            WriteDailyLog(QStringLiteral("auto reply: rule skipped, its conditions cannot be queried: ") + rule.first);
        }
    }
    MarkSentSuccessful();
    // Cleared so the same messages are not processed again.
    NewRecordIds.clear();
    return run;
}
