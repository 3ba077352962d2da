// The messenger's records against their byte layouts, the code table, and
// the link's framing of what arrives.
#include "gbk.h"
#include "messenger/engine/chatrecords.h"
#include "messenger/engine/messengerrecords.h"
#include "messenger/engine/serverlink.h"
#include "messenger/engine/session.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTcpServer>
#include <QTest>

#include <ctime>

namespace {

// The bytes of a short string as it lies in a record: length, then GBK.
QByteArray shortString(const QString &text)
{
    // Checks that each messenger record encodes to its fixed size with every field at its byte
    // offset, and that decoding keeps the bytes it does not interpret. It also checks the GBK text
    // cuts, the day-count dates (including across clock changes), the code-to-size table and how
    // TServerLink splits a byte stream into heartbeats and records. Other tests cover deferred
    // archive writes and re-entrant feeding while a handler runs. A full roster download through a
    // TMessengerSession is checked last. The helpers build byte images with the same Wire setters
    // the records use, so a test compares bytes rather than decoded values.
    const QByteArray bytes = ToGbk(text);
    // The length is a single byte, so this only describes strings under 256 GBK bytes; every
    // string room tested here is far smaller.
    return char(bytes.size()) + bytes;
}

// Four little-endian bytes written by the Wire setter the records use: le32(40000) is 40 9C 00 00.
QByteArray le32(qint32 v)
{
    QByteArray b(4, '\0');
    Wire::SetInt32(b, 0, v);
    return b;
}

// The text fields a colleague keeps in his record's bytes, by offset.
QString textAt(const EmployeeRecord &e, int offset)
{
    // The offsets are where each of the five lazily kept text fields starts in the 416-byte
    // colleague record; any other offset gives "?" so a wrong row fails its comparison rather than
    // matching an empty field.
    switch (offset) {
    case 8: return e.userName();
    case 114: return e.note();
    case 312: return e.mobile();
    case 343: return e.email();
    case 394: return e.fax();
    default: return QStringLiteral("?");
    }
}

// Counterpart of textAt: an offset it does not know changes nothing, so a wrong row shows up as an
// unchanged field.
void setTextAt(EmployeeRecord &e, int offset, const QString &text)
{
    switch (offset) {
    case 8: e.setUserName(text); break;
    case 114: e.setNote(text); break;
    case 312: e.setMobile(text); break;
    case 343: e.setEmail(text); break;
    case 394: e.setFax(text); break;
    default: break;
    }
}

// A colleague's record as the server may send it: filler bytes everywhere
// the client does not read, every string empty but the one at offset.
QByteArray employeeBytes(int offset, int capacity, const QString &text)
{
    QByteArray r(EmployeeRecord::Size, '\0');
    // A byte pattern that differs from zero and from its neighbours, so a field read or written at
    // the wrong offset changes the comparison.
    for (int i = 0; i < r.size(); ++i)
        r[i] = char(i * 7 + 3);
    // Each pair is a string's offset and its room in bytes, excluding the length byte: the user
    // name at 8 has 41, so the nickname follows at 8 + 1 + 41 = 50.
    for (const auto &[at, room] : {std::pair{8, 41}, {50, 40}, {93, 20}, {114, 172}, {312, 30}, {343, 50}, {394, 20}})
        Wire::SetShortString(r, at, room, QString());
    // Audio on and video off, and zero in the two 32-bit slots at 300 and 308, are the values
    // encode() writes back. Setting them here lets a decoded record re-encode to exactly these
    // bytes.
    Wire::SetByte(r, 287, 1);
    Wire::SetByte(r, 288, 0);
    Wire::SetInt32(r, 300, 0);
    Wire::SetInt32(r, 308, 0);
    // Written last, so the one string under test replaces the empty one placed at its offset by
    // the loop.
    Wire::SetShortString(r, offset, capacity, text);
    return r;
}

} // namespace

class TestMessengerRecords : public QObject {
    Q_OBJECT
private slots:
    // Each row names a record's encoded bytes, its expected size, and the bytes expected at an
    // offset, so one record can be checked field by field over several rows.
    void layouts_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");

        LoginRecord login;
        login.userName = QStringLiteral("DEMO");
        login.password = QStringLiteral("a-password-longer-than-twenty");
        login.loginState = QStringLiteral("联机");
        login.localIp = QStringLiteral("192.168.1.20");
        login.localPort = 40000;
        login.adapterAddress = QStringLiteral("3C2B1A005E4D");
        login.hasAudio = true;
        const QByteArray l = login.encode();
        // In the 124-byte login record every string takes its room plus one length byte: the user
        // name at 0 has 20, so the password starts at 21.
        QTest::newRow("1 user") << l << 124 << 0 << shortString(QStringLiteral("DEMO"));
        // The first 20 of the 29 characters: "a-password-longer-th". The password room is 20
        // bytes, and the state follows at 42.
        QTest::newRow("1 password cut to 20") << l << 124 << 21 << shortString(QStringLiteral("a-password-longer-th"));
        QTest::newRow("1 state") << l << 124 << 42 << shortString(QStringLiteral("联机"));
        QTest::newRow("1 ip") << l << 124 << 63 << shortString(QStringLiteral("192.168.1.20"));
        QTest::newRow("1 port") << l << 124 << 80 << le32(40000);
        QTest::newRow("1 adapter") << l << 124 << 84 << shortString(QStringLiteral("3C2B1A005E4D"));
        // hasAudio set, hasVideo left false: one byte each, at 115 and 116.
        QTest::newRow("1 devices") << l << 124 << 115 << QByteArray("\x01\x00", 2);
        // The login record ends with the fixed number 50000 at 120, filling the 124 bytes; no
        // LoginRecord field sets it.
        QTest::newRow("1 constant") << l << 124 << 120 << le32(50000);

        // The result record is a refusal: a zero flag byte at 0, then the reason as a short string
        // from offset 1, in 82 bytes in all.
        const QByteArray result = LoginResultRecord{false, QStringLiteral("服务器已停止！")}.encode();
        QTest::newRow("3 flag") << result << 82 << 0 << QByteArray(1, '\0');
        QTest::newRow("3 reason") << result << 82 << 1 << shortString(QStringLiteral("服务器已停止！"));

        // The character '1' and the number 5 take the first two bytes of the 16-byte record.
        const QByteArray complete = LoginCompleteRecord{'1', 5}.encode();
        QTest::newRow("50") << complete << 16 << 0 << QByteArray("1\x05", 2);

        PresenceRecord p;
        p.userId = 1002;
        // Fifteen characters of two GBK bytes each; 20 bytes hold the first ten.
        p.presence = QStringLiteral("一个非常非常长的自定义状态文字"); // 30 GBK bytes, cut to 20
        p.hasVideo = true;
        p.automatic = true;
        const QByteArray pr = p.encode();
        QTest::newRow("2 id") << pr << 28 << 0 << le32(1002);
        QTest::newRow("2 presence cut at a character") << pr << 28 << 4 << shortString(QStringLiteral("一个非常非常长的自定"));
        // Audio, video and automatic as one byte each at 25, 26 and 27: audio is false here, so it
        // reads 00 01 01.
        QTest::newRow("2 devices and automatic") << pr << 28 << 25 << QByteArray("\x00\x01\x01", 3);

        const QByteArray profile = ProfileRecord{7, QStringLiteral("小王"), QStringLiteral("newpw")}.encode();
        QTest::newRow("38 nickname") << profile << 68 << 4 << shortString(QStringLiteral("小王"));
        QTest::newRow("38 password") << profile << 68 << 45 << shortString(QStringLiteral("newpw"));
        const QByteArray nick = NicknameRecord{9, QStringLiteral("老李")}.encode();
        // The nickname directly follows the 32-bit id, so the whole field run is checked as one
        // byte string.
        QTest::newRow("39") << nick << 48 << 0 << le32(9) + shortString(QStringLiteral("老李"));

        HistoryRecord h;
        h.otherId = 3;
        h.ownId = 4;
        h.kind = '2';
        h.fileName = QStringLiteral("a.txt");
        h.fileSize = 1234;
        // Day counts start at 1899-12-30, so one day later at noon is 1 + 12/24 = 1.5, the double
        // expected at 120.
        h.started = QDateTime(QDate(1899, 12, 31), QTime(12, 0));
        h.durationMs = 60000;
        const QByteArray hr = h.encode();
        // The two ids fill bytes 0 to 7 and the kind is one character at 8; the file name starts
        // at 9.
        QTest::newRow("56 ids and kind") << hr << 136 << 0 << le32(3) + le32(4) + "2";
        QTest::newRow("56 name") << hr << 136 << 9 << shortString(QStringLiteral("a.txt"));
        QTest::newRow("56 size") << hr << 136 << 112 << le32(1234);
        QByteArray day(8, '\0');
        Wire::SetDouble(day, 0, 1.5);
        QTest::newRow("56 start as day count") << hr << 136 << 120 << day;
        QTest::newRow("56 duration") << hr << 136 << 128 << le32(60000);

        EmployeeRecord e;
        e.userId = 1001;
        e.departmentId = 10;
        e.setUserName(QStringLiteral("DEMO"));
        e.nickname = QStringLiteral("演示用户");
        e.presence = QStringLiteral("忙碌");
        e.setNote(QStringLiteral("备注"));
        e.hasAudio = true;
        e.contactNumber = 77;
        e.setMobile(QStringLiteral("13800000001"));
        e.setEmail(QStringLiteral("demo@example.com"));
        e.setFax(QStringLiteral("010-1"));
        const QByteArray er = e.encode();
        // Both ids come first, at 0 and 4, before the user name at 8.
        QTest::newRow("employee ids") << er << 416 << 0 << le32(1001) + le32(10);
        QTest::newRow("employee user") << er << 416 << 8 << shortString(QStringLiteral("DEMO"));
        QTest::newRow("employee nickname") << er << 416 << 50 << shortString(QStringLiteral("演示用户"));
        QTest::newRow("employee presence") << er << 416 << 93 << shortString(QStringLiteral("忙碌"));
        QTest::newRow("employee note") << er << 416 << 114 << shortString(QStringLiteral("备注"));
        // hasAudio true and hasVideo at its default false, as the bytes at 287 and 288.
        QTest::newRow("employee devices") << er << 416 << 287 << QByteArray("\x01\x00", 2);
        // The contact number at 296, then three 32-bit zeros at 300, 304 and 308: the encoder
        // writes no local references into those slots.
        QTest::newRow("employee number and no references") << er << 416 << 296 << le32(77) + le32(0) + le32(0) + le32(0);
        QTest::newRow("employee mobile") << er << 416 << 312 << shortString(QStringLiteral("13800000001"));
        QTest::newRow("employee e-mail") << er << 416 << 343 << shortString(QStringLiteral("demo@example.com"));
        QTest::newRow("employee fax") << er << 416 << 394 << shortString(QStringLiteral("010-1"));

        DepartmentRecord d;
        d.id = 21;
        d.parentId = 20;
        d.name = QStringLiteral("华东销售");
        d.owner = 1001;
        const QByteArray dr = d.encode();
        // Id, parent id and the name string run on from offset 0 with no gap.
        QTest::newRow("department") << dr << 84 << 0 << le32(21) + le32(20) + shortString(QStringLiteral("华东销售"));
        // The owner sits at 80, after four zero bytes at 76 that no DepartmentRecord field shown
        // here sets.
        QTest::newRow("department owner") << dr << 84 << 76 << le32(0) + le32(1001);

        MembershipRecord m;
        m.index = 2;
        m.count = 5;
        m.departmentId = 30;
        m.userId = 1003;
        // Four 32-bit numbers in a row: index, count, department, user, 20 bytes.
        QTest::newRow("46") << m.encode() << 20 << 0 << le32(2) + le32(5) + le32(30) + le32(1003);
        // A download puts the index and the count (here 0 and 3) before the record, so the 84-byte
        // department grows to 92 and its id lands at 8.
        QTest::newRow("4 download") << EncodeDownload(0, 3, dr) << 92 << 0 << le32(0) + le32(3) + le32(21);
    }
    void layouts()
    {
        QFETCH(QByteArray, record);
        QFETCH(int, size);
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        // The size is checked separately because mid() would also match a record that is too long.
        QCOMPARE(record.size(), size);
        // Compared as hex so a failure prints readable bytes instead of raw GBK.
        QCOMPARE(record.mid(offset, bytes.size()).toHex(), bytes.toHex());
    }

    void decodeKeepsWhatItDoesNotRead()
    {
        // Filler distinct from zero at every offset, so any byte the decoder dropped would come
        // back as zero and differ.
        QByteArray raw(416, '\0');
        for (int i = 0; i < raw.size(); ++i)
            raw[i] = char(i * 7);
        Wire::SetShortString(raw, 8, 41, QStringLiteral("wang"));
        // A length byte beyond the string's room is bounded by it.
        raw[50] = char(200);
        EmployeeRecord e = EmployeeRecord::decode(raw);
        QCOMPARE(e.userName(), QStringLiteral("wang"));
        // The filler bytes after the length are taken as they are, so exactly the 40-byte room
        // comes back as text.
        QCOMPARE(ToGbk(e.nickname).size(), 40);
        const QByteArray back = e.encode();
        // Bytes 289 to 295 lie between the device flags and the contact number, and no field is
        // read from them; they must survive the round trip.
        QCOMPARE(back.mid(289, 7), raw.mid(289, 7)); // uninterpreted bytes stay
        // Even though the raw bytes at 300 and 308 are filler, the re-encoded record carries zeros
        // there.
        QCOMPARE(Wire::Int32(back, 300), 0);         // no local reference leaves
        QCOMPARE(Wire::Int32(back, 308), 0);
        // The eight values fill LoginRecord in field order; hasVideo is the last, checked below.
        const LoginRecord login = LoginRecord::decode(LoginRecord{QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("联机"),
                                                                  QStringLiteral("1.2.3.4"), 5, QStringLiteral("AB"), true, true}
                                                          .encode());
        QCOMPARE(login.loginState, QStringLiteral("联机"));
        QCOMPARE(login.localPort, 5);
        QVERIFY(login.hasVideo);
        const HistoryRecord h = HistoryRecord::decode(HistoryRecord{1, 2, '3', QStringLiteral("f"), 9,
                                                                    QDateTime(QDate(2026, 12, 14), QTime(8, 30)), 10}
                                                          .encode());
        // A minute-exact time must come back unchanged through the double day count.
        QCOMPARE(h.started, QDateTime(QDate(2026, 12, 14), QTime(8, 30)));
    }

    // A day count is a date and a wall-clock time, read as they stand also
    // on the days the clocks change (23 and 25 hours long).
    void dayCountsAcrossClockChanges_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::addRow("spring forward, noon") << QDate(2026, 3, 29) << QTime(12, 0);
        QTest::addRow("spring forward, before the change") << QDate(2026, 3, 29) << QTime(1, 59, 59, 500);
        QTest::addRow("spring forward, late evening") << QDate(2026, 3, 29) << QTime(23, 59, 59);
        QTest::addRow("fall back, noon") << QDate(2026, 10, 25) << QTime(12, 0);
        QTest::addRow("fall back, the repeated hour") << QDate(2026, 10, 25) << QTime(2, 30);
        QTest::addRow("fall back, late evening") << QDate(2026, 10, 25) << QTime(23, 0);
        QTest::addRow("ordinary day") << QDate(2026, 12, 14) << QTime(8, 30, 15, 250);
    }
    void dayCountsAcrossClockChanges()
    {
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        // The zone is switched to one with daylight saving for this test only. qScopeGuard
        // restores the earlier TZ, or unsets it if there was none, even when a QCOMPARE returns
        // early.
        const QByteArray zoneBefore = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // tzset makes the C library take the changed TZ at once, so local-time conversions use the
        // new zone.
        tzset();
        auto restore = qScopeGuard([&] {
            if (zoneBefore.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", zoneBefore);
            tzset();
        });
        // The expected count is whole days since 1899-12-30 plus the fraction of 24 hours: noon on
        // a day gives .5 even on a 23-hour day, because the wall clock is used, not elapsed time.
        const double days = double(QDate(1899, 12, 30).daysTo(date)) + double(time.msecsSinceStartOfDay()) / 86400000.0;
        const QDateTime read = Wire::FromDayCount(days);
        QCOMPARE(read.date(), date);
        QCOMPARE(read.time(), time);
        // The result must be exactly equal, not merely close, so writing a read date back gives
        // the same double.
        QCOMPARE(Wire::DayCount(read), days);
        // The last millisecond that rounds up to midnight belongs to the next day.
        QCOMPARE(Wire::FromDayCount(double(QDate(1899, 12, 30).daysTo(date)) + 0.9999999999),
                 QDateTime(date.addDays(1), QTime(0, 0)));
    }

    // Checks every one of the 256 possible codes against the list of server codes that have a
    // size.
    void codeTable()
    {
        // The codes the reader knows, with their sizes.
        const QList<quint8> known = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                     22, 23, 24, 25, 26, 27, 28, 29, 30, 36, 37, 39, 41, 43, 46, 50, 52, 53, 54};
        // A negative size marks an unknown code; this must hold for every code on the list and for
        // no code off it.
        for (int code = 0; code < 256; ++code)
            QCOMPARE(ServerRecordSize(quint8(code)) >= 0, known.contains(quint8(code)));
        // ServerCodeOrder lists each of the 39 known codes.
        QCOMPARE(ServerCodeOrder().size(), known.size() - 0);
        // 424 is the 416-byte colleague record with 8 bytes in front, as 92 is for the 84-byte
        // department after the two numbers of a download.
        QCOMPARE(ServerRecordSize(5), 424);
        QCOMPARE(ServerRecordSize(7), 7888);
        // Size 0: the code byte alone, as for the one-byte heartbeat in the framing test.
        QCOMPARE(ServerRecordSize(6), 0);
        QCOMPARE(ClientRecordSize(1), 124);
        QCOMPARE(ClientRecordSize(58), 700);
        // Codes 3 and 42 have no size as records the client sends, even though 3 is a known server
        // code.
        QCOMPARE(ClientRecordSize(3), -1);
        QCOMPARE(ClientRecordSize(42), -1);
    }

    void framing()
    {
        // feed() alone drives the link here: no socket is connected.
        TServerLink link;
        QSignalSpy records(&link, &TServerLink::recordReceived);
        QSignalSpy beats(&link, &TServerLink::heartbeatReceived);
        const QByteArray presence = Frame(Code::Presence, PresenceRecord{5, QStringLiteral("忙碌"), false, false, false}.encode());
        const QByteArray nick = Frame(Code::Nickname, NicknameRecord{5, QStringLiteral("新名")}.encode());
        // Unknown codes between the frames are skipped a byte at a time; a
        // heartbeat is one byte; a frame may arrive in pieces.
        QByteArray stream = QByteArray("\x01\xFF\x2A", 3) + presence + QByteArray(1, char(6)) + nick;
        // Seven-byte slices split the leading junk, the presence frame and the nickname frame
        // across feed() calls.
        for (int i = 0; i < stream.size(); i += 7)
            link.feed(stream.mid(i, 7));
        // The single byte 6 after the presence frame is the only heartbeat in the stream.
        QCOMPARE(beats.count(), 1);
        // The three leading bytes name no known code and are dropped, so only the two framed
        // records arrive.
        QCOMPARE(records.count(), 2);
        QCOMPARE(records.at(0).at(0).value<quint8>(), quint8(Code::Presence));
        QCOMPARE(PresenceRecord::decode(records.at(0).at(1).toByteArray()).presence, QStringLiteral("忙碌"));
        QCOMPARE(NicknameRecord::decode(records.at(1).at(1).toByteArray()).nickname, QStringLiteral("新名"));
        // A record not yet whole waits.
        link.feed(presence.left(10));
        // Ten bytes are fewer than the presence frame's 1 + 28, so nothing is emitted yet.
        QCOMPARE(records.count(), 2);
        link.feed(presence.mid(10));
        QCOMPARE(records.count(), 3);
    }

    // Archive copies are deferred: they go out in one write, before the
    // next record sent at once, after a few milliseconds without one, and
    // before the link closes.
    void deferredRecords()
    {
        // A real loopback server on a free port, so the bytes the link writes can be read back in
        // order.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        TServerLink link;
        ConnectionSettings at;
        at.host = QStringLiteral("127.0.0.1");
        at.port = server.serverPort();
        // Deferred sends need an open connection: after close() they are refused, as the last
        // check shows.
        QVERIFY(link.ConnectServer(at));
        QVERIFY(server.waitForNewConnection(WaitLimitMs));
        QTcpSocket *peer = server.nextPendingConnection();
        QByteArray got;
        // Collects what the peer has received until at least the given count, or fails after
        // WaitLimitMs.
        const auto read = [&](qsizetype bytes) {
            return QTest::qWaitFor([&] {
                got += peer->readAll();
                return got.size() >= bytes;
            }, WaitLimitMs);
        };
        const QByteArray first(ChatRecord::Size, 'a'), second(ChatRecord::Size, 'b');
        const QByteArray nick = NicknameRecord{5, QStringLiteral("新名")}.encode();
        QVERIFY(link.sendDeferred(Code::ArchiveChat, first));
        QVERIFY(link.sendDeferred(Code::ArchiveChat, second));
        QVERIFY(link.send(Code::Nickname, nick));
        // Two archive frames of one code byte plus a chat record each, then the nickname frame.
        QVERIFY(read(2 * (1 + ChatRecord::Size) + 1 + nick.size()));
        // The deferred frames come out before the immediate one and in the order they were queued.
        QCOMPARE(got, Frame(Code::ArchiveChat, first) + Frame(Code::ArchiveChat, second) + Frame(Code::Nickname, nick));

        got.clear();
        QVERIFY(link.sendDeferred(Code::ArchiveChat, first));
        // With nothing sent after it, the queued frame still goes out once the short quiet delay
        // passes.
        QVERIFY(read(1 + ChatRecord::Size));
        QCOMPARE(got, Frame(Code::ArchiveChat, first));

        got.clear();
        QVERIFY(link.sendDeferred(Code::ArchiveChat, second));
        // Closing flushes the queued frame before the socket goes.
        link.close();
        QVERIFY(read(1 + ChatRecord::Size));
        QCOMPARE(got, Frame(Code::ArchiveChat, second));
        // After close() a deferred send reports failure instead of queueing.
        QVERIFY(!link.sendDeferred(Code::ArchiveChat, first));
    }

    // The user name, note, mobile, e-mail and fax stay in the record's bytes
    // until read: every reader gets them, from a record decoded alone or
    // from one that shares the buffer it came in, and a change never
    // reaches the buffer or another copy.
    void employeeTextFields_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::newRow("user name") << 8 << 41 << QStringLiteral("wang") << QStringLiteral("wang");
        QTest::newRow("user name in GBK") << 8 << 41 << QStringLiteral("王五") << QStringLiteral("王五");
        QTest::newRow("note cut to its room") << 114 << 172 << QString(100, QChar(0x5907)) << QString(86, QChar(0x5907));
        QTest::newRow("mobile") << 312 << 30 << QStringLiteral("13800000001") << QStringLiteral("13800000001");
        QTest::newRow("e-mail") << 343 << 50 << QStringLiteral("demo@example.com") << QStringLiteral("demo@example.com");
        QTest::newRow("fax cut before a character") << 394 << 20 << QStringLiteral("0123456789012345678传真")
                                                    << QStringLiteral("0123456789012345678");
    }
    void employeeTextFields()
    {
        QFETCH(int, offset);
        QFETCH(int, capacity);
        QFETCH(QString, text);
        QFETCH(QString, stored);
        // The string under test sits at offset in an otherwise filled record, as in a real
        // download.
        const QByteArray record = employeeBytes(offset, capacity, text);
        // Another message before it and after it, as in a download's buffer.
        const QByteArray buffer = QByteArray(9, '\x05') + record + QByteArray(3, '\x06');
        // Kept to prove later that no decode or edit wrote into the buffer.
        const QByteArray before = buffer;
        const EmployeeRecord alone = EmployeeRecord::decode(record);
        // Decoded at offset 9, the start of the record within the buffer, so it shares the larger
        // buffer rather than a buffer of its own.
        EmployeeRecord shared = EmployeeRecord::decode(buffer, 9);
        // Both ways of decoding must read the same text and re-encode to the original 416 bytes.
        for (const EmployeeRecord *e : {&alone, static_cast<const EmployeeRecord *>(&shared)}) {
            QCOMPARE(textAt(*e, offset), stored);
            QCOMPARE(e->encode().toHex(), record.toHex());
        }
        // hasUserName compares against the user name field only, so it is true only for the row
        // whose text sits at offset 8.
        QCOMPARE(alone.hasUserName(stored), offset == 8);

        // Taken before the edit, so it shows a change to shared never reaches a copy.
        const EmployeeRecord copy = shared;
        setTextAt(shared, offset, QStringLiteral("新"));
        QCOMPARE(textAt(shared, offset), QStringLiteral("新"));
        QCOMPARE(textAt(copy, offset), stored);
        // The edit goes to shared's own copy of its text, never to the buffer it was decoded from.
        QCOMPARE(buffer, before);
        // The edit changes only that one field: the record encodes as the filled bytes with "新" in
        // place.
        QCOMPARE(shared.encode().toHex(), employeeBytes(offset, capacity, QStringLiteral("新")).toHex());

        // A record whose place runs past the bytes: what there is, zero-filled.
        const EmployeeRecord cut = EmployeeRecord::decode(buffer, buffer.size() - 12);
        // Decoded at 416 with only 12 bytes left in the 428-byte buffer, the record still encodes
        // to its full size, zero-filled past the end.
        QCOMPARE(cut.encode().size(), EmployeeRecord::Size);
        // The four bytes that do exist at the start become the id.
        QCOMPARE(cut.userId, Wire::Int32(buffer, buffer.size() - 12));
        // An offset before the buffer gives an empty, zeroed record.
        QCOMPARE(EmployeeRecord::decode(buffer, -1).userId, 0);
        // An offset past the end gives no text at all.
        QCOMPARE(EmployeeRecord::decode(buffer, buffer.size() + 1).userName(), QString());
    }

    // Whether a record is the user's own: the same answer as comparing the
    // decoded name, also where bytes are not compared.
    void ownUserName_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("same");
        QTest::newRow("same") << QStringLiteral("DEMO") << QStringLiteral("DEMO") << true;
        QTest::newRow("other case") << QStringLiteral("DEMO") << QStringLiteral("demo") << false;
        QTest::newRow("shorter") << QStringLiteral("DEMO") << QStringLiteral("DEM") << false;
        QTest::newRow("longer") << QStringLiteral("DEM") << QStringLiteral("DEMO") << false;
        QTest::newRow("GBK same") << QStringLiteral("王五") << QStringLiteral("王五") << true;
        QTest::newRow("GBK other") << QStringLiteral("王五") << QStringLiteral("王六") << false;
        QTest::newRow("ASCII against GBK") << QStringLiteral("ab") << QStringLiteral("ab中") << false;
        QTest::newRow("Latin-1 asked") << QStringLiteral("caf") << QStringLiteral("café") << false;
        QTest::newRow("both empty") << QString() << QString() << true;
        QTest::newRow("empty asked") << QStringLiteral("DEMO") << QString() << false;
    }
    void ownUserName()
    {
        QFETCH(QString, stored);
        QFETCH(QString, asked);
        QFETCH(bool, same);
        EmployeeRecord e;
        // A fresh record has an empty user name, so it matches only an empty name.
        QCOMPARE(e.hasUserName(asked), asked.isEmpty());
        e.setUserName(stored);
        QCOMPARE(e.hasUserName(asked), same);
        // hasUserName must give the same answer as comparing the decoded text, including for case
        // and for strings with GBK or Latin-1 characters.
        QCOMPARE(e.userName() == asked, same);
    }

    // Presence texts repeat across a download: more different ones than
    // are kept still each come out as they were sent.
    void repeatedPresences()
    {
        QStringList texts;
        for (int i = 0; i < 12; ++i)
            texts.append(QStringLiteral("状态%1").arg(i));
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < texts.size(); ++i) {
                EmployeeRecord e;
                // Stepping by 5 through 12 texts, which share no factor, visits all twelve each
                // round in a different order: round 0 gives 0, 5, 10, 3, …; round 1 starts at 1.
                e.presence = texts.at((i * 5 + round) % texts.size());
                QCOMPARE(EmployeeRecord::decode(e.encode()).presence, e.presence);
            }
        }
    }

    // A handler that waits in an event loop (a message box) while more
    // bytes arrive: every record is handed on once, in order, and the
    // ones after it are read when it returns.
    void feedWhileHandling()
    {
        TServerLink link;
        QList<qint32> seen;
        QByteArray later;
        for (qint32 id = 3; id <= 4; ++id)
            later += Frame(Code::Presence, PresenceRecord{id, QStringLiteral("忙碌"), false, false, false}.encode());
        // The handler feeds more bytes into the link it is being called from, as a handler that
        // waits in an event loop would let arrive.
        connect(&link, &TServerLink::recordReceived, this, [&](quint8, const QByteArray &record) {
            seen.append(PresenceRecord::decode(record).userId);
            if (seen.size() == 1)
                link.feed(later.left(40));
            if (seen.size() == 2)
                link.feed(later.mid(40));
        });
        link.feed(Frame(Code::Presence, PresenceRecord{1, QStringLiteral("联机"), false, false, false}.encode()) +
                  Frame(Code::Presence, PresenceRecord{2, QStringLiteral("联机"), false, false, false}.encode()));
        // Records 1 and 2 must both be handed on before 3 and 4, each exactly once.
        QCOMPARE(seen, QList<qint32>({1, 2, 3, 4}));
    }

    // A download fed through the link in uneven pieces: the colleagues
    // share the buffers their bytes came in, which the link has long moved
    // past when they are read; each still reads and writes back as sent.
    void downloadThroughTheLink()
    {
        MessengerSettings settings;
        settings.userName = QStringLiteral("王五");
        MessengerRoster roster;
        TMessengerSession session(settings, roster);
        // A fixed cursor, so the idle check does not read the real screen.
        session.cursorPosition = [] { return QPoint(); };
        QSignalSpy ready(&session, &TMessengerSession::rosterReady);
        QList<QByteArray> sent;
        QByteArray stream;
        DepartmentRecord d;
        d.id = 7;
        d.name = QStringLiteral("销售部");
        // The only department, index 0 of last index 0, so the colleagues below belong to id 7.
        stream += Frame(Code::Department, EncodeDownload(0, 0, d.encode()));
        const int count = 40;
        for (int i = 0; i < count; ++i) {
            // The fax is set through the filler builder; the other fields are overwritten below.
            QByteArray r = employeeBytes(394, 20, QStringLiteral("fax-%1").arg(i));
            Wire::SetInt32(r, 0, 500 + i);
            Wire::SetInt32(r, 4, 7);
            // Record 17 carries the session's own user name, so its id 500 + 17 = 517 becomes
            // ownId.
            Wire::SetShortString(r, 8, 41, i == 17 ? settings.userName : QStringLiteral("user%1").arg(i));
            Wire::SetShortString(r, 50, 40, QStringLiteral("同事%1").arg(i));
            Wire::SetShortString(r, 93, 20, i % 2 ? QStringLiteral("联机") : QStringLiteral("断开"));
            Wire::SetShortString(r, 312, 30, QStringLiteral("139%1").arg(i));
            sent.append(r);
            // Each colleague is index i of last index count − 1 (39).
            stream += Frame(Code::Employee, EncodeDownload(i, count - 1, r));
        }
        // 1000-byte pieces cut the 425-byte employee frames at uneven places.
        for (qsizetype at = 0; at < stream.size(); at += 1000)
            session.link.feed(stream.mid(at, 1000));
        QCOMPARE(ready.count(), 1);
        QCOMPARE(roster.employees.size(), count);
        // Found by matching the user name of record 17 against the settings.
        QCOMPARE(session.ownId(), 517);
        QCOMPARE(session.OwnRecord()->userName(), settings.userName);
        for (int i = 0; i < count; ++i) {
            const EmployeeRecord &e = roster.employees.at(i);
            QCOMPARE(e.nickname, QStringLiteral("同事%1").arg(i));
            QCOMPARE(e.presence, i % 2 ? QStringLiteral("联机") : QStringLiteral("断开"));
            QCOMPARE(e.mobile(), QStringLiteral("139%1").arg(i));
            QCOMPARE(e.fax(), QStringLiteral("fax-%1").arg(i));
            QCOMPARE(e.encode().toHex(), sent.at(i).toHex());
        }
        // user23 is record 23, whose id is 500 + 23.
        QCOMPARE(roster.FindContactByName(QStringLiteral("user23"))->userId, 523);
        // The own record is found again when the list changed under it.
        roster.employees.removeAt(3);
        // Removing record 3 moves the own record from index 17 to 16; OwnRecord still finds id
        // 517.
        QCOMPARE(session.OwnRecord()->userId, 517);
        QCOMPARE(session.OwnRecord()->userName(), settings.userName);
    }

    void adapterAddress()
    {
        // The expected texts match reading the six bytes as a little-endian 32-bit number then a
        // little-endian 16-bit number, each in hex without leading zeros: 00 1A 2B 3C gives
        // 3C2B1A00 and 4D 5E gives 5E4D.
        QCOMPARE(AdapterAddressTextOf("001A2B3C4D5E"), QStringLiteral("3C2B1A005E4D"));
        // The same reading: 0x010C0000 prints as 10C0000 and 0x0302 as 302.
        QCOMPARE(AdapterAddressTextOf("00000C010203"), QStringLiteral("10C0000302"));
        QCOMPARE(AdapterAddressTextOf("000000000001"), QStringLiteral("0100"));
        // No bytes: an empty text.
        QCOMPARE(AdapterAddressTextOf(""), QString());
    }

private:
    // Converts a hex literal to bytes so the rows above can be written as text.
    static QString AdapterAddressTextOf(const char *hex);
};

#include "messenger/engine/messengerroster.h"

QString TestMessengerRecords::AdapterAddressTextOf(const char *hex)
{
    return AdapterAddressText(QByteArray::fromHex(hex));
}

// No GUI event loop is needed: sockets, timers and signals run under a core application.
QTEST_GUILESS_MAIN(TestMessengerRecords)
#include "tst_messengerrecords.moc"
