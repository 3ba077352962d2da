#include "windowfit.h"

#include "windowstacking.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>

namespace {

QString NameOf(const QWidget *window)
{
    return QString::fromLatin1(window->metaObject()->className()) + QStringLiteral(" '") + window->windowTitle() +
           QLatin1Char('\'');
}

QString SizeText(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString RectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3").arg(r.x()).arg(r.y()).arg(SizeText(r.size()));
}

// A button by its text, else by its object name.
QString ButtonName(const QAbstractButton *button)
{
    return button->text().isEmpty() ? button->objectName() : button->text();
}

// The visible buttons and fields of window that reach outside it (those a
// scroll area scrolls to, and its own parts, aside), by text or object name.
QStringList ControlsOutside(const QWidget *window)
{
    QStringList outside;
    for (const QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->window() != window || !(qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w) ||
                                 qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w)))
            continue;
        bool scrolled = qobject_cast<const QAbstractScrollArea *>(w->parentWidget());
        for (const QWidget *p = w->parentWidget(); p && p != window && !scrolled; p = p->parentWidget()) {
            const auto *scroll = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
            scrolled = scroll && scroll->viewport() == p;
        }
        if (scrolled || window->rect().contains(QRect(w->mapTo(window, QPoint(0, 0)), w->size())))
            continue;
        const auto *button = qobject_cast<const QAbstractButton *>(w);
        outside << (button ? ButtonName(button) : w->objectName()) +
                       QStringLiteral(" (%1 at %2)")
                           .arg(QString::fromLatin1(w->metaObject()->className()),
                                RectText(QRect(w->mapTo(window, QPoint(0, 0)), w->size())));
    }
    return outside;
}

// The room a button's style leaves for its text and icon (a push button's
// inside within its border and padding, a check box's beside its box), and
// the room those need.
struct TextRoom {
    QSize inside, needed;
};

// The room the button's label is drawn in and what its text needs (the
// widest line, the height of its lines), its icon beside or above it as the
// style puts it; an empty needed size where no text shows.
TextRoom RoomOf(const QAbstractButton *button)
{
    const QString text = button->text();
    if (text.isEmpty())
        return {};
    const QFontMetrics metrics = button->fontMetrics();
    QSize needed = metrics.size(Qt::TextShowMnemonic, text);
    const QSize icon = button->icon().isNull() ? QSize() : button->iconSize();
    const QStyle *style = button->style();
    if (const auto *tool = qobject_cast<const QToolButton *>(button)) {
        Qt::ToolButtonStyle shows = tool->toolButtonStyle();
        if (shows == Qt::ToolButtonFollowStyle)
            shows = Qt::ToolButtonStyle(style->styleHint(QStyle::SH_ToolButtonStyle, nullptr, tool));
        if (shows == Qt::ToolButtonIconOnly && icon.isValid())
            return {};
        if (shows == Qt::ToolButtonTextUnderIcon && icon.isValid())
            needed = QSize(qMax(needed.width(), icon.width()), needed.height() + 4 + icon.height());
        else if (shows == Qt::ToolButtonTextBesideIcon && icon.isValid())
            needed = QSize(needed.width() + 4 + icon.width(), qMax(needed.height(), icon.height()));
        // The label's room: the button less its frame (and its menu arrow's part).
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tool);
        QSize inside = tool->size() - QSize(2 * frame, 2 * frame);
        if (tool->popupMode() == QToolButton::MenuButtonPopup)
            inside.rwidth() -= style->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, tool);
        return {inside, needed};
    }
    if (icon.isValid())
        needed = QSize(needed.width() + 4 + icon.width(), qMax(needed.height(), icon.height()));
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (const auto *push = qobject_cast<const QPushButton *>(button)) {
        if (push->isFlat())
            option.features |= QStyleOptionButton::Flat;
        if (push->menu())
            option.features |= QStyleOptionButton::HasMenu;
        if (push->autoDefault() || push->isDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
    } else if (qobject_cast<const QCheckBox *>(button)) {
        contents = QStyle::SE_CheckBoxContents;
    } else if (qobject_cast<const QRadioButton *>(button)) {
        contents = QStyle::SE_RadioButtonContents;
    } else {
        return {}; // a button that draws itself
    }
    QSize inside = style->subElementRect(contents, &option, button).size();
    if (option.features & QStyleOptionButton::HasMenu)
        inside.rwidth() -= style->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, button);
    return {inside, needed};
}

// The visible buttons of window whose text does not fit the room their style
// leaves it, by text.
QStringList TextsCut(const QWidget *window)
{
    QStringList cut;
    for (const QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (!b->isVisible() || b->window() != window)
            continue;
        const TextRoom room = RoomOf(b);
        if (room.needed.isEmpty() ||
            (room.inside.width() >= room.needed.width() && room.inside.height() >= room.needed.height()))
            continue;
        cut << b->text() + QStringLiteral(" (%1 %2, its text needs %3 inside, it has %4)")
                               .arg(QString::fromLatin1(b->metaObject()->className()), SizeText(b->size()),
                                    SizeText(room.needed), SizeText(room.inside));
    }
    return cut;
}

// The part of w that its parents up to its window let show, in the window's
// coordinates.
QRect ShownPart(const QWidget *w)
{
    QRect shown(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    for (const QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        shown &= QRect(p->mapTo(p->window(), QPoint(0, 0)), p->size());
    return shown;
}

// Whether over is drawn after under where they meet: of the children of
// their nearest common parent, the one that holds over comes later.
bool DrawnAbove(const QWidget *over, const QWidget *under)
{
    const QWidget *below = under;
    for (const QWidget *p = under->parentWidget(); p; below = p, p = p->parentWidget()) {
        if (!p->isAncestorOf(over))
            continue;
        const QWidget *above = over;
        while (above->parentWidget() != p)
            above = above->parentWidget();
        return p->children().indexOf(above) > p->children().indexOf(below);
    }
    return false;
}

// The visible buttons of window that another widget is drawn over (a
// dialog's size grip in a corner of its last button), by text.
QStringList ButtonsCovered(const QWidget *window)
{
    QStringList covered;
    QList<std::pair<const QWidget *, QRect>> shown;
    for (const QWidget *w : window->findChildren<QWidget *>())
        if (w->isVisible() && w->window() == window)
            shown.append({w, ShownPart(w)});
    for (const auto &[b, button] : shown) {
        if (!qobject_cast<const QAbstractButton *>(b))
            continue;
        for (const auto &[w, part] : shown) {
            if (w == b || w->isAncestorOf(b) || b->isAncestorOf(w))
                continue;
            const QRect over = part & button;
            if (!over.isEmpty() && DrawnAbove(w, b))
                covered << ButtonName(static_cast<const QAbstractButton *>(b)) + QStringLiteral(" (under ") +
                               QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" at ") +
                               RectText(over) + QLatin1Char(')');
        }
    }
    return covered;
}

// How far apart two colours are: the sum of their channels' differences.
int Distance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

// The colour most of the pixels of image (or of its row y) have: the ground
// things are drawn on.
QRgb GroundOf(const QImage &image, int y = -1)
{
    QHash<QRgb, int> count;
    for (int row = y < 0 ? 0 : y; row < (y < 0 ? image.height() : y + 1); ++row)
        for (int x = 0; x < image.width(); ++x)
            ++count[image.pixel(x, row)];
    QRgb ground = 0;
    int most = -1;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > most)
            std::tie(ground, most) = std::pair{it.key(), it.value()};
    return ground;
}

// Colours a user tells apart from the ground (a greyed arrow still counts).
constexpr int InkDistance = 24;

// Whether ink (a pixel that shows, row by row) forms a mark more than a
// stroke: once the lines that run across most of it (a button's edge, a
// frame, a bevel) are set aside, what is left spans at least two rows and
// three columns.
bool FormsMark(const QList<QList<bool>> &ink)
{
    const int h = int(ink.size()), w = h ? int(ink.first().size()) : 0;
    QList<int> inRow(h), inColumn(w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ink[y][x])
                ++inRow[y], ++inColumn[x];
    QSet<int> rows, columns;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ink[y][x] && inRow[y] * 5 < w * 4 && inColumn[x] * 5 < h * 4)
                rows << y, columns << x;
    return rows.size() >= 2 && columns.size() >= 3;
}

// The pixels of image that show on the ground of their row (a button's
// shading runs from top to bottom).
QList<QList<bool>> InkOf(const QImage &image)
{
    QList<QList<bool>> ink(image.height(), QList<bool>(image.width()));
    for (int y = 0; y < image.height(); ++y) {
        const QRgb ground = GroundOf(image, y);
        for (int x = 0; x < image.width(); ++x)
            ink[y][x] = Distance(image.pixel(x, y), ground) > InkDistance;
    }
    return ink;
}

// The smallest arrow button a user reads and hits.
constexpr QSize SmallestArrowButton(7, 4);

// Why the sub-control of w at part shows no arrow ("" when it does): too
// small, or its pixels, as w draws them, form no more than a stroke.
QString ArrowFault(QWidget *w, const QRect &part)
{
    if (part.width() < SmallestArrowButton.width() || part.height() < SmallestArrowButton.height() ||
        !w->rect().contains(part))
        return QStringLiteral("its part %1 is no button").arg(RectText(part));
    if (!FormsMark(InkOf(w->grab(part).toImage())))
        return QStringLiteral("its part %1 shows no arrow").arg(RectText(part));
    return {};
}

// The arrows of w a user needs to read it (a spin box's or time field's up
// and down buttons, a combo box's or calendar field's drop-down arrow), with
// what is wrong with them; none for other widgets.
QStringList ArrowFaults(QWidget *w)
{
    const QStyle *style = w->style();
    QStringList faults;
    const auto *date = qobject_cast<const QDateTimeEdit *>(w);
    if (qobject_cast<const QComboBox *>(w) || (date && date->calendarPopup())) {
        QStyleOptionComboBox option;
        option.initFrom(w);
        const auto *combo = qobject_cast<const QComboBox *>(w);
        option.editable = !combo || combo->isEditable();
        option.frame = combo ? combo->hasFrame() : date->hasFrame();
        option.subControls = QStyle::SC_All;
        const QString fault =
            ArrowFault(w, style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, w));
        if (!fault.isEmpty())
            faults << QStringLiteral("the drop-down arrow: ") + fault;
    } else if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(w);
               spin && spin->buttonSymbols() != QAbstractSpinBox::NoButtons) {
        QStyleOptionSpinBox option;
        option.initFrom(w);
        option.buttonSymbols = spin->buttonSymbols();
        option.frame = spin->hasFrame();
        option.subControls = QStyle::SC_All;
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        for (const auto &[part, name] : {std::pair{QStyle::SC_SpinBoxUp, "up"}, {QStyle::SC_SpinBoxDown, "down"}}) {
            const QString fault = ArrowFault(w, style->subControlRect(QStyle::CC_SpinBox, &option, part, w));
            if (!fault.isEmpty())
                faults << QStringLiteral("the %1 button: ").arg(QLatin1String(name)) + fault;
        }
    }
    return faults;
}

// The smallest check box or radio button indicator a user reads and hits.
constexpr int SmallestIndicator = 8;

// What is wrong with a check box's or radio button's indicator ("" when
// nothing): too small, no box shown unchecked, or checked and unchecked alike
// (no mark more than a stroke between them), as its style draws it on the
// ground the button stands on.
QString IndicatorFault(const QAbstractButton *button)
{
    const bool radio = qobject_cast<const QRadioButton *>(button);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QStyle *style = button->style();
    const QRect part =
        style->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
    if (part.width() < SmallestIndicator || part.height() < SmallestIndicator)
        return QStringLiteral("its box %1 is too small").arg(RectText(part));
    const QRgb ground = GroundOf(const_cast<QAbstractButton *>(button)->grab().toImage());
    auto drawn = [&](QStyle::State state) {
        QImage image(part.size(), QImage::Format_RGB32);
        image.fill(ground);
        QPainter painter(&image);
        QStyleOptionButton shown = option;
        shown.rect = QRect(QPoint(0, 0), part.size());
        shown.state = (shown.state & ~(QStyle::State_On | QStyle::State_Off)) | state;
        style->drawPrimitive(radio ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox, &shown, &painter,
                             button);
        return image;
    };
    const QImage off = drawn(QStyle::State_Off), on = drawn(QStyle::State_On);
    QList<QList<bool>> mark(part.height(), QList<bool>(part.width()));
    int outline = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
            outline += Distance(off.pixel(x, y), ground) > InkDistance;
            mark[y][x] = Distance(off.pixel(x, y), on.pixel(x, y)) > InkDistance;
        }
    if (outline < part.width() + part.height())
        return QStringLiteral("its box %1 does not show unchecked").arg(RectText(part));
    if (!FormsMark(mark))
        return QStringLiteral("its box %1 looks the same checked and unchecked").arg(RectText(part));
    return {};
}

// Whether the user sees w in window now or on turning to its page: a page of
// a shown stack (a wizard's next page, a tab not chosen yet).
bool ShownOrOnAPage(const QWidget *w, const QWidget *window)
{
    if (w->window() != window || w->isVisible())
        return w->window() == window;
    for (const QWidget *page = w; page && page != window; page = page->parentWidget())
        if (const auto *stack = qobject_cast<const QStackedWidget *>(page->parentWidget()); stack && stack->isVisible())
            return page == w || w->isVisibleTo(page);
    return false;
}

// How much wider a field must be to show its whole text: the room a line
// edit draws its text in (its contents within the style's frame and padding,
// less its text margins and the buttons it holds) against the text, which it
// sets 2 px in from the left and, with the cursor at the end, scrolls to leave
// the cursor 1 px inside the right; 0 or less where the text shows whole
// wherever the cursor stands.
int WidthMissing(const QLineEdit *edit)
{
    const QString text = edit->displayText();
    if (text.isEmpty())
        return 0;
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.state |= QStyle::State_Sunken;
    int room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width() -
               edit->textMargins().left() - edit->textMargins().right();
    for (const QWidget *side : edit->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (side->isVisible() && !side->isWindow())
            room -= side->width() + 2;
    return edit->fontMetrics().horizontalAdvance(text) + 3 - room;
}

// A window a user moves, resizes and reaches: no menu, tool tip or pop-up.
bool IsUsersWindow(const QWidget *w)
{
    if (!w->isWindow() || qobject_cast<const QMenu *>(w))
        return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop && type != Qt::SplashScreen &&
           !w->testAttribute(Qt::WA_X11NetWmWindowTypeDock);
}

} // namespace

QStringList ControlsUnreadable(const QWidget *window)
{
    // The pages not shown yet laid out as turning to them lays them out.
    for (QStackedWidget *stack : window->findChildren<QStackedWidget *>()) {
        for (int i = 0; stack->isVisible() && i < stack->count(); ++i) {
            QWidget *page = stack->widget(i);
            if (page == stack->currentWidget() || page->size() == stack->size())
                continue;
            page->setGeometry(stack->currentWidget() ? stack->currentWidget()->geometry() : stack->rect());
            if (page->layout())
                page->layout()->activate();
        }
    }
    QStringList unreadable;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!ShownOrOnAPage(w, window))
            continue;
        QStringList faults = ArrowFaults(w);
        const auto *button = qobject_cast<const QAbstractButton *>(w);
        if (button && (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w)))
            if (const QString fault = IndicatorFault(button); !fault.isEmpty())
                faults << fault;
        if (!faults.isEmpty())
            unreadable << (button ? ButtonName(button) : w->objectName()) + QStringLiteral(" (%1: %2)").arg(
                                                                                QString::fromLatin1(w->metaObject()->className()),
                                                                                faults.join(QStringLiteral("; ")));
    }
    return unreadable;
}

QStringList TextsCutWithRoom(const QWidget *window)
{
    QStringList cut;
    // Qt's own file dialog lays its columns out itself.
    if (qobject_cast<const QFileDialog *>(window))
        return cut;
    const int spare = window->screen()->availableGeometry().width() - window->frameGeometry().width();
    for (const QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->window() != window)
            continue;
        if (const auto *edit = qobject_cast<const QLineEdit *>(w)) {
            const int missing = WidthMissing(edit);
            if (missing > 0 && missing <= spare && edit->echoMode() == QLineEdit::Normal)
                cut << QStringLiteral("%1 \"%2\" (%3 wide, %4 px short)")
                           .arg(edit->objectName().isEmpty() ? edit->parentWidget()->objectName() : edit->objectName(),
                                edit->displayText())
                           .arg(edit->width())
                           .arg(missing);
            continue;
        }
        const auto *table = qobject_cast<const QTableView *>(w);
        const auto *tree = qobject_cast<const QTreeView *>(w);
        const QHeaderView *header = table ? table->horizontalHeader() : tree ? tree->header() : nullptr;
        if (!header || !static_cast<const QAbstractItemView *>(w)->model())
            continue;
        const auto *view = static_cast<const QAbstractItemView *>(w);
        const int unused = qMax(0, view->viewport()->width() - header->length());
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            const int missing = view->sizeHintForColumn(column) - header->sectionSize(column);
            if (missing > 0 && missing <= spare + unused)
                cut << QStringLiteral("%1's column \"%2\" (%3 wide, %4 px short)")
                           .arg(w->objectName(), view->model()->headerData(column, Qt::Horizontal).toString())
                           .arg(header->sectionSize(column))
                           .arg(missing);
        }
    }
    return cut;
}

FitWatch::FitWatch()
{
    qApp->installEventFilter(this);
}

FitWatch::~FitWatch()
{
    qApp->removeEventFilter(this);
}

bool FitWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (IsUsersWindow(w) && !m_shown.contains(w))
            m_shown << w;
    }
    return false;
}

bool FitWatch::AllFit() const
{
    for (const QString &failure : failures)
        qWarning().noquote() << failure;
    return failures.isEmpty();
}

void FitWatch::CheckShown()
{
    const QList<QPointer<QWidget>> shown = std::exchange(m_shown, {});
    for (const QPointer<QWidget> &w : shown)
        if (w && w->isVisible())
            Check(w);
}

void FitWatch::Check(QWidget *window)
{
    // A window that goes or hides itself meanwhile (a message shown for a
    // moment, a window that closes once its work is done) is not checked.
    const QPointer<QWidget> guard(window);
    const bool listed = WindowStacking::Listed({window});
    if (!guard || !window->isVisible())
        return;
    ++checked;
    if (!listed) {
        failures << NameOf(window) + QStringLiteral(": the window manager never showed it at its size ") +
                        SizeText(window->size());
        return;
    }
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = WindowStacking::Frame(window);
    const QSize smallest = QLayout::closestAcceptableSize(window, QSize(1, 1)) + frame.size() - window->size();
    if (smallest.width() > m_widest.width()) {
        m_widest = smallest;
        widest = NameOf(window) + QLatin1Char(' ') + SizeText(smallest);
    }
    if (smallest.height() > m_tallest.height()) {
        m_tallest = smallest;
        tallest = NameOf(window) + QLatin1Char(' ') + SizeText(smallest);
    }
    if (smallest.width() > area.width() || smallest.height() > area.height()) {
        failures << NameOf(window) + QStringLiteral(": its smallest frame ") + SizeText(smallest) +
                        QStringLiteral(" is larger than the screen's available area ") + RectText(area);
        return;
    }
    if (const QStringList outside = ControlsOutside(window); !outside.isEmpty())
        failures << NameOf(window) + QStringLiteral(" at ") + SizeText(window->size()) +
                        QStringLiteral(": controls beyond its edge: ") + outside.join(QStringLiteral(", "));
    if (const QStringList cut = TextsCut(window); !cut.isEmpty())
        failures << NameOf(window) + QStringLiteral(" at ") + SizeText(window->size()) +
                        QStringLiteral(": buttons too small for their text: ") + cut.join(QStringLiteral(", "));
    if (const QStringList covered = ButtonsCovered(window); !covered.isEmpty())
        failures << NameOf(window) + QStringLiteral(" at ") + SizeText(window->size()) +
                        QStringLiteral(": buttons with something drawn over them: ") + covered.join(QStringLiteral(", "));
    if (const QStringList unreadable = ControlsUnreadable(window); !unreadable.isEmpty())
        failures << NameOf(window) + QStringLiteral(" at ") + SizeText(window->size()) +
                        QStringLiteral(": controls a user cannot read: ") + unreadable.join(QStringLiteral(", "));
    if (const QStringList cut = TextsCutWithRoom(window); !cut.isEmpty())
        failures << NameOf(window) + QStringLiteral(" at ") + SizeText(window->size()) +
                        QStringLiteral(": text cut where the window has room: ") + cut.join(QStringLiteral(", "));
    if (window->property("pvKeepOwnPlace").toBool())
        return;
    // The window placement moves a window in once the window manager framed it.
    if (!QTest::qWaitFor([&] { return !guard || area.contains(WindowStacking::Frame(window)); }, WaitLimitMs))
        failures << NameOf(window) + QStringLiteral(": its frame ") + RectText(WindowStacking::Frame(window)) +
                        QStringLiteral(" reaches outside the screen's available area ") + RectText(area) +
                        QStringLiteral(" (the program has it at ") + RectText(window->frameGeometry()) + QLatin1Char(')');
}
