// The send engine with the program's windows around it (the engine's own
// tests: tests/core/send): an unattended send asks nothing and closes its
// compose window; a send stopped in the middle from its progress window, by
// the stop button or by hiding the window, records the batch that went and
// the rest as failed; on a slow link the window answers while a number file
// uploads, and a stop clicked then ends the send after that file. The
// records agree with what the gateway peer accepted.
#include "gatewayfixture.h"
#include "messagebox.h"
#include "programfolder.h"
#include "send/fileupload.h"
#include "send/multimediasend.h"
#include "send/recordwriter.h"
#include "sendenginefixture.h"
#include "send/sendentry.h"
#include "userclick.h"
#include "widgets/progresswindows.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>

using Fault = GatewayPeer::Fault;
using namespace sendfixture;

class TestSendWindows : public SendEngineFixture {
    Q_OBJECT

private slots:
    void unattendedSendShowsNothing();
    void stopInTheMiddle_data();
    void stopInTheMiddle();
    void stopWhileAFileUploads();
    void heldBatchShowsWhatWent_data();
    void heldBatchShowsWhatWent();
};

void TestSendWindows::unattendedSendShowsNothing()
{
    QWidget compose;
    compose.show();
    AutoSendMode = true;
    stage(mobiles(200));
    TSmsSendJob j = job("hello", true);
    j.Window = &compose;
    QVERIFY(SendEntry(200, j));
    QCOMPARE(int(requests(peer, "SENDC").size()), 3);
    QCOMPARE(messages(), QStringList()); // no question, no summary
    QVERIFY(!AutoSendMode);
    QVERIFY(!compose.isVisible());
    QVERIFY(compose.isEnabled());
    verifyRecords(peer);
}

void TestSendWindows::stopInTheMiddle_data()
{
    QTest::addColumn<bool>("pressStop"); // else the window is closed
    QTest::newRow("stop pressed") << true;
    QTest::newRow("progress window hidden") << false;
}

void TestSendWindows::stopInTheMiddle()
{
    QFETCH(bool, pressStop);
    stage(mobiles(150));
    // Runs at the first moment the engine lets events run: after batch 1,
    // whose answer comes after the progress window's first interval.
    peer.setFault("SENDC", Fault::Late, 100, 1);
    std::function<void()> act;
    act = [&] {
        if (!SendSMSProcessForm) {
            QTimer::singleShot(0, act);
            return;
        }
        if (pressStop)
            SendSMSProcessForm->Button1->click();
        else
            SendSMSProcessForm->hide();
    };
    QTimer::singleShot(0, act);
    QVERIFY(SendEntry(300, job(Ascii150, false)));

    QCOMPARE(int(requests(peer, "SENDC").size()), 1);
    QCOMPARE(int(requests(peer, "SENDA").size()), 1);
    const QList<RecordRow> rows = records();
    QCOMPARE(int(rows.size()), 2); // the part left out is recorded with nothing sent
    QCOMPARE(int(rows.at(0).delivered.size()), 70);
    QCOMPARE(int(rows.at(1).delivered.size()), 0);
    QCOMPARE(rows.at(1).failed, 150);
    QCOMPARE(messages().last(), QString("成功发送70条,失败230条。\n您可以到“发送失败记录”中重发！"));
    QCOMPARE(LastSentCount, 70);
    QVERIFY(!SendSMSProcessForm);
    verifyRecords(peer);
}

namespace {

// The first number file as the peer has it now: its chunks so far, and
// whether the last one came.
struct FirstFile {
    int chunks = 0;
    bool complete = false;
    bool midway() const { return chunks > 0 && !complete; }
};

FirstFile firstFile(const GatewayPeer &peer)
{
    const QList<GatewayPeer::FileUpload> uploads = peer.fileUploads();
    return uploads.isEmpty() ? FirstFile() : FirstFile{uploads.first().chunks, uploads.first().complete};
}

// The progress window's bar at each paint of it (or of a control in it)
// made while the first file was midway.
class MidwayPaints : public QObject {
public:
    explicit MidwayPaints(const GatewayPeer &peer) : m_peer(peer) { qApp->installEventFilter(this); }
    ~MidwayPaints() override { qApp->removeEventFilter(this); }
    QList<int> bars;
    QList<QPair<int, QString>> labels; // the bar at each paint of the label, and the label

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only a paint looks at the form: other events come while it is
        // being destroyed, when it is no longer a TSendSMSProcessForm.
        if (event->type() != QEvent::Paint)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        TSendSMSProcessForm *form = SendSMSProcessForm;
        if (form && widget && widget->window() == form && firstFile(m_peer).midway()) {
            bars << form->ProgressBar1->value();
            // The bar repaints as it is set, the label after its new text.
            if (widget == form->Label1)
                labels << qMakePair(form->ProgressBar1->value(), form->Label1->text());
        }
        return false;
    }

private:
    const GatewayPeer &m_peer;
};

} // namespace

// Number files on a slow link, every chunk answered late: while the first
// file uploads the progress window is drawn, its bar moving through the
// file, and "停止(&S)" takes the user's click. The send stops once that file
// went whole: the next is never announced, the gateway took and charged the
// first file's numbers once, and the record holds exactly them as sent and
// the others as failed.
void TestSendWindows::stopWhileAFileUploads()
{
    const int total = FileBatchSize + 2000;
    stage(mobiles(total));
    const int balance = 100000;
    peer.setBalance(balance);
    peer.setFault("SENDFILE2", Fault::Late, 40);
    MidwayPaints paints(peer);
    int clickedAt = 0; // the first file's chunks when the click came
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [&] {
        TSendSMSProcessForm *form = SendSMSProcessForm;
        const FirstFile file = firstFile(peer);
        if (!form || !form->Button1->isVisible() || file.chunks < 2 || !file.midway())
            return;
        stop.stop();
        clickedAt = file.chunks;
        ClickAsUser(form->Button1);
    });
    stop.start(5);
    QVERIFY(SendEntry(total, job("hello", false)));
    stop.stop();

    const QList<GatewayPeer::FileUpload> uploads = peer.fileUploads();
    QCOMPARE(int(uploads.size()), 1);
    QVERIFY(uploads.first().complete);
    QVERIFY2(clickedAt >= 2 && clickedAt < uploads.first().chunks,
             qPrintable(QStringLiteral("clicked at chunk %1 of %2").arg(clickedAt).arg(uploads.first().chunks)));
    QVERIFY2(std::any_of(paints.bars.cbegin(), paints.bars.cend(), [](int bar) { return bar > 0 && bar < FileBatchSize; }),
             qPrintable(QStringLiteral("bars painted midway: %1").arg(paints.bars.size())));
    // The label tells what the bar shows.
    QVERIFY(!paints.labels.isEmpty());
    for (const auto &[bar, label] : paints.labels)
        QCOMPARE(label, QStringLiteral("短信发送进度: %1/%2").arg(bar).arg(total));

    QCOMPARE(int(requests(peer, "SENDFILE1").size()), 1);
    QCOMPARE(peer.balance(), balance - FileBatchSize);
    const QList<RecordRow> rows = records();
    QCOMPARE(int(rows.size()), 1);
    QCOMPARE(int(rows.first().delivered.size()), FileBatchSize);
    QCOMPARE(rows.first().failed, 2000);
    verifyRecords(peer);
    QCOMPARE(LastSentCount, FileBatchSize);
    QCOMPARE(messages().last(), QString("成功发送10100条,失败2000条。\n您可以到“发送失败记录”中重发！"));
    QVERIFY(!SendSMSProcessForm);
}

// While the gateway holds a request back, the send progress window shows
// what went before it: its bar (value and the share it shows) and its label
// agree, also after steps the window skipped drawing (it is moved at most
// every ProgressStepMs): bulk batches of an SMS send, the chunks of a number
// file, the blocks of a fax document. Looked at from inside the wait, a
// while into the hold.
void TestSendWindows::heldBatchShowsWhatWent_data()
{
    QTest::addColumn<QString>("way"); // bulk, file, fax
    QTest::addColumn<QString>("word"); // the request held back
    QTest::addColumn<int>("held");     // which of them
    QTest::addColumn<int>("total");    // numbers (fax: recipients)
    QTest::newRow("bulk batches: the third held") << "bulk" << "SENDC" << 3 << 3000;
    QTest::newRow("bulk batches: the second of two held, half went") << "bulk" << "SENDC" << 2 << 140;
    QTest::newRow("number file: its fifth chunk held") << "file" << "SENDFILE2" << 5 << FileBatchSize;
    QTest::newRow("fax document: its second block held") << "fax" << "SENDFAX2" << 2 << 3;
}

void TestSendWindows::heldBatchShowsWhatWent()
{
    QFETCH(QString, way);
    QFETCH(QString, word);
    QFETCH(int, held);
    QFETCH(int, total);
    peer.setBalance(100000);
    const QStringList numbers = mobiles(total);
    stage(numbers);
    // The first request after the window's first redraw comes late, so that
    // the ones that follow come within one interval of it.
    peer.setFault(way == "fax" ? "SENDFAX1" : way == "file" ? "SENDFILE1" : "SENDA", Fault::Late, 150, 1);
    peer.setFault(word, Fault::Late, 2000, 1, held - 1);
    // The label the user sees (its last paint) and the window's bar and label.
    struct Seen : QObject {
        QString lastPainted;
        QString painted;
        QString label;
        int bar = -1;
        QString share; // the bar's text
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // Looked at on a paint only: the progress window may be going.
            if (event->type() != QEvent::Paint)
                return false;
            TSendSMSProcessForm *form = SendSMSProcessForm;
            if (form && watched == form->Label1)
                lastPainted = form->Label1->text();
            return false;
        }
    } seen;
    qApp->installEventFilter(&seen);
    WhenReceived look(peer, word, held, [&seen] {
        QThread::msleep(300);
        QMetaObject::invokeMethod(
            &seen,
            [&seen] {
                if (TSendSMSProcessForm *form = SendSMSProcessForm) {
                    seen.bar = form->ProgressBar1->value();
                    seen.share = form->ProgressBar1->text();
                    seen.label = form->Label1->text();
                    seen.painted = seen.lastPainted;
                }
            },
            Qt::QueuedConnection);
    });
    const QByteArray document(3050, 'd');
    if (way == "fax") {
        AddParamRows({"port|80|network"});
        RecordSender.Kind = TSenderKind::Fax;
        TMediaSendJob job;
        job.Kind = TMediaKind::Fax;
        job.Uploads = {TMediaUpload{QStringLiteral("SENDFAX2"), QString(), document}};
        job.AnnounceFields = {QStringLiteral("a.doc"), QString::number(document.size()), QString()};
        job.ContentText = folder->path(QStringLiteral("a.doc"));
        QCOMPARE(SendMultimedia(job).Sent, total);
    } else {
        QVERIFY(SendEntry(total, job("hello", false)));
    }
    qApp->removeEventFilter(&seen);

    // What went before the held request.
    int went = (held - 1) * 70;
    QString label = QStringLiteral("短信发送进度: %1/%2").arg(went).arg(total);
    if (way == "file") {
        const int chunks =
            FileChunkCount(ZipOneMember("up1.txt", numbers.join(',').toLatin1() + "\r\n").size());
        went = int(qint64(total) * (held - 1) / chunks);
        label = QStringLiteral("短信发送进度: %1/%2").arg(went).arg(total);
    } else if (way == "fax") {
        went = (held - 1) * 900;
        label = QStringLiteral("发送附件进度: %1/%2 KB").arg(went / 1024.0, 0, 'f', 1).arg(document.size() / 1024.0, 0, 'f', 1);
    }
    QCOMPARE(seen.bar, went);
    QCOMPARE(seen.share, QStringLiteral("%1%").arg(qint64(went) * 100 / (way == "fax" ? document.size() : total)));
    QCOMPARE(seen.label, label);
    QCOMPARE(seen.painted, label);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestSendWindows test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_sendwindows.moc"
