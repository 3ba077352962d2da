// The messenger's roster at company size: 10,000 colleagues in 500
// departments downloaded (records cut from the link's stream and handled)
// and shown in the tree, against decoding the same records bare; then
// presence changes of 1,000 colleagues applied to the tree.
//   build/bench/bench_messenger
#include "appfiles.h"
#include "messengerrecords.h"
#include "messengerstore.h"
#include "quillcastwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeWidget>

namespace {

constexpr int Departments = 500;
constexpr int Employees = 10000;

QByteArray downloadStream()
{
    QByteArray stream;
    for (int i = 0; i < Departments; ++i) {
        DepartmentRecord d;
        d.id = i + 1;
        d.parentId = i < 20 ? 0 : (i % 20) + 1;
        d.name = i == 0 ? QStringLiteral("我的联系人") : QStringLiteral("部门%1").arg(i);
        stream += Frame(Code::Department, EncodeDownload(i, Departments - 1, d.encode()));
    }
    for (int i = 0; i < Employees; ++i) {
        EmployeeRecord e;
        e.userId = 100000 + i;
        e.departmentId = 2 + i % (Departments - 1);
        e.userName = i == 0 ? QStringLiteral("DEMO") : QStringLiteral("user%1").arg(i);
        e.nickname = QStringLiteral("同事%1").arg(i);
        e.presence = i % 3 == 0 ? QStringLiteral("联机") : QStringLiteral("断开");
        e.mobile = QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'));
        stream += Frame(Code::Employee, EncodeDownload(i, Employees - 1, e.encode()));
    }
    return stream;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    SetAppDir(dir.path());
    MessengerStore::setPath(dir.filePath(QStringLiteral("store.ini")));
    QTextStream out(stdout);
    const QByteArray stream = downloadStream();

    // Bare: cut the frames and decode the records.
    QElapsedTimer timer;
    timer.start();
    QList<DepartmentRecord> departments;
    QList<EmployeeRecord> employees;
    for (qsizetype at = 0; at < stream.size();) {
        const quint8 code = quint8(stream.at(at));
        const int size = ServerRecordSize(code);
        const QByteArray record = stream.mid(at + 1, size);
        if (code == Code::Department)
            departments.append(DepartmentRecord::decode(record.mid(8)));
        else
            employees.append(EmployeeRecord::decode(record.mid(8)));
        at += 1 + size;
    }
    const qint64 bare = timer.nsecsElapsed();

    // Downloaded through the link and the session, and shown in the tree.
    TQuillcastX window;
    window.settings.userName = QStringLiteral("DEMO");
    window.show();
    timer.restart();
    window.session->link.feed(stream);
    QCoreApplication::processEvents();
    const qint64 shown = timer.nsecsElapsed();
    int nodes = 0;
    std::function<void(QTreeWidgetItem *)> count = [&](QTreeWidgetItem *n) {
        ++nodes;
        for (int i = 0; i < n->childCount(); ++i)
            count(n->child(i));
    };
    for (int i = 0; i < window.TrevUserList->topLevelItemCount(); ++i)
        count(window.TrevUserList->topLevelItem(i));

    // 1,000 colleagues change their presence.
    QByteArray changes;
    for (int i = 0; i < 1000; ++i) {
        PresenceRecord p;
        p.userId = 100000 + i * 7;
        p.presence = i % 2 ? QStringLiteral("忙碌") : QStringLiteral("断开");
        changes += Frame(Code::Presence, p.encode());
    }
    timer.restart();
    window.session->link.feed(changes);
    QCoreApplication::processEvents();
    const qint64 presence = timer.nsecsElapsed();

    out << "roster: " << departments.size() << " departments, " << employees.size() << " employees, " << nodes
        << " tree nodes\n";
    out << "decode bare: " << bare / 1000000.0 << " ms\n";
    out << "download and tree: " << shown / 1000000.0 << " ms (" << double(shown) / double(bare) << " x bare)\n";
    out << "1000 presence changes: " << presence / 1000000.0 << " ms\n";
    return 0;
}
