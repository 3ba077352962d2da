// The contact book at size: a database of 200,000 contacts in 50 groups, one
// of them with 50,000 members (the first quarter of the contacts, or with
// "spread" every fourth contact). Measured, each beside the same statements
// run bare on SQLite (sqlite3 C interface, own connection to the same file)
// in the same run:
//   - showing the 50,000-member group in the contact list window: its
//     grid's first screen drawn (the grid shows the first page before the
//     group is counted), beside the same screen drawn by a bare table view
//     of the same size, columns and widths over a bare model of the first
//     page, read the least way (one statement of a page and one row more:
//     the group's memberships in the order of their (GroupID, ContactID)
//     index, each contact once, joined to the contacts); the two images and
//     the rows of the two first pages must be the same; and the first screen
//     until the count is in (the bare run also counts the group's contacts
//     through the index); the grid and its floor take turns, and the ratios
//     of their runs are given as min / median / max;
//   - opening the recipient chooser, and one tick change in its group tree
//     with the whole book ticked (the grid then shows every contact: the
//     bare run counts them and reads the first page in number order);
//   - ticking one contact in the chooser (the mark and the marked count);
//   - searching by number (exact) and by name (fuzzy) in the recipient
//     chooser, each with the first screen of what it found (the bare run:
//     the faster of the same statements and one statement that gives the
//     first page with the count beside it);
//   - marking the 50,000 and handing them over to the SMS sender, whose
//     window opens on them (asking the gateway peer for its channel) and is
//     closed at once;
//   - the duplicate filter over all contacts, beside the least work that
//     gives the same marks (clearing the marks, one GROUP BY of the numbers
//     and the marks written, in one transaction), and copying the 50,000
//     into an empty group (beside a bare INSERT ... SELECT);
//   - the last page of the contact grid over all contacts sorted by name
//     (the bare run reads those rows backwards through the name index).
// Each figure is the median of several runs. Peak memory is ru_maxrss. A
// step that fails (or gives other rows than its floor) ends the run with
// exit status 1 before any figure is printed.
//
//   build/bench/bench_contacts [contacts, default 200000, at least 2000; a quarter of them in the big group] [spread]
#include "appfiles.h"
#include "benchsupport.h"
#include "widgets/checktreeview.h"
#include "pravik/contacts/contactlistpanel.h"
#include "pravik/contacts/contactmodel.h"
#include "pravik/contacts/contacttools.h"
#include "data/datamodule.h"
#include "pravik/contacts/gridqueries.h"
#include "pravik/contacts/handover.h"
#include "messagebox.h"
#include "widgets/progresswindows.h"
#include "sending/composewindow.h"
#include "sending/recipientchooser.h"
#include "widgets/modalwindows.h"
#include "pravik/contacts/rowmarking.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QRadioButton>
#include <QHeaderView>
#include <QImage>
#include <QTableView>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int GroupCount = 50;
constexpr int FirstGroup = 101;
// The members of the big group: a quarter of the contacts (50,000 of the
// default 200,000), the first ones or (Spread) every fourth.
int BigGroupSize = 0;
bool Spread = false;
constexpr int Runs = 5;

// What the bare side read, so that its reads are not optimised away.
volatile size_t BytesRead = 0;

const char *const Surnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴"};

QString mobileOf(int i)
{
    return QStringLiteral("13%1").arg(i, 9, 10, QLatin1Char('0'));
}

QString nameOf(int i)
{
    return QString::fromUtf8(Surnames[i % 10]) + QStringLiteral("客户%1").arg(i);
}

bool populate(int total)
{
    QSqlDatabase db = DataModule1->ADOConnection1();
    QSqlQuery q(db);
    if (!db.transaction())
        return false;
    q.prepare(QStringLiteral("insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (?,?,8)"));
    for (int g = 0; g < GroupCount; ++g) {
        q.addBindValue(FirstGroup + g);
        q.addBindValue(QStringLiteral("分组%1").arg(g + 1));
        if (!q.exec())
            return false;
    }
    QSqlQuery contact(db);
    contact.prepare(QStringLiteral("insert into TableContacts (ContactID, ContactName, ContactMobil1, CoName, Email, Sex,"
                                   " Birthday, province, city, PYBM, irow) values (?,?,?,?,?,?,?,?,?,?,?)"));
    QSqlQuery member(db);
    member.prepare(QStringLiteral("insert into GrpConRelation (GroupID, ContactID) values (?,?)"));
    for (int i = 1; i <= total; ++i) {
        contact.addBindValue(i);
        contact.addBindValue(nameOf(i));
        // Every 20th contact shares its number with the one before it.
        contact.addBindValue(mobileOf(i % 20 == 0 ? i - 1 : i));
        contact.addBindValue(QStringLiteral("公司%1").arg(i % 997));
        contact.addBindValue(i % 3 ? QStringLiteral("c%1@example.cn").arg(i) : QString());
        contact.addBindValue(i % 2 ? QStringLiteral("男") : QStringLiteral("女"));
        contact.addBindValue(QDate(1960 + i % 40, 1 + i % 12, 1 + i % 28).toString(QStringLiteral("yyyy-MM-dd")));
        contact.addBindValue(QStringLiteral("广东"));
        contact.addBindValue(QStringLiteral("广州"));
        contact.addBindValue(QStringLiteral("Z"));
        contact.addBindValue(i); // a book the chooser numbered before
        if (!contact.exec())
            return false;
        const bool big = Spread ? i % 4 == 0 : i <= BigGroupSize;
        const int group = big ? FirstGroup : FirstGroup + 1 + (i % (GroupCount - 1));
        member.addBindValue(group);
        member.addBindValue(i);
        if (!member.exec())
            return false;
    }
    return db.commit();
}

// ---- the bare side: the sqlite3 C interface on a connection of its own ----

struct Bare {
    sqlite3 *db = nullptr;
    ~Bare() { sqlite3_close(db); }

    // Runs a statement with bound values, steps every row and reads every
    // column as text (as a grid would); returns the row count, -1 on failure.
    int run(const QString &sql, const QVariantList &params = {})
    {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "bare: %s\n", sqlite3_errmsg(db));
            return -1;
        }
        std::vector<QByteArray> keep;
        for (int i = 0; i < params.size(); ++i) {
            const QVariant &v = params.at(i);
            if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
                sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
            else {
                keep.push_back(v.toString().toUtf8());
                sqlite3_bind_text(stmt, i + 1, keep.back().constData(), int(keep.back().size()), SQLITE_STATIC);
            }
        }
        int rows = 0;
        int rc = 0;
        m_first = m_firstRowLast = -1;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (rows == 0 && sqlite3_column_count(stmt) > 0) {
                m_first = sqlite3_column_int64(stmt, 0);
                m_firstRowLast = sqlite3_column_int64(stmt, sqlite3_column_count(stmt) - 1);
            }
            ++rows;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                sqlite3_column_text(stmt, c);
                BytesRead = BytesRead + size_t(sqlite3_column_bytes(stmt, c));
            }
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) {
            std::fprintf(stderr, "bare: %s\n", sqlite3_errmsg(db));
            return -1;
        }
        return rows;
    }
    // Runs a statement with bound values and keeps every row's values as a
    // grid model holds them (integers, reals, texts, nulls); the row count,
    // -1 on failure.
    int values(const QString &sql, const QVariantList &params, std::vector<QVector<QVariant>> *rows)
    {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK)
            return -1;
        for (int i = 0; i < params.size(); ++i)
            sqlite3_bind_int64(stmt, i + 1, params.at(i).toLongLong());
        rows->clear();
        const int columns = sqlite3_column_count(stmt);
        int rc = 0;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            QVector<QVariant> row(columns);
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER: row[c] = sqlite3_column_int64(stmt, c); break;
                case SQLITE_FLOAT: row[c] = sqlite3_column_double(stmt, c); break;
                case SQLITE_NULL: break;
                default:
                    row[c] = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)),
                                               sqlite3_column_bytes(stmt, c));
                }
            }
            rows->push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE ? int(rows->size()) : -1;
    }
    // The first column of the first row of a statement; -1 on failure.
    qint64 integer(const QString &sql, const QVariantList &params = {})
    {
        return run(sql, params) >= 1 ? m_first : -1;
    }
    // The last column of the first row of the last statement run; -1 when it had none.
    qint64 firstRowLast() const { return m_firstRowLast; }

private:
    qint64 m_first = -1;
    qint64 m_firstRowLast = -1;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Set when a measured step failed: the figures are then not printed.
bool StepFailed = false;

// Milliseconds of one call, median of Runs; prepare runs untimed before
// each, check untimed after each. A call or check that fails fails the step
// (-1, StepFailed).
double timeIt(const char *what, const std::function<bool()> &work, const std::function<void()> &prepare = {},
              const std::function<bool()> &check = {})
{
    std::vector<double> times;
    for (int i = 0; i < Runs; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer timer;
        timer.start();
        const bool done = work();
        times.push_back(timer.nsecsElapsed() / 1e6);
        if (!done || (check && !check())) {
            std::fprintf(stderr, "a measured step failed: %s\n", what);
            StepFailed = true;
            return -1;
        }
    }
    return median(times);
}

// Milliseconds of Runs runs of program and of floor in turns (the floor
// first every second run), so that the machine's changing pace meets both
// alike; check runs untimed after each program run. A run or check that
// fails fails the step (StepFailed, false).
bool inTurns(const char *what, const std::function<bool()> &program, const std::function<bool()> &check,
             const std::function<bool()> &floor, std::vector<double> *programTimes, std::vector<double> *floorTimes)
{
    const auto timed = [](const std::function<bool()> &work, std::vector<double> *times) {
        QElapsedTimer timer;
        timer.start();
        const bool done = work();
        times->push_back(timer.nsecsElapsed() / 1e6);
        return done;
    };
    for (int i = 0; i < Runs; ++i) {
        const bool done = i % 2 == 0 ? timed(program, programTimes) && (!check || check()) && timed(floor, floorTimes)
                                     : timed(floor, floorTimes) && timed(program, programTimes) && (!check || check());
        if (!done) {
            std::fprintf(stderr, "a measured step failed: %s\n", what);
            StepFailed = true;
            return false;
        }
    }
    return true;
}

// Min, median and max of the ratios of runs taken in turns.
std::array<double, 3> ratioSpread(const std::vector<double> &program, const std::vector<double> &floor)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < program.size() && i < floor.size(); ++i)
        ratios.push_back(program[i] / floor[i]);
    if (ratios.empty())
        return {0, 0, 0};
    std::sort(ratios.begin(), ratios.end());
    return {ratios.front(), ratios[ratios.size() / 2], ratios.back()};
}

// Waits for the grid's count of its rows to come in; false when it did not
// within a minute.
bool waitForCount(ContactGridModel &model)
{
    if (!model.countKnown()) {
        QEventLoop loop;
        QObject::connect(&model, &ContactGridModel::rowsCounted, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return model.countKnown();
}

// The first screenful, which a grid paints on showing.
constexpr int ScreenRows = 40;
void paintFirstScreen(const QAbstractItemModel &model)
{
    for (int row = 0; row < std::min(model.rowCount(), ScreenRows); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            model.data(model.index(row, column));
}

// The floor's model: a page of rows as read, nothing more. It shows them as
// the grid does: the mark as a check box, the row's position in the second
// column, every other value as it is stored.
class BarePageModel : public QAbstractTableModel {
public:
    std::vector<QVector<QVariant>> rows;
    QStringList captions;

    void take(std::vector<QVector<QVariant>> page)
    {
        beginResetModel();
        rows = std::move(page);
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(rows.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(captions.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const QVariant &value = rows[size_t(index.row())].at(index.column());
        if (index.column() == 0)
            return role == Qt::CheckStateRole ? QVariant(value.toInt() ? Qt::Checked : Qt::Unchecked) : QVariant();
        if (role != Qt::DisplayRole)
            return QVariant();
        return index.column() == 1 ? QVariant(index.row() + 1) : value;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        return orientation == Qt::Horizontal && role == Qt::DisplayRole ? QVariant(captions.value(section)) : QVariant();
    }
};

// Whether the grid's first rows hold the values of the page, field by field.
bool samePage(const ContactGridModel &model, const std::vector<QVector<QVariant>> &page)
{
    if (page.empty() || model.rowCount() < int(page.size()))
        return false;
    for (size_t row = 0; row < page.size(); ++row) {
        for (int column = 0; column < page[row].size(); ++column) {
            const QVariant grid = model.value(int(row), column);
            const QVariant &floor = page[row].at(column);
            if (grid.isNull() != floor.isNull() || grid.toString() != floor.toString())
                return false;
        }
    }
    return true;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void line(const char *what, double program, double bare)
{
    std::printf("%-44s %9.1f ms   bare %9.1f ms   ratio %5.2f\n", what, program, bare, bare > 0 ? program / bare : 0.0);
}

GridScope groupScope()
{
    GridScope scope;
    scope.groupId = FirstGroup;
    return scope;
}

int fieldIndex(TselectFom &chooser, const QString &caption)
{
    const QList<ChooserField> fields = chooser.Fields();
    for (int i = 0; i < fields.size(); ++i) {
        if (fields.at(i).caption == caption)
            return i;
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MsgBox::setRecording(true);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int total = argc > 1 ? std::max(2000, QByteArray(argv[1]).toInt()) : 200000;
    BigGroupSize = total / 4;
    Spread = argc > 2 && QByteArray(argv[2]) == "spread";

    QTemporaryDir dir;
    SetAppDir(dir.path());
    TDataModule1 module;
    DataModule1 = &module;
    if (!module.DataModuleCreate()) {
        std::fprintf(stderr, "the database did not open\n");
        return 1;
    }
    QElapsedTimer fill;
    fill.start();
    if (!populate(total)) {
        std::fprintf(stderr, "filling the database failed\n");
        return 1;
    }
    ExecSqlStatement(QStringLiteral("analyze"));
    std::printf("%d contacts in %d groups (group %d: %d members, %s), filled in %.1f s\n", total, GroupCount,
                FirstGroup, BigGroupSize, Spread ? "every fourth contact" : "the first ones", fill.nsecsElapsed() / 1e9);

    Bare bare;
    if (sqlite3_open_v2(module.databasePath().toUtf8().constData(), &bare.db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        std::fprintf(stderr, "the bare connection did not open\n");
        return 1;
    }
    sqlite3_busy_timeout(bare.db, 5000);

    // ---- showing the group ----
    // The contact list window shows the group (as the main window's tree
    // does) and its grid's first screen is drawn once; the grid shows its
    // first page before the group is counted (the count comes in from a
    // thread of its own). Beside it the floor of the same screen: the first
    // page read bare the least way (one statement of a page and one row more,
    // which tells that more rows follow: the group's memberships in the order
    // of their (GroupID, ContactID) index, each contact once by a GROUP BY
    // that follows that order, joined to the contacts) into a bare model,
    // shown in a bare table view of the grid's size with the same columns at
    // the same widths, and drawn once. Then the same until the count is in,
    // beside the floor's screen and a bare count of the group's contacts
    // through the index.
    const GridStatement statement = GridQueries::Build(GridQueries::VisibleColumns(66), groupScope());
    TContactListsForm list;
    list.ShownGroupId = FirstGroup;
    list.resize(1000, 700);
    list.show();
    QCoreApplication::processEvents();
    // Each screen is drawn into an image of the grid's size, opaque, as a
    // window's backing store takes it.
    QImage listImage(list.dbgrid1->size(), QImage::Format_RGB32);
    auto listScreen = [&] {
        list.getGroupfield(66);
        list.ShowRowCount();
        list.dbgrid1->render(&listImage);
        ContactGridModel &model = *list.GridModel();
        return !model.countKnown() && model.rowCount() == ContactGridModel::PageSize &&
               model.contactIdAt(ScreenRows - 1) > 0;
    };
    auto listCounted = [&] { return waitForCount(*list.GridModel()) && list.RowCount() == BigGroupSize; };
    // Once untimed: what the grid's screen shows, its size, and each
    // column's width or that it is hidden, as the first screen has them
    // (the number column widens once the count is in).
    if (!listScreen()) {
        std::fprintf(stderr, "the contact list did not show the group\n");
        return 1;
    }
    const QSize gridSize = list.dbgrid1->size();
    const QHeaderView *gridHeader = list.dbgrid1->horizontalHeader();
    QList<int> widths;
    for (int c = 0; c < gridHeader->count(); ++c)
        widths << (gridHeader->isSectionHidden(c) ? -1 : gridHeader->sectionSize(c));
    if (!listCounted()) {
        std::fprintf(stderr, "the contact list did not count the group\n");
        return 1;
    }

    BarePageModel bareModel;
    bareModel.captions = statement.captions;
    QTableView bareView;
    bareView.setSelectionBehavior(QAbstractItemView::SelectRows);
    bareView.verticalHeader()->hide();
    bareView.setModel(&bareModel);
    bareView.resize(gridSize);
    bareView.show();
    QImage bareImage(gridSize, QImage::Format_RGB32);
    QCoreApplication::processEvents();
    const QVariantList pageParams{FirstGroup, ContactGridModel::PageSize + 1};
    const QString firstPage = QStringLiteral("select ") + statement.selectList +
                              QStringLiteral(" from GrpConRelation join TableContacts on "
                                             "TableContacts.ContactID=GrpConRelation.ContactID where "
                                             "GrpConRelation.GroupID=? group by GrpConRelation.ContactID order by "
                                             "GrpConRelation.ContactID limit ?");
    auto bareScreen = [&] {
        std::vector<QVector<QVariant>> page;
        if (bare.values(firstPage, pageParams, &page) != ContactGridModel::PageSize + 1)
            return false;
        page.pop_back(); // it only tells that more rows follow
        bareModel.take(std::move(page));
        QHeaderView *header = bareView.horizontalHeader();
        for (int c = 0; c < widths.size(); ++c) {
            header->setSectionHidden(c, widths.at(c) < 0);
            if (widths.at(c) >= 0)
                header->resizeSection(c, widths.at(c));
        }
        bareView.setCurrentIndex(bareModel.index(0, GridQueries::FirstViewColumn));
        bareView.render(&bareImage);
        return true;
    };
    // The floor too once untimed, as the grid was.
    if (!bareScreen()) {
        std::fprintf(stderr, "the bare first page did not come\n");
        return 1;
    }
    std::vector<double> listShows, bareShows, listCounts, bareCounts;
    inTurns("show the group (first screen)", listScreen, listCounted, bareScreen, &listShows, &bareShows);
    // Both drew the same screen from the same rows.
    if (bareImage != listImage) {
        std::fprintf(stderr, "the floor's first screen is not the grid's\n");
        StepFailed = true;
    }
    if (!samePage(*list.GridModel(), bareModel.rows)) {
        std::fprintf(stderr, "the floor's first page is not the grid's\n");
        StepFailed = true;
    }
    inTurns("show the group (counted)", [&] { return listScreen() && listCounted(); }, {}, [&] {
        return bareScreen() && bare.integer(QStringLiteral("select count(distinct ContactID) from GrpConRelation "
                                                           "where GroupID=?"),
                                            {FirstGroup}) == BigGroupSize;
    }, &listCounts, &bareCounts);

    // ---- opening the recipient chooser, a tick in its tree, a tick on a row ----
    double chooserOpen = 0, treeTick = 0, rowTick = 0;
    {
        QPointer<TselectFom> chooser;
        chooserOpen = timeIt("open the recipient chooser", [&] {
            chooser = new TselectFom;
            chooser->FormShow();
            return chooser->ShownRowCount() == std::min(total, 10000);
        }, [&] { delete chooser; });
        treeTick = timeIt("one tick in its tree", [&] {
            chooser->TreeView1MouseDown();
            paintFirstScreen(*chooser->DBGrid1->model());
            return chooser->ShownRowCount() == total;
        });
        int row = 0;
        rowTick = timeIt("one tick on a row", [&] {
            chooser->DBGrid1CellClick(chooser->DBGrid1->model()->index(row++, 3));
            chooser->Timer1Timer();
            return chooser->CountSelected() == row;
        });
        delete chooser;
    }
    const double bareOpen = timeIt("bare chooser opening", [&] {
        return bare.run(QStringLiteral("update tablecontacts set iSselect=0 where iSselect<>0")) == 0 &&
               bare.run(QStringLiteral("select count(*) from tablecontacts where ContactID in "
                                       "(select ContactID from tablecontacts order by ContactID limit 10000)")) == 1 &&
               bare.run(QStringLiteral("select * from tablecontacts where ContactID in (select ContactID from "
                                       "tablecontacts order by ContactID limit 10000) order by irow, ContactID "
                                       "limit 128")) == 128;
    });
    const double bareTree = timeIt("bare tree tick", [&] {
        return bare.run(QStringLiteral("update tablecontacts set iSselect=0 where iSselect<>0")) == 0 &&
               bare.run(QStringLiteral("select count(*) from tablecontacts")) == 1 &&
               bare.run(QStringLiteral("select * from tablecontacts order by irow, ContactID limit 128")) == 128;
    });
    int bareRow = 100;
    const double bareTick = timeIt("bare row tick", [&] {
        return bare.run(QStringLiteral("update tablecontacts set iSselect=1 where ContactID=?"), {bareRow++}) == 0 &&
               bare.run(QStringLiteral("select count(*) from tablecontacts where iSselect<>0")) == 1;
    });
    ExecSqlStatement(QStringLiteral("update tablecontacts set iSselect=0 where iSselect<>0"));

    // ---- the last page of the grid sorted by name ----
    const GridStatement everyone = GridQueries::Build(GridQueries::VisibleColumns(66), GridScope());
    // The grid counted (the row of the last contact is known), its pages
    // read again for the new order before each run.
    double lastPage = 0;
    int lastContact = 0;
    {
        ContactGridModel model;
        if (!model.open(everyone) || model.settledRowCount() != total) {
            std::fprintf(stderr, "the grid of all contacts did not open with its %d rows\n", total);
            return 1;
        }
        const int nameColumn = model.fieldIndex(QStringLiteral("ContactName"));
        lastPage = timeIt("last page sorted by name", [&] {
            for (int column = 0; column < model.columnCount(); ++column)
                model.data(model.index(total - 1, column));
            lastContact = model.contactIdAt(total - 1);
            return model.rowCount() == total && lastContact > 0;
        }, [&] { model.setSort(nameColumn, ContactGridModel::Ascending); });
    }
    const double bareLastPage = timeIt("bare last page", [&] {
        return bare.run(QStringLiteral("select ") + everyone.selectList + everyone.fromWhere +
                        QStringLiteral(" order by TableContacts.ContactName desc, TableContacts.ContactID desc "
                                       "limit 128")) == 128;
    });
    // Both ended on the same contact (the bare run's first row is the last).
    if (bare.integer(QStringLiteral("select ContactID from TableContacts order by ContactName desc, ContactID desc "
                                    "limit 1")) != lastContact) {
        std::fprintf(stderr, "the grid's last row is not the contact whose name sorts last\n");
        StepFailed = true;
    }
    // The same page read by OFFSET from the start, as a grid without keys does.
    const double offsetLastPage = timeIt("bare last page by offset", [&] {
        return bare.run(QStringLiteral("select ") + everyone.selectList + everyone.fromWhere +
                            QStringLiteral(" order by TableContacts.ContactName, TableContacts.ContactID "
                                           "limit 128 offset ?"),
                        {total - 128}) == 128;
    });

    // ---- searching in the recipient chooser ----
    double searchNumber = 0, searchName = 0;
    // A number of the book that no other contact shares (every 20th
    // contact takes the number of the one before it).
    int numbered = total / 2 + 1;
    while (numbered % 20 == 0 || numbered % 20 == 19)
        ++numbered;
    const QString number = mobileOf(numbered);
    // Contact 12345 and those whose number starts with its digits.
    const QString name = QStringLiteral("客户%1").arg(1 + (12345 - 1) % total);
    int nameRows = 0;
    {
        TselectFom chooser;
        chooser.FormShow();
        const int mobileField = fieldIndex(chooser, QStringLiteral("手机或小灵通1"));
        const int nameField = fieldIndex(chooser, QStringLiteral("姓名"));
        if (mobileField < 0 || nameField < 0) {
            std::fprintf(stderr, "the chooser offers no number or name field\n");
            return 1;
        }
        // A search ends with its grid's first screen painted.
        auto firstScreen = [&chooser] { paintFirstScreen(*chooser.DBGrid1->model()); };
        searchNumber = timeIt("search by number", [&] {
            chooser.Button1Click();
            firstScreen();
            return chooser.ShownRowCount() == 1;
        }, [&] {
            chooser.ComboBox1->setCurrentIndex(mobileField);
            chooser.RadioButton2->setChecked(true);
            chooser.Edit1->setText(number);
        });
        searchName = timeIt("search by name", [&] {
            chooser.Button1Click();
            firstScreen();
            nameRows = chooser.ShownRowCount();
            return nameRows > 0;
        }, [&] {
            chooser.ComboBox1->setCurrentIndex(nameField);
            chooser.RadioButton1->setChecked(true);
            chooser.Edit1->setText(name);
        });
    }
    // The chooser's search clears the marks, counts what it found and reads
    // the first page (what its first screen shows) in number order. Its floor
    // is the faster of two plain ways to do that on the bare connection: the
    // chooser's own statements (the page asking for no more rows than were
    // counted, so that walking the number index stops at the last one
    // found), or one statement that gives the page with the count of all
    // found beside it (one pass where the search reads the whole table).
    auto clearMarks = [&] {
        return bare.run(QStringLiteral("update tablecontacts set iSselect=0 where iSselect<>0")) == 0;
    };
    auto countThenPage = [&](const QString &condition, const QVariant &value, int rows) {
        if (!clearMarks())
            return false;
        const qint64 found = bare.integer(QStringLiteral("select count(*) from tablecontacts where ") + condition, {value});
        const int page = int(std::min<qint64>(found, 128));
        return found == rows && bare.run(QStringLiteral("select * from tablecontacts where ") + condition +
                                             QStringLiteral(" order by irow, ContactID limit ? offset ?"),
                                         {value, page, 0}) == page;
    };
    auto pageWithCount = [&](const QString &condition, const QVariant &value, int rows) {
        const int page = std::min(rows, 128);
        return clearMarks() &&
               bare.run(QStringLiteral("select *, count(*) over () from tablecontacts where ") + condition +
                            QStringLiteral(" order by irow, ContactID limit ?"),
                        {value, page}) == page &&
               bare.firstRowLast() == rows;
    };
    auto bareSearch = [&](const QString &condition, const QVariant &value, int rows) {
        return std::min(timeIt("bare search, count then page", [&] { return countThenPage(condition, value, rows); }),
                        timeIt("bare search, page with count", [&] { return pageWithCount(condition, value, rows); }));
    };
    const double bareNumber = bareSearch(QStringLiteral("ContactMobil1=?"), number, 1);
    const double bareName = bareSearch(QStringLiteral("ContactName like ?"), QLatin1Char('%') + name + QLatin1Char('%'), nameRows);

    // ---- marking the group and handing it over ----
    auto unmark = [] { ExecSqlStatement(QStringLiteral("update TableContacts set selected=0 where selected<>0")); };
    auto markedAre = [&](int count) {
        return bare.integer(QStringLiteral("select count(*) from TableContacts where selected<>0")) == count;
    };
    int staged = 0;
    GatewayPeer gateway;
    if (!StartBenchGateway(gateway, 1000000)) {
        std::fprintf(stderr, "the gateway peer did not start\n");
        return 1;
    }
    ModalStandIn::answerWith<TSendSMSForm>(QDialog::Rejected);
    const double markProgram = timeIt("mark the group", [&] { return RowMarking::MarkAll(groupScope()); }, unmark,
                                      [&] { return markedAre(BigGroupSize); });
    const double handOverProgram = timeIt("hand over", [&] {
        const HandOverResult result = HandOverMarkedContacts(SenderKind::Sms, nullptr, FirstGroup);
        staged = result.staged;
        return result.marked == BigGroupSize && staged > 0;
    });
    const double stageOnly = timeIt("staging", [&] { return StageMarkedForSender(SenderKind::Sms, FirstGroup) == staged; });
    const QString groupMembers =
        QStringLiteral("ContactID in (select ContactID from GrpConRelation where GroupID=%1)").arg(FirstGroup);
    const double markBare = timeIt("bare marking", [&] {
        return bare.run(QStringLiteral("update TableContacts set selected=1 where ") + groupMembers) == 0;
    }, unmark, [&] { return markedAre(BigGroupSize); });
    const double handOverBare = timeIt("bare staging", [&] {
        return bare.run(QStringLiteral("begin")) == 0 && bare.run(QStringLiteral("delete from tempMobileAll")) == 0 &&
               bare.run(QStringLiteral("insert into tempMobileAll (phone,contactname,contactid,iType)"
                                       " select ContactMobil1, max(ContactName), max(ContactID),"
                                       " iif(substr(ContactMobil1,1,1)='0',1,0) from TableContacts"
                                       " where selected<>0 and ") +
                        groupMembers +
                        QStringLiteral(" and ContactMobil1 is not null and ContactMobil1<>'' group by ContactMobil1")) ==
                   0 &&
               bare.run(QStringLiteral("commit")) == 0;
    }, {}, [&] { return bare.integer(QStringLiteral("select count(*) from tempMobileAll")) == staged; });
    // ---- duplicate filter and copy to a group ----
    const double dupProgram =
        timeIt("duplicate filter", [&] { return ContactTools::MarkDuplicates(ContactModel::AllContactsId, QStringLiteral("ContactMobil1")); },
               unmark);
    const int dupProgramMarked = QueryInteger(QStringLiteral("select count(*) from TableContacts where selected<>0"));
    // The floor: clear the marks, then one GROUP BY finds each number held
    // more than once with its lowest ContactID, and every other contact of
    // such a number is marked; one transaction.
    const double dupBare = timeIt("bare duplicate marks", [&] {
        return bare.run(QStringLiteral("begin")) == 0 &&
               bare.run(QStringLiteral("update TableContacts set selected=0 where selected<>0")) == 0 &&
               bare.run(QStringLiteral("update TableContacts set selected=1 where ContactID in (select c.ContactID "
                                       "from TableContacts c join (select ContactMobil1 as m, min(ContactID) as k "
                                       "from TableContacts where ContactMobil1<>'' group by ContactMobil1 having "
                                       "count(*)>1) d on c.ContactMobil1=d.m and c.ContactID>d.k)")) == 0 &&
               bare.run(QStringLiteral("commit")) == 0;
    }, unmark);
    const int dupMarked = QueryInteger(QStringLiteral("select count(*) from TableContacts where selected<>0"));
    if (dupProgramMarked != dupMarked) {
        std::fprintf(stderr, "the duplicate filter marked %d contacts, the floor %d\n", dupProgramMarked, dupMarked);
        StepFailed = true;
    }
    const int copyTarget = FirstGroup + GroupCount;
    ExecSqlStatement(QStringLiteral("insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (%1,'copy',8)")
                         .arg(copyTarget));
    const QString emptyTarget = QStringLiteral("delete from GrpConRelation where GroupID=%1").arg(copyTarget);
    auto copied = [&] {
        return bare.integer(QStringLiteral("select count(*) from GrpConRelation where GroupID=?"), {copyTarget}) ==
               BigGroupSize;
    };
    const double copyProgram = timeIt("copy to a group", [&] { return ContactTools::CopyMarkedToGroups(FirstGroup, {copyTarget}); },
                                      [&] {
                                          unmark();
                                          RowMarking::MarkAll(groupScope());
                                          ExecSqlStatement(emptyTarget);
                                      },
                                      copied);
    const double copyBare = timeIt("bare copy", [&] {
        return bare.run(QStringLiteral("insert into GrpConRelation (GroupID, ContactID) select %1, ContactID from "
                                       "GrpConRelation where GroupID=%2")
                            .arg(copyTarget)
                            .arg(FirstGroup)) == 0;
    }, [&] { ExecSqlStatement(emptyTarget); }, copied);
    FreeNewProcessForm();
    if (StepFailed)
        return 1;

    std::printf("\n");
    line("show the group (first screen drawn)", median(listShows), median(bareShows));
    line("  until its count is in", median(listCounts), median(bareCounts));
    line("open the recipient chooser", chooserOpen, bareOpen);
    line("one tick in its tree (whole book shown)", treeTick, bareTree);
    line("one tick on a row (mark and count)", rowTick, bareTick);
    line("search by number (chooser, exact)", searchNumber, bareNumber);
    line("search by name (chooser, like, rows found)", searchName, bareName);
    line("mark the group (全选)", markProgram, markBare);
    line("hand over to the SMS sender", handOverProgram, handOverBare);
    line("  of which staging into tempMobileAll", stageOnly, handOverBare);
    line("last page of the grid sorted by name", lastPage, bareLastPage);
    std::printf("%-44s %9.1f ms\n", "  (the same page by offset, bare)", offsetLastPage);
    line("duplicate filter, all contacts (marks)", dupProgram, dupBare);
    std::printf("%-44s %d contacts marked (floor: %d); target <= 1.5 x the floor\n", "", dupProgramMarked,
                dupMarked);
    line("copy the group into an empty group", copyProgram, copyBare);
    std::printf("\nrows staged: %d (of %d marked; numbers shared by two contacts count once)\n", staged, BigGroupSize);
    const auto [showLow, showMiddle, showHigh] = ratioSpread(listShows, bareShows);
    const auto [countLow, countMiddle, countHigh] = ratioSpread(listCounts, bareCounts);
    std::printf("showing a group, the runs in turns, min / median / max: %.2f / %.2f / %.2f x the bare first screen "
                "(target <= 2); counted: %.2f / %.2f / %.2f x the bare first screen and count\n",
                showLow, showMiddle, showHigh, countLow, countMiddle, countHigh);
    const double peak = peakMegabytes();
    std::printf("peak memory: %.1f MB (target < 200 MB)\n", peak);
    DataModule1 = nullptr;
    return 0;
}
