/*
 * Builds the About dialog at fixed pixel positions, then overwrites its texts from the OEM
 * settings; the file also holds a statistics dialog whose query only shows a notice. The
 * constructor lays out the panel with default texts and a drawn mark before FormCreate replaces
 * them. The "About" keys 2 to 5 and WEB are read only when key 1 is set, while the version and the
 * 32-pixel icon are read either way. Each optional row that appears moves what lies below it down
 * and grows the panel, the button position and the window. Clicked links go through
 * OpenWebAddress, which opens only http and https addresses with a host.
 */
#include "shell/aboutbox.h"

#include "appfiles.h"
#include "messagebox.h"
#include "data/settings.h"
#include "windowplacement.h"

#include <QDate>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The design picture: the program's mark, drawn so that no picture file is needed.
QPixmap DesignPicture()
{
    // Drawn at 32 by 32 to match ProgramIcon's 32 by 32 geometry.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1e, 0x6f, 0xc8));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(20);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("L"));
    return pixmap;
}

// Creates a label owned by parent with the given object name and text.
QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("关于"));
    // Title and close button only: no minimize, maximize or help buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    // The panel spans the window width less 8 pixels on each side.
    Panel1->setGeometry(8, 8, DesignWidth - 16, 161);

    ProgramIcon = MakeLabel(Panel1, "ProgramIcon", QString());
    ProgramIcon->setGeometry(8, 8, 32, 32);
    ProgramIcon->setPixmap(DesignPicture());
    ProductName = MakeLabel(Panel1, "ProductName", QStringLiteral("Linqora"));
    ProductName->setGeometry(56, 8, 210, 16);
    VersionCaption = MakeLabel(Panel1, "VersionCaption", QStringLiteral("版本"));
    VersionCaption->setGeometry(56, 30, 30, 16);
    Version = MakeLabel(Panel1, "Version", QStringLiteral("1.0"));
    Version->setGeometry(90, 30, 176, 16);
    Copyright = MakeLabel(Panel1, "Copyright", QStringLiteral("Copyright (C) Linqora"));
    Copyright->setGeometry(8, 56, 266, 16);
    Comments = MakeLabel(Panel1, "Comments", QStringLiteral("无线客户关系管理系统"));
    Comments->setGeometry(8, 76, 266, 16);
    Label2 = MakeLabel(Panel1, "Label2", QStringLiteral("保留所有权利"));
    Label2->setGeometry(8, 96, 266, 16);
    Label3 = MakeLabel(Panel1, "Label3", QString());
    Label3->setGeometry(8, 116, 266, 16);
    Label3->hide();
    Label4 = MakeLabel(Panel1, "Label4", QString());
    Label4->setGeometry(8, 140, 266, 16);
    Label4->hide();
    WebLink = MakeLabel(Panel1, "WebLink", QString());
    WebLink->setGeometry(8, 136, 266, 16);
    WebLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    WebLink->hide();
    // The lambda captures nothing, so OpenWebAddress is called without an instance; it receives
    // the link's href.
    connect(WebLink, &QLabel::linkActivated, this, [](const QString &link) { OpenWebAddress(link); });

    OKButton = new QPushButton(QStringLiteral("确定"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    // Centred horizontally: (DesignWidth − 75) / 2.
    OKButton->setGeometry((DesignWidth - 75) / 2, 178, 75, 25);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    // The fixed size is set before FormCreate, which may add 24 pixels for the fifth line;
    // CentreOnScreen runs last, so the final size is what gets centred.
    setFixedSize(DesignWidth, DesignHeight);
    FormCreate();
    CentreOnScreen(this);
}

void TAboutBox::FormCreate()
{
    const QString first = ReadOemSetting(QStringLiteral("1"), QStringLiteral("About"));
    if (!first.isEmpty()) {
        Copyright->setText(first);
        Comments->setText(ReadOemSetting(QStringLiteral("2"), QStringLiteral("About")));
        ProductName->setText(ReadOemSetting(QStringLiteral("ShortName"), QStringLiteral("Tilte")));
        const QString third = ReadOemSetting(QStringLiteral("3"), QStringLiteral("About"));
        // Label2 is hidden when key 3 is empty, whereas Label3 and Label4 start hidden and are
        // shown only when their keys are set.
        Label2->setText(third);
        Label2->setVisible(!third.isEmpty());
        const QString fourth = ReadOemSetting(QStringLiteral("4"), QStringLiteral("About"));
        if (!fourth.isEmpty()) {
            Label3->setText(fourth);
            Label3->show();
        }
        const QString fifth = ReadOemSetting(QStringLiteral("5"), QStringLiteral("About"));
        if (!fifth.isEmpty()) {
            Label4->setText(fifth);
            // Label4 goes 24 pixels below wherever Label3 is, and the panel height, the button and
            // the window all move or grow by the same 24; the window becomes DesignHeight + 24.
            Label4->move(Label3->x(), Label3->y() + 24);
            Label4->show();
            Panel1->resize(Panel1->width(), Panel1->height() + 24);
            OKButton->move(OKButton->x(), OKButton->y() + 24);
            setFixedSize(width(), height() + 24);
        }
        const QString web = ReadOemSetting(QStringLiteral("WEB"), QStringLiteral("About"));
        if (!web.isEmpty()) {
            // The address is HTML-escaped before it goes into the markup, both as the href and as
            // the shown text.
            WebLink->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(web.toHtmlEscaped()));
            // Placed 20 pixels below Label4 when it is shown, else below Label3's position even if
            // Label3 is hidden. The panel grows only when the link would reach past its bottom.
            WebLink->move(WebLink->x(), (Label4->isHidden() ? Label3->y() : Label4->y()) + 20);
            Panel1->resize(Panel1->width(), qMax(Panel1->height(), WebLink->y() + 20));
            WebLink->show();
        }
    }
    // The version and the icon are read even when key 1 is empty.
    const QString version = ReadOemSetting(QStringLiteral("Ver"), QStringLiteral("About"));
    if (!version.isEmpty())
        Version->setText(version);
    const QString icon = ReadOemSetting(QStringLiteral("ICO32"), QStringLiteral("Setting"));
    if (!icon.isEmpty()) {
        QPixmap picture;
        // When the file cannot be loaded, the drawn mark stays; a loaded picture is fitted into 32
        // by 32 keeping its aspect ratio.
        if (picture.load(AppFile(icon)) && !picture.isNull())
            ProgramIcon->setPixmap(picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

bool TAboutBox::OpenWebAddress(const QString &address)
{
    QString text = address.trimmed();
    // "www.example.com" means a web page; any other scheme is not followed.
    if (QUrl(text).scheme().isEmpty())
        text.prepend(QLatin1String("http://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
        url.host().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

// A text box for totals and a date range with a query button above a second text box; Button2
// rejects the dialog.
TForm14::TForm14(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form14"));
    setWindowTitle(QStringLiteral("Form14"));
    resize(696, 480);

    GroupBox1 = new QGroupBox(QStringLiteral("费用总计"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Memo1 = new QPlainTextEdit(GroupBox1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    (new QVBoxLayout(GroupBox1))->addWidget(Memo1);

    GroupBox2 = new QGroupBox(QStringLiteral("按时段统计"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    DateTimePicker1 = new QDateEdit(QDate::currentDate(), GroupBox2);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker2 = new QDateEdit(QDate::currentDate(), GroupBox2);
    DateTimePicker2->setObjectName(QStringLiteral("DateTimePicker2"));
    DateTimePicker2->setCalendarPopup(true);
    Button1 = new QPushButton(QStringLiteral("查询"), GroupBox2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Memo2 = new QPlainTextEdit(GroupBox2);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    auto *range = new QHBoxLayout;
    range->addWidget(new QLabel(QStringLiteral("起始时间"), GroupBox2));
    range->addWidget(DateTimePicker1);
    range->addWidget(new QLabel(QStringLiteral("结束时间"), GroupBox2));
    range->addWidget(DateTimePicker2);
    range->addWidget(Button1);
    auto *box2 = new QVBoxLayout(GroupBox2);
    box2->addLayout(range);
    box2->addWidget(Memo2);

    Button2 = new QPushButton(QStringLiteral("关闭"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    auto *layout = new QVBoxLayout(this);
    // Stretch factors 1 and 2 give the date-range box two thirds of the spare height.
    layout->addWidget(GroupBox1, 1);
    layout->addWidget(GroupBox2, 2);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(Button2);
    layout->addLayout(bottom);

    // The statistics have no query behind them in this version.
    connect(Button1, &QPushButton::clicked, this, [this] {
        MsgBox::Show(QStringLiteral("正在完善中，敬请关注升级版本！"), QStringLiteral("提示"), MsgBox::Ok,
                     MsgBox::Information, this);
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}
