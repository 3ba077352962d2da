#pragma once
// What the send engine's tests share: a program folder and the gateway peer
// for each test, recipients staged as the chooser stages them, and the
// records read back and checked against what the peer carried out (its
// accepted numbers are exactly the recipient rows without error code). The
// engine's tests and the window test that stops a send from its progress
// window both start from SendEngineFixture.
#include "gatewaypeer.h"
#include "programfolder.h"
#include "send/sendengine.h"
#include "send/sendstate.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace sendfixture {

inline const QString Ascii150 = QString(150, QLatin1Char('a'));
inline const QString Schedule = QStringLiteral("#args#20300101120000");

// n mobile numbers of 11 digits: prefix, then start, start + 1, ...
QStringList mobiles(int n, const QString &prefix = QStringLiteral("139"), int start = 0);

// A send keeps at most limit numbers in memory, and spills the others to a
// file of its own (or, with spill off, reads them from the table again),
// until the test ends (the next one starts from the program's limit,
// UseTestDefaults).
inline void keepNumbers(int limit, bool spill = true)
{
    SendKeptNumbers = limit;
    SendSpillNumbers = spill;
}

// Rows of the limit: the default, none (every number from the spill file or
// the table), and a limit the send passes half-way through.
void keptLimitRows(int partial);

// Stages recipients as the chooser does: iType 1 for numbers that start with
// "0"; the rows listed in nullType get a Null iType.
void stage(const QStringList &phones, const QList<int> &nullType = {});

TSmsSendJob job(const QString &text, bool signedContent = false, TSendOrigin origin = TSendOrigin::ComposeWindow);

// The messages a send of the staged rows makes, as the compose window counts them.
int messageTotal(const TSmsSendJob &j);

QStringList numbersOf(const QString &list);

// The member of a zipped number file, as the gateway would unpack it.
QString unzipNumbers(const QByteArray &archive);

// The numbers the peer carried out, by message text. Requests in `lost` were
// received but not carried out.
QHash<QString, QSet<QString>> acceptedByText(const GatewayPeer &peer, const QSet<int> &lost = {});

struct RecordRow {
    int id = 0;
    QString content;
    int count = 0;
    int errCount = 0;
    QSet<QString> delivered;
    int failed = 0;
};

// The SMS records (tSMSLists, SMSType 1) in order, with their recipient rows.
QList<RecordRow> records();

// Every record agrees with the peer: its delivered rows are the numbers the
// peer carried out for its text, its failure count the rows it did not.
void verifyRecords(const GatewayPeer &peer, const QSet<int> &lost = {});

// Transcript positions of the requests of `word`.
QList<int> positions(const GatewayPeer &peer, const QString &word);

QList<GatewayPeer::Request> requests(const GatewayPeer &peer, const QString &word);

// The lines of today's daily log, and of a file of the program folder (GBK).
QStringList logLines();
QStringList fileLines(const QString &name);

} // namespace sendfixture

// A fresh program folder and the gateway peer's account for each test, the
// send's settings as a test starts from them, and the message boxes' texts.
class SendEngineFixture : public QObject {
    Q_OBJECT

protected:
    GatewayPeer peer;
    std::unique_ptr<ProgramFolder> folder;
    int recharges = 0;

    QStringList messages() { return folder->takeMessages(); }
    // Three batches (bulk: 70, 70, 10; single commands: 20 each), the first
    // answered after 300 ms, so that a fault set when it arrives is in place
    // for the second. Returns the batches' command word.
    QString stageThreeBatches(bool bulk);
    void useHttp();

private slots:
    void initTestCase();
    void init();
    void cleanup();
};
