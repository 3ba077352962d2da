#pragma once
// The auto-reply engine: answers the received records of NewRecordIds
// without the user. It writes survey answers into the survey recipient rows
// they answer, runs every saved interactive rule (SelectSaveText with its
// SelectTerm conditions) over the new messages, fills the rule's template and
// sends each reply as SMS (SENDSMS), storing it as a sent record.
//
// A rule whose conditions test the card column (txtUserDef1) or whose
// template shows it by its display name is a card-number rule: the message's
// text is a card number or product code checked against the contact book; a
// missing card is answered with the KahaoBuCunZai text (else "防伪码" + the
// code + "不存在。"), an already used one with the MiMaoBuGou text when set.
// Every other rule answers with its template filled from the sender's contact.
//
// Every run handles exactly the ids in NewRecordIds and clears them at the
// end, whatever failed, so no message is answered twice across runs; inside a
// run a message is answered at most once per rule. A rule whose conditions
// cannot be turned into a query, or whose query fails, is written to the
// daily log and skipped; the other rules go on.
//
// Values from messages and contacts only ever reach SQL as bound values.
// Rule conditions are the rules window's: the column must be a plain column
// name, the operator one of = <> < > <= >= like, the joining word and, or or
// nothing (brackets allowed around it); the value is bound.
//
// Main thread only; each reply blocks on its gateway exchange.
#include <QString>
#include <QStringList>
#include <QVariant>

struct TAutoReplyRun {
    int SurveyAnswers = 0; // survey rows answered
    int Replies = 0;       // replies handed to the gateway or refused
    int FailedRules = 0;   // rules skipped because their query failed
};

TAutoReplyRun AutoReplyEngine();

// One rule condition row: joining word, column, operator, value and what the
// rules window put before and after the value. Appends " <joint> <column>
// <operator> ?" to where and the bound value to params; false when a part is
// not allowed. The column is a plain name, or left(<name>,1) for its first
// character.
bool AppendRuleCondition(const QString &connectSign, const QString &column, const QString &sign,
                         const QString &text, const QString &term1, const QString &term2, QString *where,
                         QList<QVariant> *params);

// The card text of a message: the whole text, or, when it begins with "0",
// the rest after it, at most 100 characters.
QString CardText(const QString &message);

// The text of a code reply echoes what the customer sent; gateway separators
// ("#args#", "<EOF>") are taken out of the echo and it is kept to 100
// characters.
QString EchoText(const QString &code);
