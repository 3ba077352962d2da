// The received messages' card code: the code a message's text carries, and
// the same code in the set the statistics count.
#include "data/datamodule.h"
#include "programfolder.h"
#include "receive/receivedstats.h"

#include <QTest>

#include <memory>

class TestReceivedStats : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;

private slots:
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
    }
    void cleanup() { folder.reset(); }

    void cardCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("leading E") << "E123" << "123";
        QTest::newRow("twenty characters at most") << "E" + QString(25, QChar('7')) << QString(20, QChar('7'));
        QTest::newRow("lower e is no code") << "e123" << "";
        QTest::newRow("E later") << "AE12" << "";
        QTest::newRow("empty") << "" << "";
    }
    void cardCode()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QCOMPARE(CardCode(text), code);
        // The set computes the same code.
        QVERIFY(execAll({QString("insert into tSMSLists (SMSId, SMSType, SMSContent) values (50, 2, '%1')").arg(text),
                         "insert into tSMSListsChild (smsId) values (50)"}));
        QCOMPARE(QueryString("select kh from " + ReceivedContactSet() + " where smsid=50"), code);
    }
};

QTEST_MAIN(TestReceivedStats)
#include "tst_receivedstats.moc"
