/*
 * Converts colours between RGB and the messenger's HSL, tints a pixel with a chosen colour, and
 * keeps the per-user colour and the numbered own-picture files in the program folder. RgbToHsl
 * feeds TintPixel, which keeps the pixel's lightness and passes the colour's hue and saturation to
 * HslToRgb. The stored colour and the picture choice are plain values read and written through the
 * settings store and set.ini.
 */
#include "messenger/engine/interfacecolour.h"

#include "appfiles.h"
#include "inifile.h"
#include "messenger/engine/messengerstore.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace {
// Nearest integer, halves to even (the default rounding mode).
int even(double v)
{
    // std::nearbyint follows the current rounding mode, which is to-nearest-even by default: 2.5
    // gives 2 and 3.5 gives 4.
    return int(std::nearbyint(v));
}

QString initKey(const QString &userName)
{
    // The settings key of one user, for example "user\Init"; the colour is kept under it.
    return userName + QStringLiteral("\\Init");
}
} // namespace

Hsl RgbToHsl(int r8, int g8, int b8)
{
    // l is the middle of the largest and smallest channel. Example (255, 0, 0): mx 1, mn 0, l 0.5,
    // d 1, s = 1 / (2 - 1 - 0) = 1, h = 0, so 0°, 100 %, 50 %.
    const double r = r8 / 255.0, g = g8 / 255.0, b = b8 / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    Hsl out;
    const double l = (mx + mn) / 2;
    double s = 0, h = 0;
    if (mx != mn) {
        const double d = mx - mn;
        s = l >= 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
        // The largest channel picks the sector; on a tie red wins, then green.
        if (mx == r)
            h = (g - b) / d;
        else if (mx == g)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
        h /= 6;
        // A negative hue comes only from the red sector when blue exceeds green; adding 1 wraps it
        // into 0..1.
        if (h < 0)
            h += 1;
    }
    out.h = h * 360;
    out.s = s * 100;
    out.l = l * 100;
    return out;
}

Rgb HslToRgb(double h, double s, double l)
{
    // NaN fails every comparison, so it also gives {0, 0, 0}; h = 360 is refused.
    if (!(h >= 0 && h < 360) || !(s >= 0 && s <= 100) || !(l >= 0 && l <= 100))
        return {};
    // First the pure hue at full saturation and lightness 50: 60 degrees span 255, hence 4.25 per
    // degree. Example h = 30: 255, even(127.5) = 128, 0.
    double c[3];
    if (h <= 60)
        c[0] = 255, c[1] = even(h * 4.25), c[2] = 0;
    else if (h <= 120)
        c[0] = even(255 - (h - 60) * 4.25), c[1] = 255, c[2] = 0;
    else if (h <= 180)
        c[0] = 0, c[1] = 255, c[2] = even((h - 120) * 4.25);
    else if (h <= 240)
        c[0] = 0, c[1] = even(255 - (h - 180) * 4.25), c[2] = 255;
    else if (h <= 300)
        c[0] = even((h - 240) * 4.25), c[1] = 0, c[2] = 255;
    else
        c[0] = 255, c[1] = 0, c[2] = even(255 - (h - 300) * 4.25);
    // e is 0 at s = 100 (colour kept) and 1 at s = 0 (every channel 128). Example x = 255, s = 50:
    // 255 - 127 * 0.5 = 191.5, giving 192.
    const double e = std::fabs(s - 100) / 100;
    for (double &x : c)
        x = even(x - (x - 128) * e);
    // f runs from -1 to 1: l = 100 gives 255, l = 0 gives 0, l = 50 leaves the channel. Example x
    // = 128, l = 75: 128 + 0.5 * 127 = 191.5, giving 192.
    const double f = (l - 50) / 50;
    for (double &x : c) {
        if (f > 0)
            x = even(x + f * (255 - x));
        else if (f < 0)
            x = even(x + f * x);
    }
    return {int(c[0]), int(c[1]), int(c[2])};
}

Rgb TintPixel(int r, int g, int b, quint32 colour)
{
    // Only the tint's hue and saturation are used; the pixel gives the lightness.
    const Hsl tint = RgbToHsl(RedOf(colour), GreenOf(colour), BlueOf(colour));
    return HslToRgb(tint.h, tint.s, RgbToHsl(r, g, b).l);
}

quint32 StoredInterfaceColor(const QString &userName)
{
    bool ok = false;
    // A non-number or a value beyond 24 bits falls back to the default.
    const qint64 v = MessengerStore(initKey(userName)).read(QStringLiteral("CustomColor")).trimmed().toLongLong(&ok);
    if (!ok || v < 0 || v > 0xFFFFFF)
        return DefaultInterfaceColor;
    return quint32(v);
}

void StoreInterfaceColor(const QString &userName, quint32 colour)
{
    // The mask keeps the written value inside the range that StoredInterfaceColor accepts.
    MessengerStore(initKey(userName)).write(QStringLiteral("CustomColor"), QString::number(colour & 0xFFFFFF));
}

void ClearInterfaceColor(const QString &userName)
{
    // An empty value fails the number parse, so the next read gives the default.
    MessengerStore(initKey(userName)).write(QStringLiteral("CustomColor"), QString());
}

QString PersonPicFolder()
{
    return AppFile(QStringLiteral("PersonPic"));
}

namespace {
QStringList numbered(const QString &stem)
{
    QStringList files;
    // Counting stops at the first gap: with pic1, pic2 and pic4 only two files are listed.
    for (int n = 1;; ++n) {
        const QString file = PersonPicFolder() + QLatin1Char('/') + stem + QString::number(n) + QStringLiteral(".bmp");
        if (!QFile::exists(file))
            break;
        files.append(file);
    }
    return files;
}
} // namespace

QStringList InstalledPersonPictures()
{
    return numbered(QStringLiteral("pic"));
}

QStringList OwnPersonPictures()
{
    return numbered(QStringLiteral("mypic"));
}

QString OwnPictureFile(int n)
{
    return PersonPicFolder() + QStringLiteral("/mypic") + QString::number(n) + QStringLiteral(".bmp");
}

bool DeleteOwnPictureFile(int n, int count)
{
    if (n < 1 || n > count)
        return false;
    // A file already missing is not an error; the renumbering still runs.
    if (QFile::exists(OwnPictureFile(n)) && !QFile::remove(OwnPictureFile(n)))
        return false;
    // Ascending order keeps each target name free: deleting 2 of 4 renames 3 to 2, then 4 to 3. A
    // failed rename stops the loop and leaves the earlier renames in place.
    for (int k = n; k < count; ++k) {
        if (!QFile::rename(OwnPictureFile(k + 1), OwnPictureFile(k)))
            return false;
    }
    return true;
}

int StoredPersonImage()
{
    bool ok = false;
    // A negative or non-numeric value gives -1.
    const int v = IniFile(AppFile(QStringLiteral("set.ini"))).ReadString(QStringLiteral("set"), QStringLiteral("PersonImage")).trimmed().toInt(&ok);
    return ok && v >= 0 ? v : -1;
}

void StorePersonImage(int position)
{
    IniFile(AppFile(QStringLiteral("set.ini"))).WriteString(QStringLiteral("set"), QStringLiteral("PersonImage"), QString::number(position));
}
