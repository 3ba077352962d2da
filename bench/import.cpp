// The contact import at size: 200,000 contacts from a GBK CSV file and from
// an .xlsx workbook into one group, through the import engine (read into the
// staging table, insert into TableContacts, memberships, flag cleared).
// Beside each, the same parse followed by a bare SQLite insert of the same
// contacts and memberships (sqlite3 C interface, one transaction, own
// connection to the same file). Peak memory is ru_maxrss after each import.
//
//   build/bench/bench_import [contacts, default 200000]
#include "appfiles.h"
#include "contactimport.h"
#include "datamodule.h"
#include "gbk.h"
#include "grouptree.h"
#include "messagebox.h"
#include "spreadsheetreader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/resource.h>
#include <xlsxwriter.h>

#include <cstdio>

namespace {

const char *const Surnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
const QStringList Header = {QStringLiteral("手机"), QStringLiteral("姓名"), QStringLiteral("单位"),
                            QStringLiteral("邮件"), QStringLiteral("城市"), QStringLiteral("备注")};

QStringList rowOf(int i)
{
    return {QStringLiteral("13%1").arg(i, 9, 10, QLatin1Char('0')),
            QString::fromUtf8(Surnames[i % 10]) + QStringLiteral("客户%1").arg(i),
            QStringLiteral("公司%1").arg(i % 500), QStringLiteral("user%1@example.com").arg(i),
            QStringLiteral("城市%1").arg(i % 40), QStringLiteral("备注,带逗号 %1").arg(i)};
}

QString csvLine(const QStringList &cells)
{
    QStringList quoted;
    for (const QString &c : cells)
        quoted << (c.contains(QLatin1Char(',')) ? QLatin1Char('"') + c + QLatin1Char('"') : c);
    return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

bool writeCsv(const QString &path, int total)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(ToGbk(csvLine(Header)));
    for (int i = 1; i <= total; ++i)
        file.write(ToGbk(csvLine(rowOf(i))));
    return true;
}

bool writeXlsx(const QString &path, int total)
{
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *book = workbook_new_opt(path.toUtf8().constData(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Sheet1");
    for (int c = 0; c < Header.size(); ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), Header[c].toUtf8().constData(), nullptr);
    for (int i = 1; i <= total; ++i) {
        const QStringList cells = rowOf(i);
        worksheet_write_number(sheet, lxw_row_t(i), 0, cells[0].toDouble(), nullptr);
        for (int c = 1; c < cells.size(); ++c)
            worksheet_write_string(sheet, lxw_row_t(i), lxw_col_t(c), cells[c].toUtf8().constData(), nullptr);
    }
    return workbook_close(book) == LXW_NO_ERROR;
}

long peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void clearContacts()
{
    ExecSqlStatement(QStringLiteral("delete from GrpConRelation"));
    ExecSqlStatement(QStringLiteral("delete from TableContacts"));
}

// The same parse, then the bare insert: contacts and their memberships.
double bareRun(const QString &dbPath, const TImportSource &source, int group, int *rows)
{
    QElapsedTimer timer;
    timer.start();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt *contact = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into TableContacts (ContactMobil1,ContactName,CoName,Email,city,Remark) "
                       "values (?,?,?,?,?,?)",
                       -1, &contact, nullptr);
    sqlite3_stmt *member = nullptr;
    sqlite3_prepare_v2(db, "insert into GrpConRelation (GroupID,ContactID) values (?,?)", -1, &member, nullptr);
    *rows = 0;
    ReadSourceRows(source, [&](const QStringList &cells) {
        for (int c = 0; c < 6; ++c) {
            const QByteArray text = cells.value(c).toUtf8();
            sqlite3_bind_text(contact, c + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        sqlite3_step(contact);
        sqlite3_reset(contact);
        sqlite3_bind_int(member, 1, group);
        sqlite3_bind_int64(member, 2, sqlite3_last_insert_rowid(db));
        sqlite3_step(member);
        sqlite3_reset(member);
        ++*rows;
        return true;
    });
    sqlite3_finalize(contact);
    sqlite3_finalize(member);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    MsgBox::setRecording(true);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int total = argc > 1 ? QByteArray(argv[1]).toInt() : 200000;
    QTemporaryDir dir;
    SetAppDir(dir.path());
    TDataModule1 module;
    DataModule1 = &module;
    if (!module.DataModuleCreate()) {
        std::fprintf(stderr, "the database did not open\n");
        return 1;
    }
    const QString csv = dir.filePath(QStringLiteral("contacts.csv"));
    const QString xlsx = dir.filePath(QStringLiteral("contacts.xlsx"));
    if (!writeCsv(csv, total) || !writeXlsx(xlsx, total)) {
        std::fprintf(stderr, "writing the files failed\n");
        return 1;
    }
    std::printf("%d contacts; peak before the imports %ld MB\n", total, peakMegabytes());
    const int group = GroupTree::Add(QStringLiteral("导入"), ContactRootGroupId);

    for (const auto &[label, source] :
         {std::pair{"CSV", TImportSource{ImportSourceKind::Csv, csv, 0, {}, {}}},
          std::pair{"xlsx", TImportSource{ImportSourceKind::Spreadsheet, xlsx, 0, {}, {}}}}) {
        clearContacts();
        TImportJob job;
        job.source = source;
        job.mapping = {{QStringLiteral("contactmobil1"), Header[0]}, {QStringLiteral("contactname"), Header[1]},
                       {QStringLiteral("coname"), Header[2]},        {QStringLiteral("email"), Header[3]},
                       {QStringLiteral("city"), Header[4]},          {QStringLiteral("remark"), Header[5]}};
        job.groups = {group};
        QElapsedTimer timer;
        timer.start();
        const TImportResult result = RunContactImport(job);
        const double imported = timer.nsecsElapsed() / 1e9;
        const long peak = peakMegabytes();
        const int members = QueryInteger(QStringLiteral("select count(*) from GrpConRelation where GroupID=?"), {group});
        clearContacts();
        int rows = 0;
        const double bare = bareRun(module.databasePath(), source, group, &rows);
        std::printf("%-4s import %.2f s (%d contacts, %d members), parse + bare insert %.2f s (%d rows): %.2fx; "
                    "peak %ld MB\n",
                    label, imported, result.imported, members, bare, rows, imported / bare, peak);
    }
    return 0;
}
