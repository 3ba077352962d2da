/*
 * Holds the session's interface colour and pushes it onto the windows, and runs the two dialogs
 * that change the user's look. ApplyInterfaceColor stores the colour, paints the main window and
 * tints every open chat window through ApplyWindowColour. The single colour picker calls it when
 * an item is clicked, then stores or clears the user's colour and closes itself. The picture
 * dialog keeps ListView1's rows and list.pictures in the same order, so a row number is also the
 * picture's index and, past builtInCount, names an own picture file.
 */
#include "colourwindows.h"

#include "appfiles.h"
#include "chatwindow.h"
#include "messagebox.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtEndian>

namespace {
quint32 &currentColour()
{
    // The session colour: set by ApplyInterfaceColor and read through InterfaceColor, for example
    // by the picker's frame.
    static quint32 colour = DefaultInterfaceColor;
    return colour;
}

QColor qcolour(quint32 c)
{
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

QPointer<TSelColorForm> &openPicker()
{
    // Goes null by itself once the picker is deleted (it closes with WA_DeleteOnClose), which lets
    // Open build a fresh one.
    static QPointer<TSelColorForm> picker;
    return picker;
}
} // namespace

QImage RecolorBitmap(const QImage &bitmap, quint32 colour)
{
    // The caller's image is left alone. In RGB888 each pixel is three bytes in red, green, blue
    // order, which the loop below relies on.
    QImage out = bitmap.convertToFormat(QImage::Format_RGB888);
    const Hsl tint = RgbToHsl(RedOf(colour), GreenOf(colour), BlueOf(colour));
    for (int y = 0; y < out.height(); ++y) {
        uchar *p = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x, p += 3) {
            // Only the lightness of the source pixel survives, so black and white stay black and
            // white and greys take the tint.
            const Rgb c = HslToRgb(tint.h, tint.s, RgbToHsl(p[0], p[1], p[2]).l);
            p[0] = uchar(c.r);
            p[1] = uchar(c.g);
            p[2] = uchar(c.b);
        }
    }
    return out;
}

QString BitmapToRtf(const QImage &bitmap)
{
    const QImage image = bitmap.convertToFormat(QImage::Format_RGB888);
    // Rows are rounded up to whole 4-byte words: a width of 5 gives 15 bytes, which becomes 16.
    const int stride = (image.width() * 3 + 3) & ~3;
    QByteArray header(40, '\0');
    auto put32 = [&header](int at, qint32 v) { qToLittleEndian<qint32>(v, header.data() + at); };
    // Fills the standard 40-byte bitmap info header: its size, the width, a positive height (rows
    // stored bottom up), 1 plane and 24 bits per pixel. Compression stays 0 and the unset fields
    // stay zero.
    put32(0, 40);
    put32(4, image.width());
    put32(8, image.height());
    qToLittleEndian<quint16>(1, header.data() + 12);
    qToLittleEndian<quint16>(24, header.data() + 14);
    put32(20, stride * image.height());
    QByteArray bits;
    bits.reserve(stride * image.height());
    // Rows bottom up, each pixel blue, green, red, each row filled to 4 bytes.
    for (int y = image.height() - 1; y >= 0; --y) {
        const uchar *p = image.constScanLine(y);
        // Starts zeroed, so the padding bytes at the end of each row stay 0.
        QByteArray row(stride, '\0');
        for (int x = 0; x < image.width(); ++x) {
            row[3 * x] = char(p[3 * x + 2]);
            row[3 * x + 1] = char(p[3 * x + 1]);
            row[3 * x + 2] = char(p[3 * x]);
        }
        bits += row;
    }
    // Each byte becomes two upper-case hex digits, so the picture text runs to 2 × (40 + stride ×
    // height) characters.
    return QStringLiteral("{\\rtf1 {\\pict\\dibitmap ") + QString::fromLatin1((header + bits).toHex().toUpper()) +
           QStringLiteral(" }}");
}

quint32 InterfaceColor()
{
    return currentColour();
}

void ApplyWindowColour(QWidget *window, quint32 colour)
{
    // A null window is ignored.
    if (!window)
        return;
    // The frame keeps its lightness and takes the colour's hue and saturation.
    const Rgb frame = TintPixel(0xD8, 0xD8, 0xD8, colour);
    QPalette p = window->palette();
    p.setColor(QPalette::Window, QColor(frame.r, frame.g, frame.b));
    window->setPalette(p);
    window->setAutoFillBackground(true);
    window->setProperty("interfaceColour", colour);
    window->update();
}

void ApplyInterfaceColor(quint32 colour)
{
    // Only the low 24 bits are kept as the session colour. This is set before any window is
    // painted, so code that reads InterfaceColor during the repaint sees the new value.
    currentColour() = colour & 0xFFFFFF;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Among the top-level widgets, only those with this object name count as the main window.
        if (w->objectName() != QLatin1String("QuillcastX"))
            continue;
        QPalette p = w->palette();
        // The main window takes the colour as it is. Chat windows, further down, take a tinted
        // frame instead.
        p.setColor(QPalette::Window, qcolour(colour));
        w->setPalette(p);
        w->setAutoFillBackground(true);
        w->setProperty("interfaceColour", colour);
        if (auto *gauge = w->findChild<QProgressBar *>(QStringLiteral("Gauge1"))) {
            QPalette g = gauge->palette();
            g.setColor(QPalette::Highlight, qcolour(colour));
            gauge->setPalette(g);
        }
        // The roster tree keeps its own white background.
        if (auto *tree = w->findChild<QWidget *>(QStringLiteral("TrevUserList"))) {
            // The tree's background is still filled, so the new window colour does not show
            // through it.
            tree->setAutoFillBackground(true);
            tree->update();
        }
        w->update();
    }
    for (TChatingForm *chat : TChatingForm::openWindows())
        ApplyWindowColour(chat, colour);
}

// ---- colour picker ----

const quint32 TSelColorForm::Swatches[12] = {0xD2D2D2, 0xEFD0C1, 0xD7B3C4, 0xD7C0A7, 0xE9B1D4, 0xA6DFAB,
                                             0xA5D1FF, 0xA7C7DD, 0xA5C8CA, 0xE5A5DB, 0xBBCDA5, 0xA7A7DF};

std::function<bool(quint32 *)> &TSelColorForm::colourDialog()
{
    // This is a replaceable hook. The default opens the system colour dialog at the current
    // colour. On cancel it returns false and leaves *colour unchanged.
    static std::function<bool(quint32 *)> dialog = [](quint32 *colour) {
        const QColor c = QColorDialog::getColor(qcolour(*colour), nullptr, QString());
        if (!c.isValid())
            return false;
        *colour = ColourOf(c.red(), c.green(), c.blue());
        return true;
    };
    return dialog;
}

QRect TSelColorForm::itemRect(int n)
{
    // The 12 swatches form a grid of 3 columns by 4 rows, 58 by 37 pixels each. For example, item
    // 5 is column (5-1)%3 = 1 and row (5-1)/3 = 1, giving QRect(66, 45, 58, 37).
    static const int xs[3] = {4, 66, 128};
    static const int ys[4] = {4, 45, 86, 127};
    if (n >= 1 && n <= 12)
        return QRect(xs[(n - 1) % 3], ys[(n - 1) / 3], 58, 37);
    if (n == 13)
        return QRect(4, 168, 84, 20);
    if (n == 14)
        return QRect(93, 168, 93, 20);
    // Any other n gets an empty rectangle. It contains no point and draws nothing.
    return QRect();
}

TSelColorForm *TSelColorForm::current()
{
    return openPicker().data();
}

TSelColorForm *TSelColorForm::Open(QWidget *chatWindow, QWidget *colourButton, const QString &userName)
{
    // Only one picker can exist. While one is open, it is returned as it is, and the new window,
    // button and user are ignored.
    if (openPicker())
        return openPicker();
    auto *picker = new TSelColorForm(chatWindow, colourButton, userName);
    openPicker() = picker;
    picker->show();
    picker->raise();
    // Activation matters here: the picker closes itself on the next deactivation.
    picker->activateWindow();
    return picker;
}

TSelColorForm::TSelColorForm(QWidget *chatWindow, QWidget *colourButton, const QString &userName)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_chat(chatWindow), m_user(userName)
{
    setObjectName(QStringLiteral("SelColorForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    // The size fits every item rectangle: the swatches end at x 186 and the text row ends at y
    // 188.
    setFixedSize(191, 194);
    m_timer = new QTimer(this);
    // The timer polls the cursor every 200 ms. Once the cursor is outside the picker, the hover
    // frame and the pressed state are cleared and polling stops.
    m_timer->setInterval(200);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
            m_framed = m_pressed = -1;
            m_timer->stop();
            update();
        }
    });
    if (colourButton) {
        // The picker's left edge sits 4 pixels inside the button, and its bottom edge lies 3
        // pixels below the button's top.
        const QPoint at = colourButton->mapToGlobal(QPoint(4, 3 - height()));
        move(at);
    }
}

int TSelColorForm::itemAt(const QPoint &pos) const
{
    // The gaps between items belong to no item, so they give -1.
    for (int n = 1; n <= 14; ++n) {
        if (itemRect(n).contains(pos))
            return n;
    }
    return -1;
}

void TSelColorForm::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    for (int n = 1; n <= 14; ++n) {
        // A pressed item is drawn one pixel down and to the right.
        const QRect r = itemRect(n).translated(n == m_pressed ? QPoint(1, 1) : QPoint());
        if (n <= 12) {
            painter.fillRect(r, qcolour(Swatches[n - 1]));
        } else {
            painter.setPen(Qt::black);
            painter.drawText(r.adjusted(4, 4, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                             n == 13 ? QStringLiteral("更多颜色...") : QStringLiteral("取消自定义颜色"));
        }
    }
    if (m_framed > 0) {
        // Raised: light top and left, the interface colour bottom and right; pressed: swapped.
        const QRect f = itemRect(m_framed).adjusted(-2, -2, 1, 1);
        const QColor light(0xF5, 0xF5, 0xF5), dark = qcolour(InterfaceColor());
        const bool sunken = m_pressed == m_framed;
        painter.setPen(sunken ? dark : light);
        painter.drawLine(f.topLeft(), f.topRight());
        painter.drawLine(f.topLeft(), f.bottomLeft());
        painter.setPen(sunken ? light : dark);
        painter.drawLine(f.bottomLeft(), f.bottomRight());
        painter.drawLine(f.topRight(), f.bottomRight());
    }
}

void TSelColorForm::mouseMoveEvent(QMouseEvent *event)
{
    const int n = itemAt(event->position().toPoint());
    // Moving over a gap, or within the framed item, changes nothing, so the last item stays framed
    // until the timer sees the cursor leave.
    if (n > 0 && n != m_framed) {
        m_framed = n;
        m_timer->start();
        update();
    }
}

void TSelColorForm::mousePressEvent(QMouseEvent *event)
{
    const int n = itemAt(event->position().toPoint());
    if (n < 0)
        return;
    m_framed = m_pressed = n;
    // Polling stops while the button is held, so the sunken frame stays even if the cursor leaves
    // the picker.
    m_timer->stop();
    update();
}

void TSelColorForm::mouseReleaseEvent(QMouseEvent *event)
{
    const int n = itemAt(event->position().toPoint());
    const int pressed = m_pressed;
    // The press is cleared before ItemClick runs, because the click may close and delete the
    // picker.
    m_pressed = -1;
    m_timer->start();
    update();
    // A click counts only when the button is released over the same item it was pressed on.
    if (n > 0 && n == pressed)
        ItemClick(n);
}

bool TSelColorForm::event(QEvent *event)
{
    // Losing activation to any window but its own colour dialog closes it.
    if (event->type() == QEvent::WindowDeactivate && !m_inDialog)
        QTimer::singleShot(0, this, &QWidget::close);
    return QWidget::event(event);
}

void TSelColorForm::chosen(quint32 colour, bool clear)
{
    ApplyInterfaceColor(colour);
    if (m_chat) {
        if (QWidget *input = m_chat->findChild<QWidget *>(QStringLiteral("MsgInput"))) {
            // The chat window's input, found by object name, is hidden and shown again.
            input->hide();
            input->show();
        }
    }
    // Clearing still applies the default colour for this session, but removes the user's stored
    // colour instead of storing one.
    if (clear)
        ClearInterfaceColor(m_user);
    else
        StoreInterfaceColor(m_user, colour);
    // Closing deletes the picker (WA_DeleteOnClose), so this is the last step.
    close();
}

void TSelColorForm::ItemClick(int n)
{
    if (n >= 1 && n <= 12) {
        chosen(Swatches[n - 1], false);
    } else if (n == 13) {
        quint32 colour = InterfaceColor();
        // The flag stays set for the whole modal dialog so that the deactivation it causes does
        // not close the picker. An empty hook counts as a cancel.
        m_inDialog = true;
        const bool ok = colourDialog() && colourDialog()(&colour);
        m_inDialog = false;
        // After a cancel the picker stays open with nothing changed.
        if (ok)
            chosen(colour, false);
    } else if (n == 14) {
        chosen(DefaultInterfaceColor, true);
    }
}

// ---- people's pictures ----

namespace {
// The built-in pictures: simple heads in a few colours.
QList<QPixmap> builtInPictures()
{
    // Only the colour list is kept. The six 32×32 heads are painted again on every call.
    static const QList<QColor> colours = {QColor(0x3A, 0x7B, 0xD5), QColor(0xD5, 0x5A, 0x3A), QColor(0x3A, 0xA5, 0x5A),
                                          QColor(0x9B, 0x59, 0xB6), QColor(0xE6, 0xA1, 0x20), QColor(0x60, 0x60, 0x60)};
    QList<QPixmap> list;
    for (const QColor &c : colours) {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::white);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(c);
        painter.drawEllipse(10, 4, 12, 12);
        painter.drawRoundedRect(5, 18, 22, 14, 6, 6);
        list.append(pixmap);
    }
    return list;
}
} // namespace

PersonPictures PersonPictures::load()
{
    PersonPictures p;
    p.pictures = builtInPictures();
    for (const QString &file : InstalledPersonPictures())
        p.pictures.append(QPixmap(file));
    // The installed pictures count as built in: builtInCount marks where the own pictures start.
    p.builtInCount = int(p.pictures.size());
    const QStringList own = OwnPersonPictures();
    for (const QString &file : own)
        p.pictures.append(QPixmap(file));
    p.ownCount = int(own.size());
    return p;
}

QPixmap PersonPictures::chosen() const
{
    const int at = StoredPersonImage();
    if (pictures.isEmpty())
        return QPixmap();
    // An index that was never stored, or is out of range, falls back to the first picture. An
    // empty list gives a null pixmap.
    return at >= 0 && at < pictures.size() ? pictures.at(at) : pictures.first();
}

std::function<QString()> &TFormPerson::openPictureDialog()
{
    // This is a replaceable hook. An empty string means the dialog was cancelled.
    static std::function<QString()> dialog = [] {
        return QFileDialog::getOpenFileName(nullptr, QString(), QString(),
                                            QStringLiteral("All (*.jpg *.jpeg *.bmp);;JPEG Image File (*.jpg);;"
                                                           "JPEG Image File (*.jpeg);;Bitmaps (*.bmp)"));
    };
    return dialog;
}

TFormPerson::TFormPerson(QWidget *parent) : QDialog(parent), list(PersonPictures::load())
{
    setObjectName(QStringLiteral("FormPerson"));
    setWindowTitle(QStringLiteral("自定义个人形象管理"));
    auto *layout = new QHBoxLayout(this);
    ListView1 = new QListWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setViewMode(QListView::IconMode);
    ListView1->setIconSize(QSize(32, 32));
    ListView1->setGridSize(QSize(40, 40));
    ListView1->setMovement(QListView::Static);
    // Rows are added in list.pictures order. Every later method depends on row n showing picture
    // n.
    for (const QPixmap &p : std::as_const(list.pictures))
        ListView1->addItem(new QListWidgetItem(QIcon(p), QString()));
    layout->addWidget(ListView1, 1);
    auto *side = new QVBoxLayout;
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(113, 105);
    Image1->setScaledContents(true);
    Image1->setFrameShape(QFrame::Box);
    Label1 = new QLabel(QStringLiteral("单击“添加”按钮创建自定义个人形象"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setMaximumWidth(113);
    BtnAdd = new QPushButton(QStringLiteral("添加"), this);
    BtnAdd->setObjectName(QStringLiteral("BtnAdd"));
    BtnDelete = new QPushButton(QStringLiteral("删除"), this);
    BtnDelete->setObjectName(QStringLiteral("BtnDelete"));
    BtnDelete->setEnabled(false);
    BtnOK = new QPushButton(QStringLiteral("确定"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnCancel = new QPushButton(QStringLiteral("取消"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    side->addWidget(Image1);
    side->addWidget(Label1);
    side->addWidget(BtnAdd);
    side->addWidget(BtnDelete);
    side->addStretch();
    side->addWidget(BtnOK);
    side->addWidget(BtnCancel);
    layout->addLayout(side);
    connect(ListView1, &QListWidget::currentRowChanged, this, &TFormPerson::selectionChanged);
    connect(BtnAdd, &QPushButton::clicked, this, &TFormPerson::AddClick);
    connect(BtnDelete, &QPushButton::clicked, this, &TFormPerson::DeleteClick);
    connect(BtnOK, &QPushButton::clicked, this, &TFormPerson::OkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(420, 300);
}

void TFormPerson::selectionChanged()
{
    const int at = ListView1->currentRow();
    // Delete is enabled only for own pictures. With no selection (row -1), the preview is cleared.
    BtnDelete->setEnabled(at >= list.builtInCount && at < list.pictures.size());
    Image1->setPixmap(at >= 0 && at < list.pictures.size() ? list.pictures.at(at) : QPixmap());
}

void TFormPerson::AddClick()
{
    const QString file = openPictureDialog() ? openPictureDialog()() : QString();
    if (file.isEmpty())
        return;
    // The last four characters decide the format: "a.JPEG" gives "jpeg", and "b.jpg" gives ".jpg".
    // Any other ending is refused before the file is read.
    const QString tail = file.right(4).toLower();
    QImage image;
    if (tail == QLatin1String(".jpg") || tail == QLatin1String("jpeg")) {
        QImageReader reader(file, "jpeg");
        image = reader.read();
    } else if (tail == QLatin1String(".bmp")) {
        QImageReader reader(file, "bmp");
        image = reader.read();
    } else {
        MsgBox::Show(QStringLiteral("不支持该格式!"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    if (image.isNull()) {
        MsgBox::Show(QStringLiteral("无法读取图片文件：") + file, QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical, this);
        return;
    }
    // The picture is squeezed to 32×32 without keeping its proportions, then converted to 24 bits.
    const QImage small = image.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB888);
    QDir().mkpath(PersonPicFolder());
    // The new file takes the next own number: with 2 own pictures it becomes number 3.
    const QString target = OwnPictureFile(list.ownCount + 1);
    if (!small.save(target, "BMP")) {
        MsgBox::Show(QStringLiteral("无法保存图片文件：") + target, QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical, this);
        return;
    }
    // The count, the list and the row change only after the save succeeds, so a failure leaves
    // them matching the files.
    ++list.ownCount;
    const QPixmap pixmap = QPixmap::fromImage(small);
    list.pictures.append(pixmap);
    ListView1->addItem(new QListWidgetItem(QIcon(pixmap), QString()));
    // Selecting the new row also runs selectionChanged through currentRowChanged.
    ListView1->setCurrentRow(ListView1->count() - 1);
    Image1->setPixmap(QPixmap(target));
}

void TFormPerson::DeleteClick()
{
    const int at = ListView1->currentRow();
    if (at < list.builtInCount || at >= list.pictures.size())
        return;
    // Converts the row to an own-picture number: with builtInCount 8, row 9 is own picture 2. If
    // the file cannot be deleted, nothing else is removed.
    if (!DeleteOwnPictureFile(at - list.builtInCount + 1, list.ownCount)) {
        MsgBox::Show(QStringLiteral("删除图片文件失败！"), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical, this);
        return;
    }
    list.pictures.removeAt(at);
    delete ListView1->takeItem(at);
    --list.ownCount;
    ListView1->setCurrentRow(ListView1->count() - 1);
    // This is called directly so that the preview and the delete button match whatever row is now
    // current.
    selectionChanged();
}

void TFormPerson::OkClick()
{
    const int at = ListView1->currentRow();
    if (at < 0 || at >= list.pictures.size()) {
        MsgBox::Show(QStringLiteral("请选择图片!"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    // The stored value is the row index, which PersonPictures::chosen reads back later.
    StorePersonImage(at);
    chosenPicture = list.pictures.at(at);
    accept();
}
