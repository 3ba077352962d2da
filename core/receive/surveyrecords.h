#pragma once
// The survey records: survey SMS batches (tSMSLists Class 1) that reached at
// least one recipient, and the answers their recipients sent back (the Reply
// of their tSMSListsChild rows).
#include <QDate>
#include <QString>
#include <QVariantList>

// The batches sent between the days from and to (an invalid date limits
// nothing), newest first: PrepareField1, smsid, SMSContent (first 255
// characters), Sendtime, FixedTime, SMSContentAll, MobileListcount. The
// bounds are appended to params. condition (on tSMSLists' columns, its
// values already in params) restricts them further when given.
QString SurveyRecordsSelect(const QDate &from, const QDate &to, QVariantList *params,
                            const QString &condition = QString());
// The messages those batches were sent as ("0" when there is none).
QString SurveyMessageTotal(const QDate &from, const QDate &to);

// The recipients of the batches: smsPhoneId, ContactID, contactName, phone,
// dSendTime, errorcode1 ('' when delivered), smsid, Company, Reply; the
// delivered ones of one batch (0: none) with their place.
QString SurveyRecipientsSelect();

// The answers of the delivered recipients of a batch, one entry per answer in
// the database's order joined by ",": "没回复的" n "条" for the recipients
// without an answer, "回复" answer "：" n "条" for each answer.
QString SurveyReplySummary(int smsId);
