// The row count of a grid over a query model.
#include "data/datamodule.h"
#include "widgets/gridrows.h"
#include "programfolder.h"

#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTest>

namespace {

constexpr int Contacts = 603; // more than a query model reads at once

} // namespace

class TestGridRows : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_folder = std::make_unique<ProgramFolder>();
        QVERIFY(m_folder->ok());
        QVERIFY(execAll({QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                        "insert into TableContacts (ContactID, ContactName) select i, 'name' || i from n")
                             .arg(Contacts)}));
    }
    void cleanup() { m_folder.reset(); }

    // A query model not read to its end is counted by the database, with the
    // query's bound values, and is not read further by the count.
    void gridRowCountCountsWithSql()
    {
        QSqlQuery query(DataModule1->ADOConnection1());
        query.prepare("select ContactID, ContactName from TableContacts where ContactID>? order by ContactID;");
        query.addBindValue(2);
        QVERIFY(query.exec());
        QSqlQueryModel model;
        model.setQuery(std::move(query));
        QTableView grid;
        grid.setModel(&model);
        const int fetched = model.rowCount();
        QVERIFY(fetched < Contacts - 2);
        QCOMPARE(GridRowCount(&grid), Contacts - 2);
        QCOMPARE(model.rowCount(), fetched);
    }

private:
    std::unique_ptr<ProgramFolder> m_folder;
};

QTEST_MAIN(TestGridRows)
#include "tst_gridrows.moc"
