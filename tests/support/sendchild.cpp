/*
 * Lets a send test run a real send in a second copy of the test program and kill it partway.
 * KillSendChild starts the program again with the child switch, the kind, the program folder, the
 * peer's port and the account serial, and passes the password in the environment. RunSendChild
 * reads those arguments, opens that folder's database, points the gateway settings at the local
 * peer and runs one send of the chosen kind. The parent waits until its ready check holds and then
 * kills the child, so the test can inspect what an interrupted send left. LeaveOlderFault writes
 * the files and rows of an earlier failed send.
 */
#include "sendchild.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "endswithtest.h"
#include "gatewaypeer.h"
#include "gateway/gateway.h"
#include "gbk.h"
#include "messagebox.h"
#include "programfolder.h"
#include "send/multimediasend.h"
#include "send/personalsend.h"
#include "send/recordwriter.h"
#include "send/sendentry.h"
#include "send/sendstate.h"
#include "send/tasks.h"
#include "sendenginefixture.h"
#include "waits.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>

namespace {

const char ChildSwitch[] = "--send-child";
// The account's password reaches the child in its environment.
const char PasswordVariable[] = "PV_CHILD_PASSWORD";
// The kinds as the child's command line names them.
const char *const KindNames[] = {"sms", "mms", "personal", "task"};

// Fixes the send settings (timeouts, batch size, a company signature) and resets the record
// writer. It then runs one send of the given kind over the recipients staged in tempMobileAll. The
// return is 0 whatever the send did.
int SendAsChild(TChildSend kind)
{
    ReplyTimeout = 60;
    LoginTimeout = WaitLimitSeconds;
    BatchSize = 70;
    SignatureMode = true;
    CompanySignature = QStringLiteral("abc");
    ResetRecordWriter();
    const int recipients = QueryInteger(QStringLiteral("select count(*) from tempMobileAll"));
    if (kind == TChildSend::Sms) {
        AutoSendMode = true;
        RecordSender.Kind = TSenderKind::SMS;
        SendEntry(recipients, sendfixture::job(QStringLiteral("hello"), false));
        return 0;
    }
    if (kind == TChildSend::Task) {
        TaskRecord task;
        task.Subject = QStringLiteral("任务");
        task.TaskType = TaskKind::SendSms;
        task.Schedule.Today = QDate(2030, 1, 3);
        task.Schedule.Time = QTime(10, 0);
        task.SMSContent = QStringLiteral("hello");
        SubmitTaskUnattended(task);
        return 0;
    }
    // Builds one personal row per staged phone, captioned from 1 in staging order. The global
    // SpecialSendList points at this local list only while SendEntry runs and is cleared before
    // the list goes out of scope.
    if (kind == TChildSend::Personal) {
        TPersonalSendList list;
        QSqlQuery q(DataModule1->ADOConnection1());
        q.exec(QStringLiteral("select phone from tempMobileAll order by rowid"));
        while (q.next()) {
            TPersonalRow row;
            row.Caption = QString::number(list.Rows.size() + 1);
            row.Phone = q.value(0).toString();
            row.Text = QStringLiteral("你好");
            list.Rows << row;
        }
        list.SendCount = int(list.Rows.size());
        SpecialSendList = &list;
        PersonalBatchSize = 7;
        // Both personal counters restart at zero for this run.
        PersonalSendNext = PersonalSendDone = 0;
        TSmsSendJob job;
        job.Origin = TSendOrigin::PersonalList;
        SendEntry(list.SendCount, job);
        SpecialSendList = nullptr;
        return 0;
    }
    // Any kind not handled above runs as an MMS send with a single text part encoded in GBK.
    const QString subject = QStringLiteral("彩信");
    const QString text = QStringLiteral("周末促销");
    RecordSender.Kind = TSenderKind::MMS;
    RecordSender.Frames[0] = TMmsFrame{true, QString(), QString(), text, QStringLiteral("5")};
    TMediaSendJob job;
    job.Kind = TMediaKind::Mms;
    const QByteArray data = ToGbk(text);
    job.Uploads = {TMediaUpload{QStringLiteral("SENDMMS2"), QStringLiteral("11.txt"), data}};
    // The size field is the subject's GBK length plus the length of the text part's bytes.
    job.AnnounceFields = {subject,       QStringLiteral("1"), QString::number(ToGbk(subject).size() + data.size()),
                          QString(),     QStringLiteral("5"), QStringLiteral("0"),
                          QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    job.ContentText = subject;
    job.BarStart = int(ToGbk(subject).size());
    SendMultimedia(job);
    return 0;
}

} // namespace

// Returns -1 when argv is not a child's command line, which needs at least six entries: the
// program, the switch, the kind, the folder, the port and the serial. Returns 2 when the folder's
// database cannot be opened.
int RunSendChild(int argc, char **argv)
{
    if (argc < 6 || qstrcmp(argv[1], ChildSwitch) != 0)
        return -1;
    QApplication app(argc, argv);
    MsgBox::setRecording(true);
    SetAppDir(QString::fromLocal8Bit(argv[3]));
    TDataModule1 module;
    DataModule1 = &module;
    if (!module.DataModuleCreate())
        return 2;
    ServerHost = QStringLiteral("127.0.0.1");
    ServerPort = QString::fromLatin1(argv[4]);
    AccountSerial = QString::fromLocal8Bit(argv[5]);
    AccountPassword = qEnvironmentVariable(PasswordVariable);
    // A kind name that matches none of these falls back to SMS.
    for (const TChildSend kind : {TChildSend::Mms, TChildSend::Personal, TChildSend::Task})
        if (qstrcmp(argv[2], KindNames[int(kind)]) == 0)
            return SendAsChild(kind);
    return SendAsChild(TChildSend::Sms);
}

bool KillSendChild(TChildSend kind, const QString &folder, const GatewayPeer &peer, const QString &serial,
                   const QString &password, const std::function<bool()> &ready)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the child run without a display, and its output is forwarded to
    // the test's own.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QString::fromLatin1(PasswordVariable), password);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    EndsWithTest(child, SIGKILL);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(ChildSwitch), QString::fromLatin1(KindNames[int(kind)]), folder,
                 QString::number(peer.port()), serial});
    if (!child.waitForStarted())
        return false;
    QDeadlineTimer deadline(WaitLimitMs);
    // Polls every 10 ms for up to the wait limit and stops early when the child is no longer
    // running.
    while (!ready() && !deadline.hasExpired() && child.state() == QProcess::Running)
        QTest::qWait(10);
    // Reaching the ready point only counts when the child was still running at that moment.
    const bool killed = ready() && child.state() == QProcess::Running;
    QTest::qWait(100); // the child waits for its answer
    child.kill();
    child.waitForFinished(WaitLimitMs);
    // True only when that point was reached and the child then ended with a crash exit, which is
    // how QProcess reports a killed process.
    return killed && child.exitStatus() == QProcess::CrashExit;
}

// Writes the three error files, then inserts one earlier SMS (id 1) with two recipients into
// tSMSLists and tSMSListsChild. It returns false when an insert fails; the file writes are not
// checked.
bool LeaveOlderFault(const ProgramFolder &folder)
{
    folder.write(ErrMobileCountFile(), "2,0301100000000\r\n2\r\n");
    folder.write(ErrMobileFile(), "13700000001,13700000002\r\n");
    folder.write(ErrMobileIdFile(), "1\r\n");
    return execAll({"insert into tSMSLists (SMSId,SMSContent,Sendtime,SMSType,Alterable,SMSCount,SMSErrCount,"
                    "MobileListcount) values (1,'旧短信','2025-03-01 10:00:00',1,'1',2,2,2)",
                    "insert into tSMSListsChild (smsId,phone,errorCode) values (1,'13700000001','0'),"
                    "(1,'13700000002','0')"});
}
