#pragma once
// The main program's link window "FormVQ" on a thread of its own: it keeps
// each payload and the lines of the command file it names (deleting it, as
// the main program does), and the text that comes with an SMS block ("1"),
// taken from smsContent.txt as the main program takes it.
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <QThread>

class WindowLinkServer;

class FakeMainLink {
public:
    FakeMainLink();
    ~FakeMainLink();
    QList<QByteArray> takePayloads();
    QList<QStringList> takeBlocks();
    QList<QByteArray> payloads;
    QList<QStringList> blocks;
    QStringList senders;
    QStringList smsTexts;

private:
    QObject *m_context = nullptr;
    QThread m_thread;
    QMutex m_mutex;
    WindowLinkServer *m_server = nullptr;
};
