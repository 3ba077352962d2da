/*
 * Shows a frameless splash window whose picture is either one drawn at run time or a file named in
 * the OEM settings. The SplashText parameter is drawn over the picture's lower part, and the
 * window takes the picture's size.
 */
#include "shell/splashwindow.h"

#include "appfiles.h"
#include "data/datamodule.h"
#include "data/settings.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

TForm6::TForm6(QWidget *parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Form6"));
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(BuiltInPicture());
    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->hide();
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont font = Label1->font();
    font.setBold(true);
    font.setPointSize(18);
    Label1->setFont(font);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Only Image1 is laid out; FormCreate places Label1 over it by hand.
    layout->addWidget(Image1);
    FormCreate();
}

void TForm6::FormCreate()
{
    Label1->setText(QueryString(QStringLiteral("select value from tParamSet where name='SplashText' and memo='SysSet' limit 1")));
    const QString picture = ReadOemSetting(QStringLiteral("SplashPicture"), QStringLiteral("Setting"));
    if (!picture.isEmpty()) {
        // A picture that cannot be loaded leaves the built-in one.
        QPixmap pixmap(AppFile(picture));
        if (!pixmap.isNull())
            Image1->setPixmap(pixmap);
    }
    // The size comes from whichever picture ended up set. For example, the built-in 520 x 300
    // picture puts the label at y = 230 with a height of 50, leaving 20 pixels below it.
    const QSize size = Image1->pixmap().size();
    Image1->setFixedSize(size);
    setFixedSize(size);
    Label1->setGeometry(0, size.height() - 70, size.width(), 50);
    // The label is raised so that it stays above the picture it overlaps.
    Label1->raise();
}

QPixmap TForm6::BuiltInPicture()
{
    QPixmap pixmap(520, 300);
    QPainter painter(&pixmap);
    // The gradient is vertical and spans the full 300-pixel height, from the first colour at the
    // top to the second at the bottom.
    QLinearGradient gradient(0, 0, 0, 300);
    gradient.setColorAt(0, QColor(190, 30, 45));
    gradient.setColorAt(1, QColor(90, 10, 20));
    painter.fillRect(pixmap.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(20);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 60, 520, 60), Qt::AlignCenter, QStringLiteral("无线客户关系管理系统"));
    font.setPointSize(12);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(QRect(0, 120, 520, 30), Qt::AlignCenter, QStringLiteral("正在启动，请稍候..."));
    return pixmap;
}
