/*
 * The link server lives on m_thread: a context object moved there runs the server's creation and
 * deletion through blocking queued calls, and the copy-data handler fills the shared lists under
 * m_mutex, which the take methods lock too.
 */
#include "fakemainlink.h"

#include "suite/messengerlink.h"
#include "suite/suitelinks.h"
#include "windowlink.h"

FakeMainLink::FakeMainLink()
{
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
    // Blocks until the server listens, so the link exists once the constructor returns.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            m_server = new WindowLinkServer;
            m_server->onCopyData = [this](quint32, const QByteArray &data, const QString &sender) {
                QMutexLocker lock(&m_mutex);
                payloads.append(data);
                senders.append(sender);
                const QString text = LinkPayloadText(data);
                QStringList lines;
                if (NamesCommandFile(text) && TakeCommandFile(text, &lines))
                    blocks.append(lines);
                QString smsText;
                // lines stays empty when no command file was taken, so only a taken block whose
                // first line is 1 fetches the SMS text.
                if (lines.value(0) == QLatin1String("1") && TakeSmsContent(&smsText))
                    smsTexts.append(smsText);
                return 0;
            };
            m_server->listen(MainLinkTitle());
        },
        Qt::BlockingQueuedConnection);
}

FakeMainLink::~FakeMainLink()
{
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            // Server and context are deleted on their own thread before that thread is stopped.
            delete m_server;
            delete m_context;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QList<QByteArray> FakeMainLink::takePayloads()
{
    QMutexLocker lock(&m_mutex);
    return std::exchange(payloads, {});
}

QList<QStringList> FakeMainLink::takeBlocks()
{
    QMutexLocker lock(&m_mutex);
    return std::exchange(blocks, {});
}
