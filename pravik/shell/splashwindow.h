#pragma once
// The splash window shown while the program starts.
#include <QWidget>

class QLabel;

class TForm6 : public QWidget {
    Q_OBJECT
public:
    explicit TForm6(QWidget *parent = nullptr);

    QLabel *Image1 = nullptr;
    QLabel *Image2 = nullptr;
    QLabel *Label1 = nullptr;

    void FormCreate();
    // The picture drawn when the branding names none.
    static QPixmap BuiltInPicture();
};
