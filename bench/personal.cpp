// A 50,000-row spreadsheet imported into the personalised list and sent to
// the gateway peer on loopback as personalised batches: the spreadsheet read
// bare with the reader, the import (read, merge, number check, parts) beside
// it, the send with its records, and the peak memory of the run. An import,
// a read or a send that fails (or leaves other than one record a row) ends
// the run with status 1 and no ratio.
//
//   build/bench/bench_personal [rows, default 50000]
#include "data/appglobals.h"
#include "benchsupport.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "send/personalimport.h"
#include "send/personalsend.h"
#include "send/sendentry.h"
#include "send/sendstate.h"
#include "data/spreadsheetreader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <xlsxwriter.h>

#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

long peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

bool writeWorkbook(const QString &path, int rows)
{
    lxw_workbook *book = workbook_new(path.toUtf8().constData());
    lxw_worksheet *sheet = workbook_add_worksheet(book, "客户");
    worksheet_write_string(sheet, 0, 0, "手机", nullptr);
    worksheet_write_string(sheet, 0, 1, "姓名", nullptr);
    worksheet_write_string(sheet, 0, 2, "金额", nullptr);
    worksheet_write_string(sheet, 0, 3, "备注", nullptr);
    for (int r = 1; r <= rows; ++r) {
        worksheet_write_number(sheet, lxw_row_t(r), 0, 13900000000.0 + r, nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 1, QStringLiteral("客户%1").arg(r).toUtf8().constData(), nullptr);
        worksheet_write_number(sheet, lxw_row_t(r), 2, r * 1.5, nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 3, "请于月底前缴费", nullptr);
    }
    return workbook_close(book) == LXW_NO_ERROR;
}

// Each figure is the best of three runs.
double best(const std::function<double()> &run)
{
    double result = -1;
    for (int i = 0; i < 3; ++i) {
        const double seconds = run();
        if (seconds <= 0)
            return -1;
        result = result < 0 ? seconds : qMin(result, seconds);
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MsgBox::setRecording(true);
    const int rows = argc > 1 ? qMax(100, QByteArray(argv[1]).toInt()) : 50000;

    BenchProgramFolder folder;
    if (!folder.ok())
        return 1;

    const QString path = folder.filePath(QStringLiteral("bench.xlsx"));
    if (!writeWorkbook(path, rows))
        return 1;

    qint64 cells = 0;
    const double bare = best([&] {
        TSpreadsheetReader reader;
        QElapsedTimer timer;
        timer.start();
        if (!reader.open(path))
            return -1.0;
        cells = 0;
        qint64 read = 0;
        const bool ok = reader.readRows(0, [&](qint64, const QStringList &row) {
            cells += row.size();
            ++read;
            return true;
        });
        // The title row and every data row.
        return ok && read == rows + 1 ? timer.nsecsElapsed() / 1e9 : -1.0;
    });

    TPersonalSendList list;
    TSheetImportResult result;
    const double import = best([&] {
        list.Rows.clear();
        QElapsedTimer timer;
        timer.start();
        TSpreadsheetReader reader;
        if (!reader.open(path))
            return -1.0;
        TSheetImport job;
        job.headers = ReadHeaderRow(reader, 0);
        job.templateText = QStringLiteral("<%姓名%>您好，您本月消费<%金额%>元，<%备注%>。");
        job.signature = QStringLiteral("公司");
        const qint64 total = reader.declaredRowCount(0);
        result = ImportSheetRows(reader, job, list, total, [](qint64, qint64) { return true; });
        return timer.nsecsElapsed() / 1e9;
    });
    if (bare <= 0 || import <= 0 || !result.error.isEmpty() || list.Rows.size() != rows) {
        std::fprintf(stderr, "the import failed: %s (%lld rows)\n", qPrintable(result.error),
                     static_cast<long long>(list.Rows.size()));
        return 1;
    }

    const qint64 listRows = list.Rows.size();
    GatewayPeer peer;
    if (!StartBenchGateway(peer, 100000000))
        return 1;
    ChargeCoefficient = 1.0;
    SilentSend = true;
    SpecialSendList = &list;
    PersonalBatchSize = 7;
    PersonalSendNext = 0;
    PersonalSendDone = 0;
    list.SendCount = int(list.Rows.size());
    ScheduleArgs.clear();
    TaskScheduleArgs.clear();
    QElapsedTimer sendTimer;
    sendTimer.start();
    TSmsSendJob job;
    job.Origin = TSendOrigin::PersonalList;
    const bool sent = SendEntry(list.SendCount, job);
    const double sendSeconds = sendTimer.nsecsElapsed() / 1e9;
    SpecialSendList = nullptr;
    QSqlQuery count(DataModule1->ADOConnection1());
    count.exec(QStringLiteral("select count(*) from tSMSLists"));
    const int records = count.next() ? count.value(0).toInt() : -1;
    peer.stop();
    if (!sent || PersonalSendDone != rows || records != rows) {
        std::fprintf(stderr, "the send failed: %d sent, %d records of %d rows\n", PersonalSendDone, records, rows);
        return 1;
    }

    std::printf("rows:                       %d (%lld cells)\n", rows, static_cast<long long>(cells));
    std::printf("bare read:                  %.3f s\n", bare);
    std::printf("import into the list:       %.3f s (%lld list rows)\n", import, static_cast<long long>(listRows));
    std::printf("import / bare read:         %.2f (target <= 2)\n", import / bare);
    std::printf("send:                       %.2f s, %d sent, %d records\n", sendSeconds, PersonalSendDone, records);
    std::printf("peak memory:                %ld MB (target < 200 MB)\n", peakMemoryMb());
    return 0;
}
