/*
 * Holds the table of face codes with their Chinese names and turns a face number into its code,
 * name, picture and document image name. Numbers run from 1 to Count and index the table at n - 1;
 * any number outside that range gives an empty result or 0. A picture comes from the face's own
 * GIF, else its cell of the Faces.bmp sheet, else a drawn disc showing the code, and is cached per
 * number. plainTextWithCodes turns a document whose pictures are named by imageName back into text
 * with the codes.
 */
#include "facetable.h"

#include "appfiles.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

namespace {
struct Face {
    const char *code;
    const char *name;
};

// Entry n - 1 is face n. Codes and names are both read with QString::fromUtf8.
const Face faces[FaceTable::Count] = {
    {":)", "笑脸"}, {":d", "咧嘴笑脸"}, {";)", "眨眼笑脸"}, {":o", "惊讶的笑脸"}, {":p", "吐舌笑脸"},
    {"(h)", "热烈的笑脸"}, {":@", "生气的脸"}, {":s", "困惑的笑脸"}, {":$", "尴尬的笑脸"}, {":(", "悲伤的脸"},
    {":'(", "哭泣的脸"}, {":|", "失望的脸"}, {"(a)", "天使"}, {"Bo|", "咬牙切齿"}, {"B-|", "书呆子"},
    {"+o(", "生病的脸"}, {":b", "聚会笑脸"}, {"|-)", "困了"}, {"*-)", "正在思考"}, {":-#", "保守秘密"},
    {":-*", "悄悄话"}, {"^o)", "讽刺的脸"}, {"B-)", "转动眼睛"}, {"(6)", "恶魔"}, {":^)", "不知道"},
    {"(v)", "电视机"}, {"(@)", "猫脸"}, {"(&)", "狗脸"}, {"(sn)", "蜗牛"}, {"(bah)", "黑羊"},
    {"(S)", "沉睡的弯月"}, {"(*)", "星星"}, {"(#)", "太阳"}, {"(r)", "彩虹"}, {"([)", "左侧拥抱"},
    {"(])", "右侧拥抱"}, {"(k)", "红唇"}, {"(f)", "红玫瑰"}, {"(w)", "凋谢的玫瑰"}, {"(o)", "时钟"},
    {"(g)", "礼品盒"}, {"(^)", "生日蛋糕"}, {"(p)", "照相机"}, {"(i)", "灯泡"}, {"(c)", "咖啡"},
    {"(t)", "电话听筒"}, {"(mp)", "移动电话"}, {"(au)", "汽车"}, {"(ap)", "飞机"}, {"(co)", "计算机"},
    {"(mo)", "金钱"}, {"(~)", "电影胶片"}, {"(8)", "音符"}, {"(pi)", "比萨"}, {"(so)", "足球"},
    {"(e)", "电子邮件"}, {"(z)", "男孩"}, {"(x)", "女孩"}, {"(ip)", "有棕榈树的小岛"}, {"(um)", "雨伞"},
    {":[", "吸血蝙蝠"}, {"(n)", "太差了"}, {"(y)", "太棒了"}, {"(ba)", "篮球"}, {"(st)", "乌云"},
    {"(li)", "闪电"}, {"(L)", "红心"}, {"(u)", "破碎的心"}, {"($)", "美元"}, {"(he)", "向日葵"},
};

// A face without a picture file: a round face with its code.
QPixmap drawnFace(int n)
{
    QPixmap p(19, 19);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0xB0, 0x80, 0x10));
    // The hue steps 37 degrees per face, so face 10 gets 370 % 360 = 10.
    painter.setBrush(QColor::fromHsv((n * 37) % 360, 90, 255));
    painter.drawEllipse(1, 1, 17, 17);
    QFont f = painter.font();
    f.setPixelSize(7);
    painter.setFont(f);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, 19, 19), Qt::AlignCenter, FaceTable::code(n));
    return p;
}
} // namespace

namespace FaceTable {

QString code(int n)
{
    return n >= 1 && n <= Count ? QString::fromUtf8(faces[n - 1].code) : QString();
}

QString name(int n)
{
    return n >= 1 && n <= Count ? QString::fromUtf8(faces[n - 1].name) : QString();
}

QPixmap picture(int n)
{
    // Each number is looked up once, and its pixmap is kept for the process.
    static QHash<int, QPixmap> cache;
    if (n < 1 || n > Count)
        return QPixmap();
    if (cache.contains(n))
        return cache.value(n);
    QPixmap p;
    const QString gif = AppFile(QStringLiteral("Face/") + QString::number(n) + QStringLiteral(".gif"));
    if (QFile::exists(gif))
        p.load(gif);
    if (p.isNull()) {
        const QString all = AppFile(QStringLiteral("Pic/Faces.bmp"));
        QPixmap sheet;
        if (QFile::exists(all) && sheet.load(all))
            p = sheet.copy(((n - 1) % 10) * 30 + 6, ((n - 1) / 10) * 30 + 6, 19, 19);
    }
    // A failed load, or a picture narrower than 19 pixels, falls back to the drawn face.
    if (p.isNull() || p.width() < 19)
        p = drawnFace(n);
    cache.insert(n, p);
    return p;
}

QPixmap grid()
{
    QPixmap g(302, 212);
    g.fill(Qt::white);
    QPainter painter(&g);
    painter.setPen(QColor(0xDD, 0xDD, 0xDD));
    for (int i = 0; i <= 10; ++i)
        painter.drawLine(i * 30, 0, i * 30, 210);
    for (int i = 0; i <= 7; ++i)
        painter.drawLine(0, i * 30, 300, i * 30);
    for (int n = 1; n <= Count; ++n)
        painter.drawPixmap(((n - 1) % 10) * 30 + 6, ((n - 1) / 10) * 30 + 6, picture(n));
    return g;
}

QString imageName(int n)
{
    return QStringLiteral("face:") + QString::number(n);
}

int faceOfImage(const QString &name)
{
    if (!name.startsWith(QLatin1String("face:")))
        return 0;
    // toInt gives 0 for text that is not a number, so "face:x" yields 0 just like an unknown name.
    // A number past Count also gives 0.
    const int n = name.mid(5).toInt();
    return n >= 1 && n <= Count ? n : 0;
}

void addResources(QTextDocument *document)
{
    for (int n = 1; n <= Count; ++n) {
        const QUrl url(imageName(n));
        // Only missing resources are added, so calling this again leaves pictures already set
        // untouched.
        if (!document->resource(QTextDocument::ImageResource, url).isValid())
            document->addResource(QTextDocument::ImageResource, url, picture(n));
    }
}

QString plainTextWithCodes(const QTextDocument *document)
{
    QString text;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin())
            text += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                const int n = faceOfImage(format.toImageFormat().name());
                // One object character per picture in the fragment.
                text += n ? code(n).repeated(fragment.length()) : QString();
                continue;
            }
            QString piece = fragment.text();
            piece.replace(QChar::LineSeparator, QLatin1Char('\n'));
            // Non-breaking spaces go out as plain spaces.
            piece.replace(QChar::Nbsp, QLatin1Char(' '));
            text += piece;
        }
    }
    return text;
}

} // namespace FaceTable
