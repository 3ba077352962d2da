// Grid export at size: 100,000 recipient rows (name, number, send time)
// exported to .xlsx by the suite's export module, beside libxlsxwriter
// writing the same cells bare (taken from memory, constant-memory mode, no
// statement) in the same run. Two paths of the module are measured: the
// statement export (record panels' recipient lists) and the model export
// (any grid as shown). Each figure is the median of several runs; an export
// that fails or writes another number of rows ends the run with status 1
// and no figure.
//
//   build/bench/bench_export [rows, default 100000]
#include "appfiles.h"
#include "data/datamodule.h"
#include "data/gridexport.h"
#include "messagebox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int Runs = 5;

// Milliseconds, the median of Runs; -1 when a run failed.
double medianMs(const char *what, const std::function<bool()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < Runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (!work()) {
            std::fprintf(stderr, "%s failed\n", what);
            return -1;
        }
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    MsgBox::setRecording(true);
    QTemporaryDir dir;
    SetAppDir(dir.path());
    TDataModule1 module;
    DataModule1 = &module;
    if (!module.DataModuleCreate())
        return 1;
    QSqlDatabase db = module.ADOConnection1();

    std::vector<std::string> cells; // the same cells, for the bare writer
    if (!db.transaction())
        return 1;
    QSqlQuery insert(db);
    insert.prepare("insert into tSMSListsChild (smsId,contactName,phone,dSendTime) values (1,?,?,?)");
    for (int i = 0; i < rows; ++i) {
        const QString name = QStringLiteral("客户%1").arg(i);
        const QString phone = QStringLiteral("13%1").arg(i, 9, 10, QLatin1Char('0'));
        const QString when = QStringLiteral("2024-05-%1 10:%2:00").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
        insert.addBindValue(name);
        insert.addBindValue(phone);
        insert.addBindValue(when);
        if (!insert.exec())
            return 1;
        cells.push_back(name.toStdString());
        cells.push_back(phone.toStdString());
        cells.push_back(when.toStdString());
    }
    if (!db.commit())
        return 1;

    const QList<GridExport::Column> columns{{1, "contactName", "姓名"}, {2, "phone", "手机号码"}, {3, "dSendTime", "发送时间"}};
    const QString path = dir.filePath("out.xlsx");

    const double bare = medianMs("the bare workbook", [&] {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        const QByteArray tmp = QFile::encodeName(dir.path());
        options.tmpdir = const_cast<char *>(tmp.constData());
        lxw_workbook *wb = workbook_new_opt(QFile::encodeName(dir.filePath("bare.xlsx")).constData(), &options);
        lxw_worksheet *ws = wb ? workbook_add_worksheet(wb, "sheet1") : nullptr;
        if (!ws)
            return false;
        const char *titles[] = {"姓名", "手机号码", "发送时间"};
        bool ok = true;
        for (int c = 0; c < 3; ++c)
            ok = worksheet_write_string(ws, 0, lxw_col_t(c), titles[c], nullptr) == LXW_NO_ERROR && ok;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 3; ++c)
                ok = worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), cells[size_t(r) * 3 + size_t(c)].c_str(),
                                            nullptr) == LXW_NO_ERROR &&
                     ok;
        return workbook_close(wb) == LXW_NO_ERROR && ok;
    });
    auto wroteEveryRow = [rows](const GridExport::Result &result) {
        return result.status == GridExport::Status::Done && result.rows == rows;
    };
    const double query = medianMs("the statement export", [&] {
        return wroteEveryRow(
            GridExport::ExportQuery(db, " tSMSListsChild order by smsPhoneId", {}, columns, path, "sheet1"));
    });
    QSqlQueryModel model;
    const double viaModel = medianMs("the model export", [&] {
        model.setQuery("select smsPhoneId,contactName,phone,dSendTime from tSMSListsChild order by smsPhoneId", db);
        return wroteEveryRow(GridExport::ExportModel(&model, columns, path, "导出数据"));
    });
    if (bare < 0 || query < 0 || viaModel < 0)
        return 1;

    std::printf("rows exported:                %d\n", rows);
    std::printf("bare libxlsxwriter:           %8.1f ms\n", bare);
    std::printf("statement export:             %8.1f ms  (%.2fx)\n", query, query / bare);
    std::printf("model export (query model):   %8.1f ms  (%.2fx)\n", viaModel, viaModel / bare);
    DataModule1 = nullptr;
    return 0;
}
