// The contact import at size, against SQLite's own shell doing the same work.
//
// For each size: a GBK CSV file of that many contacts (six columns, one of
// them quoted with a comma inside) is imported into one group of a fresh
// copy of an empty program database, three times, each in a process of its
// own (so that its peak memory is its own; the time is the import's own,
// without the process's start). The floor is the least work
// that gives the same tables, done by the sqlite3 shell on another fresh
// copy: iconv from GBK, .import into a staging table, INSERT ... SELECT of
// the contacts (empty cells as null, the number trimmed, rows without a
// number left out) and of their memberships, all in one transaction. The
// medians count; the ratio is program / floor (target <= 1.5x, peak memory
// under 200 MB at 1,000,000 contacts).
//
// Then, once per size, a numbers-only .txt file and an .xlsx workbook of the
// same contacts are imported, for their time and peak memory (neither has a
// peer on this machine to hold them against).
//
//   build/bench/bench_import [contacts ...]     (default 100000 1000000)
#include "appfiles.h"
#include "core/contacts/contactimport.h"
#include "data/datamodule.h"
#include "gbk.h"
#include "core/contacts/grouptree.h"
#include "messagebox.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

extern char **environ;

namespace {

constexpr int Runs = 3;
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

bool writeFiles(const QString &csvPath, const QString &txtPath, const QString &xlsxPath, int total)
{
    QFile csv(csvPath);
    QFile txt(txtPath);
    if (!csv.open(QIODevice::WriteOnly) || !txt.open(QIODevice::WriteOnly))
        return false;
    csv.write(ToGbk(csvLine(Header)));
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *book = workbook_new_opt(xlsxPath.toUtf8().constData(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Sheet1");
    for (int c = 0; c < Header.size(); ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), Header[c].toUtf8().constData(), nullptr);
    for (int i = 1; i <= total; ++i) {
        const QStringList cells = rowOf(i);
        csv.write(ToGbk(csvLine(cells)));
        txt.write(ToGbk(cells[1] + QStringLiteral(" 电话：") + cells[0] + QStringLiteral("；") + cells[5] +
                        QStringLiteral("\r\n")));
        worksheet_write_number(sheet, lxw_row_t(i), 0, cells[0].toDouble(), nullptr);
        for (int c = 1; c < cells.size(); ++c)
            worksheet_write_string(sheet, lxw_row_t(i), lxw_col_t(c), cells[c].toUtf8().constData(), nullptr);
    }
    return csv.flush() && txt.flush() && workbook_close(book) == LXW_NO_ERROR;
}

struct Outcome {
    double seconds = -1;
    long peakMb = 0;
    QByteArray output;
};

// Runs a program to its end: wall time, its own peak memory, what it printed.
Outcome runProcess(const QStringList &arguments)
{
    Outcome outcome;
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    std::vector<QByteArray> bytes;
    for (const QString &a : arguments)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return outcome;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = timer.nsecsElapsed() / 1e9;
    posix_spawn_file_actions_destroy(&actions);
    QFile file(out);
    if (file.open(QIODevice::ReadOnly))
        outcome.output = file.readAll();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        outcome.seconds = seconds;
        outcome.peakMb = usage.ru_maxrss / 1024;
    } else {
        std::fprintf(stderr, "%s failed:\n%s\n", argv[0], outcome.output.constData());
    }
    return outcome;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A fresh copy of the empty program database in a folder of its own.
QString freshFolder(const QString &base, const QString &templateDb, const QString &name)
{
    const QString folder = base + QLatin1Char('/') + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile::copy(templateDb, folder + QStringLiteral("/pravik.db"));
    return folder;
}

// The child: one import through the program's engine into the group, in
// the program folder given; prints the contacts it imported.
int importChild(const QString &folder, const QString &kind, const QString &file, int group)
{
    MsgBox::setRecording(true);
    SetAppDir(folder);
    TDataModule1 module;
    DataModule1 = &module;
    if (!module.DataModuleCreate())
        return 1;
    TImportJob job;
    if (kind == QLatin1String("csv"))
        job.source = {ImportSourceKind::Csv, file, 0, {}, {}};
    else if (kind == QLatin1String("txt"))
        job.source = {ImportSourceKind::NumbersOnly, file, 0, {}, {}};
    else
        job.source = {ImportSourceKind::Spreadsheet, file, 0, {}, {}};
    job.mapping = {{QStringLiteral("contactmobil1"), Header[0]}, {QStringLiteral("contactname"), Header[1]},
                   {QStringLiteral("coname"), Header[2]},        {QStringLiteral("email"), Header[3]},
                   {QStringLiteral("city"), Header[4]},          {QStringLiteral("remark"), Header[5]}};
    job.groups = {group};
    QElapsedTimer timer;
    timer.start();
    const TImportResult result = RunContactImport(job);
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("%d %d\n%.3f\n", result.imported,
                QueryInteger(QStringLiteral("select count(*) from GrpConRelation where GroupID=?"), {group}), seconds);
    DataModule1 = nullptr;
    return result.outcome == TImportResult::Done ? 0 : 1;
}

// The floor's script for the sqlite3 shell.
QByteArray floorScript(const QString &csv, int group)
{
    return QStringLiteral(
               ".bail on\n"
               "begin;\n"
               "create temp table stage (m, n, c, e, t, r);\n"
               "create temp table before as select coalesce(max(ContactID), 0) as id from TableContacts;\n"
               ".import --csv --skip 1 \"|iconv -f GBK -t UTF-8 '%1'\" stage\n"
               "insert into TableContacts (ContactMobil1, ContactName, CoName, Email, city, Remark)"
               " select nullif(trim(m), ''), nullif(n, ''), nullif(c, ''), nullif(e, ''), nullif(t, ''), nullif(r, '')"
               " from stage where trim(m) <> '';\n"
               "insert into GrpConRelation (GroupID, ContactID)"
               " select %2, ContactID from TableContacts where ContactID > (select id from before);\n"
               "commit;\n"
               "select count(*), (select count(*) from GrpConRelation) from TableContacts;\n")
        .arg(csv)
        .arg(group)
        .toUtf8();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args.at(1) == QLatin1String("--child"))
        return importChild(args.at(2), args.at(3), args.at(4), args.at(5).toInt());

    std::vector<int> sizes;
    for (int i = 1; i < args.size(); ++i)
        sizes.push_back(args.at(i).toInt());
    if (sizes.empty())
        sizes = {100000, 1000000};

    QTemporaryDir dir;
    // The empty database every run starts from, with the group.
    const QString templateDb = dir.filePath(QStringLiteral("template.db"));
    int group = 0;
    {
        MsgBox::setRecording(true);
        const QString folder = dir.filePath(QStringLiteral("template"));
        QDir().mkpath(folder);
        SetAppDir(folder);
        TDataModule1 module;
        DataModule1 = &module;
        if (!module.DataModuleCreate()) {
            std::fprintf(stderr, "the database did not open\n");
            return 1;
        }
        group = GroupTree::Add(QStringLiteral("导入"), ContactRootGroupId);
        module.ADOConnection1().close();
        DataModule1 = nullptr;
        QFile::copy(folder + QStringLiteral("/pravik.db"), templateDb);
    }
    const QString self = QCoreApplication::applicationFilePath();

    for (const int total : sizes) {
        const QString csv = dir.filePath(QStringLiteral("contacts.csv"));
        const QString txt = dir.filePath(QStringLiteral("contacts.txt"));
        const QString xlsx = dir.filePath(QStringLiteral("contacts.xlsx"));
        if (!writeFiles(csv, txt, xlsx, total)) {
            std::fprintf(stderr, "writing the files failed\n");
            return 1;
        }
        const QByteArray expected = QByteArray::number(total) + ' ' + QByteArray::number(total);
        std::vector<double> program, bare;
        long peak = 0;
        QFile script(dir.filePath(QStringLiteral("floor.sql")));
        if (!script.open(QIODevice::WriteOnly) || script.write(floorScript(csv, group)) < 0 || !script.flush()) {
            std::fprintf(stderr, "writing the floor's script failed\n");
            return 1;
        }
        script.close();
        for (int run = 0; run < Runs; ++run) {
            const QString folder = freshFolder(dir.path(), templateDb, QStringLiteral("program"));
            const Outcome mine =
                runProcess({self, QStringLiteral("--child"), folder, QStringLiteral("csv"), csv, QString::number(group)});
            const QList<QByteArray> lines = mine.output.trimmed().split('\n');
            if (mine.seconds < 0 || lines.value(0) != expected) {
                std::fprintf(stderr, "the import gave \"%s\", not \"%s\"\n", mine.output.trimmed().constData(),
                             expected.constData());
                return 1;
            }
            // The import itself, as a user starts it in the running program
            // (the child's own start, some 0.4 s, is not the import's).
            program.push_back(lines.value(1).toDouble());
            peak = std::max(peak, mine.peakMb);
            const QString bareFolder = freshFolder(dir.path(), templateDb, QStringLiteral("floor"));
            const Outcome floor = runProcess({QStringLiteral("sqlite3"), QStringLiteral("-init"), script.fileName(),
                                              bareFolder + QStringLiteral("/pravik.db"), QStringLiteral(".quit")});
            if (floor.seconds < 0 || !floor.output.trimmed().endsWith(QByteArray(expected).replace(' ', '|'))) {
                std::fprintf(stderr, "the floor gave \"%s\"\n", floor.output.trimmed().constData());
                return 1;
            }
            bare.push_back(floor.seconds);
        }
        const double p = median(program);
        const double b = median(bare);
        std::printf("CSV  %8d contacts: import %6.2f s, sqlite3 shell %6.2f s: %.2fx (target <= 1.5x); "
                    "peak %ld MB%s\n",
                    total, p, b, p / b, peak, total >= 1000000 ? " (target < 200 MB)" : "");
        for (const auto &[label, kind, file] : {std::tuple{"txt ", "txt", txt}, std::tuple{"xlsx", "xlsx", xlsx}}) {
            const QString folder = freshFolder(dir.path(), templateDb, QStringLiteral("program"));
            const Outcome one = runProcess(
                {self, QStringLiteral("--child"), folder, QString::fromLatin1(kind), file, QString::number(group)});
            if (one.seconds < 0)
                return 1;
            const QList<QByteArray> lines = one.output.trimmed().split('\n');
            if (lines.value(0).split(' ').value(0).toInt() != total) {
                std::fprintf(stderr, "the %s import gave \"%s\", not %d contacts\n", kind,
                             one.output.trimmed().constData(), total);
                return 1;
            }
            std::printf("%s %8d contacts: import %6.2f s (%s imported), peak %ld MB; file %lld MB\n", label, total,
                        lines.value(1).toDouble(), lines.value(0).split(' ').value(0).constData(), one.peakMb,
                        QFileInfo(file).size() >> 20);
        }
    }
    return 0;
}
