// The monthly archive at size: 1,000,000 recipient rows of sent records
// spread over ten past months (plus received and survey records that stay),
// archived by the suite's archive (a month in steps of row ids within its one
// transaction), beside the same moves done bare: per month
// one INSERT ... SELECT into a plain table and one DELETE of the same rows
// in a transaction of the month (the archive, too, commits each month on its
// own, so that a month that fails keeps its rows and the others move), no
// checks. Both start from a copy of the same database file and must move
// every sent row. Each figure is the median of several runs; a failed step
// ends the run with status 1 and no figure.
//
//   build/bench/bench_archive [rows, default 1000000]
#include "appfiles.h"
#include "data/datamodule.h"
#include "messagebox.h"
#include "data/monthlyarchive.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Runs = 3;
constexpr int Months = 10;
constexpr int ChildrenPerRecord = 1000;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(Months, atoi(argv[1])) : 1000000;
    MsgBox::setRecording(true);
    QTemporaryDir dir;
    SetAppDir(dir.path());
    QString templ;
    {
        TDataModule1 module;
        DataModule1 = &module;
        if (!module.DataModuleCreate())
            return 1;
        QSqlDatabase db = module.ADOConnection1();
        db.transaction();
        QSqlQuery q(db);
        QSqlQuery child(db);
        child.prepare("insert into tSMSListsChild (smsId,contactName,phone,dSendTime) values (?,?,?,?)");
        const int records = std::max(1, rows / ChildrenPerRecord);
        for (int r = 0; r < records; ++r) {
            const int month = 1 + r % Months;
            const QString when = QStringLiteral("2023-%1-15 10:00:00").arg(month, 2, 10, QLatin1Char('0'));
            q.exec(QStringLiteral("insert into tSMSLists (SMSId,SMSType,Sendtime) values (%1,1,'%2')").arg(r + 1).arg(when));
            for (int c = 0; c < ChildrenPerRecord; ++c) {
                child.addBindValue(r + 1);
                child.addBindValue(QStringLiteral("客户%1").arg(c));
                child.addBindValue(QStringLiteral("13%1").arg(r * ChildrenPerRecord + c, 9, 10, QLatin1Char('0')));
                child.addBindValue(when);
                child.exec();
            }
        }
        // Rows that stay: received messages of the same months.
        for (int r = 0; r < Months; ++r) {
            q.exec(QStringLiteral("insert into tSMSLists (SMSId,SMSType,Sendtime) values (%1,2,'2023-%2-16 10:00:00')")
                       .arg(records + r + 1)
                       .arg(r + 1, 2, 10, QLatin1Char('0')));
            q.exec(QStringLiteral("insert into tSMSListsChild (smsId,phone,dSendTime) values (%1,'1','2023-%2-16 10:00:00')")
                       .arg(records + r + 1)
                       .arg(r + 1, 2, 10, QLatin1Char('0')));
        }
        db.commit();
        db.close();
        DataModule1 = nullptr;
        templ = dir.filePath("template.db");
        QFile::rename(dir.filePath("pravik.db"), templ);
    }

    auto fresh = [&] {
        QFile::remove(dir.filePath("pravik.db"));
        QFile::copy(templ, dir.filePath("pravik.db"));
    };
    // Milliseconds, the median of Runs; -1 when a run did not move the rows.
    const qint64 sentRows = qint64(std::max(1, rows / ChildrenPerRecord)) * ChildrenPerRecord;
    auto timed = [&](const std::function<qint64(QSqlDatabase)> &work) {
        std::vector<double> times;
        for (int i = 0; i < Runs; ++i) {
            fresh();
            TDataModule1 module;
            DataModule1 = &module;
            if (!module.DataModuleCreate())
                return -1.0;
            QElapsedTimer clock;
            clock.start();
            const qint64 moved = work(module.ADOConnection1());
            times.push_back(clock.nsecsElapsed() / 1e6);
            DataModule1 = nullptr;
            if (moved != sentRows) {
                std::fprintf(stderr, "%lld of %lld rows moved\n", static_cast<long long>(moved),
                             static_cast<long long>(sentRows));
                return -1.0;
            }
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };

    const double bare = timed([&](QSqlDatabase db) -> qint64 {
        QSqlQuery q(db);
        qint64 moved = 0;
        for (int m = 1; m <= Months; ++m) {
            const QString from = QStringLiteral("2023-%1-01").arg(m, 2, 10, QLatin1Char('0'));
            const QString to = QDate(2023, m, 1).addMonths(1).toString("yyyy-MM-dd");
            const QString where =
                QStringLiteral(" from tSMSListsChild where dSendTime>='%1' and dSendTime<'%2' and smsId in (select smsId "
                               "from tSMSLists where SMSType=1 and (Class<>1 or Class is null) and Sendtime>='%1' and "
                               "Sendtime<'%2')")
                    .arg(from, to);
            const QString table = QStringLiteral("bare2023%1").arg(m);
            if (!q.exec("begin") || !q.exec("create table " + table + " as select * from tSMSListsChild where 0") ||
                !q.exec("insert into " + table + " select *" + where))
                return -1;
            moved += q.numRowsAffected();
            if (!q.exec("delete" + where) || !q.exec("commit"))
                return -1;
        }
        return moved;
    });
    const double archive = timed([&](QSqlDatabase db) -> qint64 {
        const MonthlyArchive::Outcome outcome = MonthlyArchive::Run(db, QDate(2024, 6, 1));
        return outcome.failures.isEmpty() ? outcome.rowsMoved : -1;
    });
    if (bare < 0 || archive < 0)
        return 1;

    std::printf("rows archived:                %lld\n", static_cast<long long>(sentRows));
    std::printf("bare INSERT..SELECT + DELETE: %8.1f ms\n", bare);
    std::printf("monthly archive:              %8.1f ms  (%.2fx)\n", archive, archive / bare);
    return 0;
}
