#pragma once
// Writes the messages of one receive reply as received records: a tSMSLists
// row each (SMSType 2, one recipient, its parts counted, none failed) and its
// sender row in tSMSListsChild, named by the sender's first contact, exactly
// as SaveSmsRecord writes a prepared received record, but all of the reply
// in one transaction: the records by one statement prepared once for the
// run, their sender rows by one INSERT ... SELECT. All of the reply or none
// of it is stored, so that a failure leaves the messages for the caller to
// store one by one.
//
// Main thread only; lives for one receive run on the shared connection.
#include "receive/receiveengine.h"

#include <QList>
#include <QSqlDatabase>

#include <memory>

class ReceivedRecordWriter {
public:
    explicit ReceivedRecordWriter(QSqlDatabase db);
    ~ReceivedRecordWriter();
    ReceivedRecordWriter(const ReceivedRecordWriter &) = delete;
    ReceivedRecordWriter &operator=(const ReceivedRecordWriter &) = delete;

    // Stores every message and commits; ids gets the new SMSids in the
    // messages' order. False when anything failed: nothing is stored then.
    bool store(const QList<TReceivedMessage> &messages, QList<qint64> *ids);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
