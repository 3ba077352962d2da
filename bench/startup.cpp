// Start-up of the main program to an idle main window (data module, main
// window with its tree, shown, events done; no splash pause, no login, no
// network), on an empty database and on one with 1,000,000 contacts and
// 1,000,000 sent recipient rows. Each start runs in a fresh process of this
// program; the figures are the minimum, median and maximum of five starts
// (or of the number given).
//
//   build/bench/bench_startup [contacts, default 1000000] [starts, default 5]
#include "appfiles.h"
#include "data/datamodule.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "widgets/progresswindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Each figure is in milliseconds; the -1 defaults mark a failed series, since startFigures returns
// {} on failure and main tests median < 0.
struct Figures {
    double min = -1, median = -1, max = -1;
};

bool run(QSqlQuery &query, const QString &sql)
{
    if (query.exec(sql))
        return true;
    // Printing the failing statement lets the chain of && calls in makeFolder stop at the first
    // bad step and show which one it was.
    std::fprintf(stderr, "%s\n", qPrintable(sql));
    return false;
}

// The program folder's database, with rows when asked.
bool makeFolder(const QString &dir, int rows)
{
    // The app folder is set before DataModuleCreate, so the module opens its database in this
    // folder.
    SetAppDir(dir);
    TDataModule1 module;
    DataModule1 = &module;
    bool ok = module.DataModuleCreate();
    QSqlQuery q(module.ADOConnection1());
    // Both databases get this row and no other setting, so the empty and full starts differ only
    // in the contact and recipient rows.
    ok = ok && run(q, QStringLiteral("insert into tParamSet ([name],[value],[memo]) values ('bNoCheckSpeed','1','SysSet')"));
    if (ok && rows > 0) {
        // The recursive series gives i = 1..rows (rows 3 gives 1, 2, 3). A WITH clause covers only
        // one statement, so it is prefixed to each insert.
        const QString series =
            QStringLiteral("with recursive n(i) as (select 1 union all select i+1 from n where i<%1) ").arg(rows);
        // Both large inserts share one transaction, and analyze then gathers table statistics for
        // the query planner.
        ok = run(q, QStringLiteral("begin")) &&
             run(q, series + QStringLiteral("insert into TableContacts (ContactID, ContactName, ContactMobil1, irow) "
                                            "select i, '客户'||i, '13'||substr('000000000'||i,-9), i from n")) &&
             run(q, QStringLiteral("insert into tSMSLists (SMSID, SMSContent, SMSType) values (1, 'bench', 1)")) &&
             run(q, series + QStringLiteral("insert into tSMSListsChild (smsId, contactId, contactName, phone, "
                                            "errorCode, dSendTime) select 1, i, '客户'||i, '13'||substr('000000000'||i,-9),"
                                            " '', '2026-12-01 10:00:00' from n")) &&
             run(q, QStringLiteral("commit")) && run(q, QStringLiteral("analyze"));
    }
    q.finish();
    // The global must not keep pointing at the stack module once this function returns.
    DataModule1 = nullptr;
    return ok;
}

// One start in this process: milliseconds to the idle main window.
int startOnce(const QString &dir)
{
    InstallProgressWindows();
    MsgBox::setRecording(true);
    SetAppDir(dir);
    TForm1::StartupHooks &hooks = TForm1::Hooks();
    // The hooks are first reset to their defaults, then stubbed out, so a start never goes online
    // and runs no script, speed test or updater.
    hooks = TForm1::StartupHooks();
    hooks.isOnline = [] { return false; };
    hooks.startScript = [](const QString &) {};
    hooks.runSpeedTest = [] {};
    hooks.startUpdater = [](const QString &, const QStringList &) {};
    QElapsedTimer timer;
    // The timer starts before DataModuleCreate, so the figure includes opening the database.
    timer.start();
    TDataModule1 module;
    DataModule1 = &module;
    if (!module.DataModuleCreate())
        return 1;
    auto *form = new TForm1;
    form->show();
    // One pass of queued events after show counts as idle; the time is taken only after it.
    QCoreApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    // The time goes out as the last line of stdout, which is the line startFigures parses.
    std::printf("%.1f\n", ms);
    std::fflush(stdout);
    delete form;
    DataModule1 = nullptr;
    return 0;
}

Figures startFigures(const QString &program, const QString &dir, int starts)
{
    std::vector<double> times;
    for (int i = 0; i < starts; ++i) {
        QProcess child;
        child.start(program, {QStringLiteral("--start"), dir});
        // A start may take up to 300000 ms (five minutes); a timeout or a nonzero exit fails the
        // whole series.
        if (!child.waitForFinished(300000) || child.exitCode() != 0) {
            std::fprintf(stderr, "a start failed: %s\n", child.readAllStandardError().constData());
            return {};
        }
        const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
        bool ok = false;
        const double ms = lines.last().toDouble(&ok);
        if (!ok || ms <= 0) {
            std::fprintf(stderr, "a start did not say its time: %s\n", lines.last().constData());
            return {};
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    // With an odd count the median is the middle value (5 starts: index 2). With an even count it
    // is the upper of the two middle values (4 starts: index 2).
    return {times.front(), times[times.size() / 2], times.back()};
}

} // namespace

int main(int argc, char **argv)
{
    // The child process inherits this environment, so the timed starts also run offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Child mode is checked first, so a child never builds databases of its own.
    if (args.size() > 2 && args.at(1) == QLatin1String("--start"))
        return startOnce(args.at(2));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // At least 1000 rows; a non-numeric argument gives toInt 0 and so 1000. Likewise at least one
    // start.
    const int rows = args.size() > 1 ? std::max(1000, args.at(1).toInt()) : 1000000;
    const int starts = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 5;

    // Both temporary folders are removed when main returns, after all starts are done.
    QTemporaryDir empty, full;
    QElapsedTimer fill;
    fill.start();
    if (!makeFolder(empty.path(), 0) || !makeFolder(full.path(), rows)) {
        std::fprintf(stderr, "making the databases failed\n");
        return 1;
    }
    std::printf("databases made in %.1f s (%d contacts, %d sent recipient rows)\n", fill.nsecsElapsed() / 1e9, rows,
                rows);
    const Figures emptyStart = startFigures(app.applicationFilePath(), empty.path(), starts);
    const Figures fullStart = startFigures(app.applicationFilePath(), full.path(), starts);
    if (emptyStart.median < 0 || fullStart.median < 0)
        return 1;
    std::printf("%d starts each, min / median / max:\n", starts);
    std::printf("start on an empty database:   %8.1f / %8.1f / %8.1f ms\n", emptyStart.min, emptyStart.median, emptyStart.max);
    std::printf("start with %d rows:      %8.1f / %8.1f / %8.1f ms\n", rows, fullStart.min, fullStart.median, fullStart.max);
    std::printf("difference of the medians:    %8.1f ms (target <= 300 ms)\n", fullStart.median - emptyStart.median);
    return 0;
}
