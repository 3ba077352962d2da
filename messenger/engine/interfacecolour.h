#pragma once
// The messenger's interface colour: the colour routines that tint its
// pictures (every pixel keeps its lightness and takes the hue and
// saturation of the colour), the colour kept per user, and the own pictures
// ("PersonPic/mypic<n>.bmp") with the choice of set.ini [set] PersonImage.
// Colours are 0x00BBGGRR values (red in the low byte).
#include <QString>
#include <QStringList>

// The colour used when the user chose none.
constexpr quint32 DefaultInterfaceColor = 14582051; // 0xDE8123

struct Hsl {
    double h = 0, s = 0, l = 0; // degrees 0..360, percent, percent
};
struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

Hsl RgbToHsl(int r, int g, int b);
// The messenger's own conversion: pure hue in steps of 4.25 per degree, then
// saturation towards grey 128, then lightness towards white or black; every
// channel rounded to the nearest integer (halves to even) at every step.
// Input out of range gives black.
Rgb HslToRgb(double h, double s, double l);
// The pixel (r, g, b) tinted with colour: its own lightness, the colour's hue and saturation.
Rgb TintPixel(int r, int g, int b, quint32 colour);

inline int RedOf(quint32 c) { return int(c & 0xFF); }
inline int GreenOf(quint32 c) { return int((c >> 8) & 0xFF); }
inline int BlueOf(quint32 c) { return int((c >> 16) & 0xFF); }
inline quint32 ColourOf(int r, int g, int b) { return quint32(r) | (quint32(g) << 8) | (quint32(b) << 16); }

// The user's colour (settings store "<user>\Init" CustomColor); a blank or
// bad value gives the default.
quint32 StoredInterfaceColor(const QString &userName);
// Keeps the user's colour; clear writes an empty value (the default next time).
void StoreInterfaceColor(const QString &userName, quint32 colour);
void ClearInterfaceColor(const QString &userName);

// ---- own pictures ----
// The folder of the people's pictures in the program folder.
QString PersonPicFolder();
// "PersonPic/pic<n>.bmp" (installed) and "PersonPic/mypic<n>.bmp" (own) for
// n = 1, 2, ... while the file exists.
QStringList InstalledPersonPictures();
QStringList OwnPersonPictures();
QString OwnPictureFile(int n);
// Deletes own picture n (1-based) of count and renames the following ones
// one number down, in ascending order. False when a file could not be
// removed or renamed.
bool DeleteOwnPictureFile(int n, int count);
// set.ini [set] PersonImage: the position of the own picture in the picture
// list; -1 when none or not a number.
int StoredPersonImage();
void StorePersonImage(int position);
