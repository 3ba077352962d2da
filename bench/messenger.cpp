// The messenger's roster at company size: 10,000 colleagues in 500
// departments downloaded (records cut from the link's stream and handled)
// and shown in the main window's tree, against a floor that decodes the same
// stream by hand and builds the same tree (20,501 nodes with their texts,
// pictures, colours and counts) in a bare QTreeWidget; then presence changes
// of 1,000 colleagues applied to the tree. A warm-up round, then four
// rounds that take turns at which side goes first; the median counts. When
// the window's tree is not the floor's, the run ends with status 1 and no
// ratio.
//   build/bench/bench_messenger
#include "appfiles.h"
#include "messenger/engine/messengerrecords.h"
#include "messenger/engine/messengerstore.h"
#include "quillcastwindow.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <ctime>

namespace {

constexpr int Departments = 500;
constexpr int Employees = 10000;
constexpr double Target = 1.5;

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
        e.setUserName(i == 0 ? QStringLiteral("DEMO") : QStringLiteral("user%1").arg(i));
        e.nickname = QStringLiteral("同事%1").arg(i);
        e.presence = i % 3 == 0 ? QStringLiteral("联机") : QStringLiteral("断开");
        e.setMobile(QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')));
        stream += Frame(Code::Employee, EncodeDownload(i, Employees - 1, e.encode()));
    }
    // Login complete: the window shows the tree.
    stream += Frame(Code::LoginComplete, LoginCompleteRecord().encode());
    return stream;
}

// ---- the floor: no code of the project from here to the end of the namespace ----

qint32 int32At(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
    return qint32(quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
}

QString shortString(QStringDecoder &gbk, const QByteArray &b, qsizetype at, int room)
{
    const int length = std::min(int(uchar(b.at(at))), room);
    return gbk.decode(QByteArrayView(b.constData() + at + 1, length));
}

struct FloorDepartment {
    qint32 id, parent;
    QString name;
};
struct FloorEmployee {
    qint32 id, department;
    QString nickname, presence, note;
};

QIcon floorIcon(int index)
{
    static QHash<int, QIcon> icons;
    if (const auto it = icons.constFind(index); it != icons.cend())
        return *it;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(QColor::fromHsv((index * 37) % 360, 160, 200));
    painter.drawEllipse(2, 2, 12, 12);
    painter.end();
    return icons.insert(index, QIcon(pixmap)).value();
}

bool offline(const QString &presence)
{
    return presence == QStringLiteral("显示为脱机") || presence == QStringLiteral("断开");
}

// The leanest node: the text is stored, the picture, colour and hint are
// derived when the view asks (as the window's own nodes do).
class FloorItem : public QTreeWidgetItem {
public:
    FloorItem(const QString &text, int picture, const FloorEmployee *employee = nullptr)
        : m_picture(picture), m_employee(employee)
    {
        setText(0, text);
    }
    QVariant data(int column, int role) const override
    {
        if (column == 0 && role == Qt::DecorationRole)
            return floorIcon(m_picture);
        if (column == 0 && m_employee && role == Qt::ForegroundRole)
            return QBrush(offline(m_employee->presence) ? QColor(0x80, 0x80, 0x80) : QColor(Qt::black));
        if (column == 0 && m_employee && role == Qt::ToolTipRole)
            return m_employee->nickname + QLatin1Char('\n') + m_employee->note;
        return QTreeWidgetItem::data(column, role);
    }

private:
    int m_picture;
    const FloorEmployee *m_employee;
};

// The same tree the main window shows after the download, built bare. The
// counts name nobody online while the window has no server connection (as
// here, where the stream is fed without a socket).
// The colleagues stay in employees, which outlives the tree's nodes.
void floorBuild(const QByteArray &stream, QTreeWidget &tree, const QString &ownUser, bool connected,
                QList<FloorEmployee> &employees)
{
    QStringDecoder gbk("GBK", QStringConverter::Flag::Stateless);
    QList<FloorDepartment> departments;
    employees.clear();
    employees.reserve(Employees);
    qint32 ownId = -1;
    for (qsizetype at = 0; at < stream.size();) {
        const char code = stream.at(at);
        const qsizetype record = at + 1 + 8; // code byte, index and count
        if (code == 4) {
            departments.append({int32At(stream, record), int32At(stream, record + 4), shortString(gbk, stream, record + 8, 60)});
            at += 1 + 92;
        } else if (code == 5) {
            const qint32 id = int32At(stream, record);
            if (shortString(gbk, stream, record + 8, 41) == ownUser)
                ownId = id;
            employees.append({id, int32At(stream, record + 4), shortString(gbk, stream, record + 50, 40),
                              shortString(gbk, stream, record + 93, 20), shortString(gbk, stream, record + 114, 172)});
            at += 1 + 424;
        } else {
            at += 1 + 16;
        }
    }
    auto contact = [&](const FloorEmployee &e) {
        const bool off = offline(e.presence);
        const bool plain = off || e.presence == QStringLiteral("联机");
        return new FloorItem(plain ? e.nickname : e.nickname + QStringLiteral("（") + e.presence + QStringLiteral("）"),
                             off ? 6 : 7, &e);
    };
    QHash<qint32, QTreeWidgetItem *> nodes;
    QHash<qint32, int> online;
    QList<QTreeWidgetItem *> roots;
    for (const FloorDepartment &d : std::as_const(departments)) {
        nodes.insert(d.id, new FloorItem(d.name, 2));
    }
    const FloorDepartment &mine = departments.first();
    QTreeWidgetItem *staff = nodes.value(mine.id);
    staff->setText(0, QStringLiteral("公司员工"));
    QTreeWidgetItem *onFolder = new FloorItem(QString(), 5), *offFolder = new FloorItem(QString(), 5);
    staff->addChild(onFolder);
    staff->addChild(offFolder);
    QList<const FloorEmployee *> byId;
    for (const FloorEmployee &e : std::as_const(employees))
        byId.append(&e);
    std::sort(byId.begin(), byId.end(), [](const FloorEmployee *a, const FloorEmployee *b) { return a->id < b->id; });
    int on = 0;
    for (const FloorEmployee *e : std::as_const(byId)) {
        const bool off = offline(e->presence);
        on += off ? 0 : 1;
        (off ? offFolder : onFolder)->addChild(contact(*e));
    }
    onFolder->setText(0, QStringLiteral("联机(%1/%2)").arg(connected ? on : 0).arg(onFolder->childCount()));
    offFolder->setText(0, QStringLiteral("没有联机(0/%1)").arg(offFolder->childCount()));
    for (QTreeWidgetItem *folder : {onFolder, offFolder}) {
        QFont bold = folder->font(0);
        bold.setBold(true);
        folder->setFont(0, bold);
    }
    roots.append(staff);
    for (const FloorDepartment &d : std::as_const(departments)) {
        if (d.id == mine.id)
            continue;
        if (QTreeWidgetItem *parent = nodes.value(d.parent))
            parent->addChild(nodes.value(d.id));
        else
            roots.append(nodes.value(d.id));
    }
    // Colleagues before the sub-departments, in list order.
    for (qsizetype i = employees.size() - 1; i >= 0; --i) {
        const FloorEmployee &e = employees.at(i);
        QTreeWidgetItem *department = nodes.value(e.department);
        if (e.id == ownId || !department || e.department == mine.id)
            continue;
        department->insertChild(0, contact(e));
        online[e.department] += offline(e.presence) || !connected ? 0 : 1;
    }
    for (const FloorDepartment &d : std::as_const(departments)) {
        if (d.id != mine.id)
            nodes.value(d.id)->setText(0, d.name + QStringLiteral("(%1/%2)").arg(online.value(d.id)).arg(nodes.value(d.id)->childCount()));
    }
    tree.addTopLevelItems(roots);
    for (const FloorDepartment &d : std::as_const(departments))
        nodes.value(d.id)->setExpanded(true);
    tree.setCurrentItem(staff);
}

} // namespace

namespace {

void dump(QTreeWidgetItem *node, QStringList &lines)
{
    lines.append(node->text(0));
    for (int i = 0; i < node->childCount(); ++i)
        dump(node->child(i), lines);
}

QStringList dump(QTreeWidget *tree)
{
    QStringList lines;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        dump(tree->topLevelItem(i), lines);
    return lines;
}

// Milliseconds of CPU time of this thread: on a shared machine the other
// programs' load does not count against either side.
double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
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

    QList<double> floors, shownTimes, ratios, presenceTimes;
    int nodes = 0;
    // Round 0 warms up (fonts, styles, the first windows) and is not
    // counted; the rounds after it take turns at which side goes first, so
    // that neither always builds on the other's leftover heap.
    for (int round = 0; round < 5; ++round) {
        QList<FloorEmployee> floorEmployees;
        std::unique_ptr<QTreeWidget> bare;
        std::unique_ptr<TQuillcastX> window;
        double floor = 0, shown = 0;
        // The floor: the same tree from the same bytes in a bare view, on screen.
        auto runFloor = [&] {
            bare = std::make_unique<QTreeWidget>();
            bare->resize(290, 600);
            // Rows of one height, as the window's tree has them.
            bare->setUniformRowHeights(true);
            bare->show();
            QCoreApplication::processEvents();
            const double start = threadMs();
            floorBuild(stream, *bare, QStringLiteral("DEMO"), false, floorEmployees);
            QCoreApplication::processEvents();
            floor = threadMs() - start;
        };
        // Downloaded through the link and the session, and shown in the main
        // window's tree at login complete.
        auto runOurs = [&] {
            window = std::make_unique<TQuillcastX>();
            window->settings.userName = QStringLiteral("DEMO");
            window->show();
            // As at a login: the login panel shows and the tree waits hidden.
            emit window->session->loginStarted();
            QCoreApplication::processEvents();
            const double start = threadMs();
            window->session->link.feed(stream);
            QCoreApplication::processEvents();
            shown = threadMs() - start;
        };
        if (round % 2) {
            runFloor();
            runOurs();
        } else {
            runOurs();
            runFloor();
        }
        const QStringList ours = dump(window->TrevUserList);
        nodes = int(ours.size());
        if (ours != dump(bare.get()) || !window->TrevUserList->isVisible()) {
            out << "FAILED: the window's tree is not the floor's, or it is not shown\n";
            return 1;
        }

        // 1,000 colleagues change their presence.
        QByteArray changes;
        for (int i = 0; i < 1000; ++i) {
            PresenceRecord p;
            p.userId = 100000 + i * 7;
            p.presence = i % 2 ? QStringLiteral("忙碌") : QStringLiteral("断开");
            changes += Frame(Code::Presence, p.encode());
        }
        const double start = threadMs();
        window->session->link.feed(changes);
        QCoreApplication::processEvents();
        const double presence = threadMs() - start;
        if (round == 0)
            continue;
        presenceTimes.append(presence);
        floors.append(floor);
        shownTimes.append(shown);
        ratios.append(shown / floor);
        out << "round " << round << ": floor " << floor << " ms, ours " << shown << " ms (" << shown / floor << " x)\n";
    }

    out << "roster: " << Departments << " departments, " << Employees << " employees, " << nodes << " tree nodes\n";
    out << "times are this thread's CPU milliseconds, medians of 4 rounds\n";
    out << "floor (decode by hand, bare QTreeWidget of the same nodes): " << median(floors) << " ms\n";
    out << "download and tree: " << median(shownTimes) << " ms\n";
    out << "ratio: " << median(ratios) << " x floor (target <= " << Target << ")\n";
    out << "1000 presence changes: " << median(presenceTimes) << " ms\n";
    return 0;
}
