#pragma once
// The interface colour on the windows and the own pictures: tinting
// pictures with the colour, the colour applied to the main window and every
// open chat window, the colour picker a chat window opens, and the picture
// dialog "自定义个人形象管理".
#include "messenger/engine/interfacecolour.h"

#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;
class TChatingForm;

// Every pixel keeps its lightness and takes the colour's hue and saturation (24 bits per pixel).
QImage RecolorBitmap(const QImage &bitmap, quint32 colour);
// The bitmap as a rich-text picture: its device-independent header and bits in hex.
QString BitmapToRtf(const QImage &bitmap);

// The colour of this session's windows.
quint32 InterfaceColor();
// Takes the colour and applies it to the main window and every open chat window.
void ApplyInterfaceColor(quint32 colour);
// Tints one chat window.
void ApplyWindowColour(QWidget *chatWindow, quint32 colour);

// The colour picker above the chat window's colour button; at most one is
// open. userName: whose colour is kept.
class TSelColorForm : public QWidget {
    Q_OBJECT
public:
    static TSelColorForm *Open(QWidget *chatWindow, QWidget *colourButton, const QString &userName);
    static TSelColorForm *current();
    // The colour dialog of "更多颜色..." (tests answer it): false when cancelled.
    static std::function<bool(quint32 *colour)> &colourDialog();

    static const quint32 Swatches[12];
    // Item n (1..12 swatches, 13 "更多颜色...", 14 "取消自定义颜色") and its rectangle.
    static QRect itemRect(int n);
    void ItemClick(int n);
    int hotItem() const { return m_framed; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    TSelColorForm(QWidget *chatWindow, QWidget *colourButton, const QString &userName);
    int itemAt(const QPoint &pos) const;
    void chosen(quint32 colour, bool clear);
    QPointer<QWidget> m_chat;
    QString m_user;
    int m_framed = -1, m_pressed = -1;
    bool m_inDialog = false;
    QTimer *m_timer = nullptr;
};

// The people's pictures: the built-in ones, the installed "PersonPic/pic<n>.bmp"
// and the own "PersonPic/mypic<n>.bmp", in that order.
struct PersonPictures {
    QList<QPixmap> pictures;
    int builtInCount = 0; // everything before the own pictures
    int ownCount = 0;
    static PersonPictures load();
    // The picture of set.ini [set] PersonImage (the first when none or out of range).
    QPixmap chosen() const;
};

class TFormPerson : public QDialog {
    Q_OBJECT
public:
    explicit TFormPerson(QWidget *parent = nullptr);
    // The open-picture dialog of "添加" (tests answer it): empty when cancelled.
    static std::function<QString()> &openPictureDialog();
    PersonPictures list;
    QListWidget *ListView1 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *BtnAdd = nullptr, *BtnDelete = nullptr, *BtnOK = nullptr, *BtnCancel = nullptr;
    void AddClick();
    void DeleteClick();
    void OkClick();
    // The picture chosen with OK.
    QPixmap chosenPicture;

private:
    void selectionChanged();
};
