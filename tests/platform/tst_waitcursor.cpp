// The busy cursor of waits and the pauses of windows the user must answer,
// nested as the program nests them: a box over a wait, a modal window whose
// own exchange waits, a box inside that window.
#include "waitcursor.h"

#include <QApplication>
#include <QCursor>
#include <QTest>

#include <memory>
#include <vector>

class TestWaitCursor : public QObject {
    Q_OBJECT
private slots:
    void nesting_data();
    void nesting();
};

namespace {

bool busy()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

} // namespace

void TestWaitCursor::nesting_data()
{
    // Steps: "w" starts a wait, "p" a pause, "-" ends the latest one started;
    // the cursor after each step: "b" busy, "a" the usual arrow.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("cursors");
    QTest::newRow("a wait") << "w-" << "ba";
    QTest::newRow("waits inside waits") << "ww--" << "bbba";
    QTest::newRow("a box over a wait") << "wp--" << "baba";
    QTest::newRow("a wait inside a modal window") << "pw--" << "abaa";
    QTest::newRow("the window's wait under the sender's") << "wpw---" << "bababa";
    QTest::newRow("a box inside the modal window's wait") << "wpwp----" << "babababa";
}

void TestWaitCursor::nesting()
{
    QFETCH(QString, steps);
    QFETCH(QString, cursors);
    QCOMPARE(steps.size(), cursors.size());
    // Ended in the reverse order of their start, as scopes end.
    std::vector<std::unique_ptr<WaitCursor>> waits;
    std::vector<std::unique_ptr<WaitCursor::Pause>> pauses;
    QString kinds;
    QString seen;
    for (const QChar step : steps) {
        if (step == QLatin1Char('w')) {
            waits.push_back(std::make_unique<WaitCursor>());
            kinds += step;
        } else if (step == QLatin1Char('p')) {
            pauses.push_back(std::make_unique<WaitCursor::Pause>());
            kinds += step;
        } else {
            if (kinds.endsWith(QLatin1Char('w')))
                waits.pop_back();
            else
                pauses.pop_back();
            kinds.chop(1);
        }
        seen += busy() ? QLatin1Char('b') : QLatin1Char('a');
    }
    QCOMPARE(seen, cursors);
    QVERIFY(!QGuiApplication::overrideCursor());
}

QTEST_MAIN(TestWaitCursor)
#include "tst_waitcursor.moc"
