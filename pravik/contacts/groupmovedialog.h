#pragma once
// The move dialog "移动": where a group dropped onto another group goes.
// The main window disables the choices that do not apply before showing it
// and reads MoveConfirmed and the radio buttons afterwards.
#include <QDialog>

class QPushButton;
class QRadioButton;

class TFormMove : public QDialog {
    Q_OBJECT
public:
    explicit TFormMove(QWidget *parent = nullptr);

    QRadioButton *RadioButton1 = nullptr; // "移动到本组上方"
    QRadioButton *RadioButton3 = nullptr; // "移动到本组下方"
    QRadioButton *RadioButton2 = nullptr; // "作为本组的子组" (checked at start)
    QPushButton *Button1 = nullptr;       // "确定"
    QPushButton *Button2 = nullptr;       // "取消"

    // 1 once closed with "确定"; cancel and the close box leave it 0.
    int MoveConfirmed = 0;
};
