#pragma once
// Two small general windows of the messenger: the notification pop-up that
// slides up from the bottom right corner of the work area, shows a short
// message and slides away again, and the input box that asks for one line.
#include <QDialog>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class TMsgForm : public QWidget {
    Q_OBJECT
public:
    enum Phase { Rising = 0, Showing = 1, Falling = 2, Done = -1 };
    TMsgForm(const QString &title, const QString &message, bool autoClose, int icon);
    ~TMsgForm() override;

    QLabel *LabelMessage = nullptr;
    QLabel *LabelTitle = nullptr; // hidden, as the icon
    QLabel *ImageIcon = nullptr;
    bool autoClose;
    // How long an auto-closing pop-up stays once it has risen (ms).
    int showTime;
    Phase phase() const { return m_phase; }
    // The animation's step and the time an auto-closing pop-up stays (ms).
    static int stepMs, showMs;
    // The open pop-ups.
    static const QList<TMsgForm *> &openPopups();

    void start();
    // Stops the animation and lets the pop-up fall at once.
    void dismiss();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void step();
    QRect workArea() const;
    QTimer *m_timer = nullptr;
    Phase m_phase = Rising;
    // Where the pop-up is: the right edge that start() chose and the top it
    // has risen or fallen to, never read back from the window (the window
    // manager may have put it elsewhere as it mapped it).
    int m_left = 0, m_top = 0;
    QPixmap m_background;
};

// Creates and starts a pop-up; it frees itself when it has fallen.
TMsgForm *ShowNotification(const QString &title, const QString &message, bool autoClose, int icon = 0);
// The same pop-up in place of a tray balloon where the desktop has no tray:
// its title and icon (0 information, 1 warning, 2 error) shown above the
// message, and it stays ms milliseconds (at least showMs) before it falls.
TMsgForm *ShowBalloonNotice(const QString &title, const QString &message, int icon, int ms);

class TMyInputBoxForm : public QDialog {
    Q_OBJECT
public:
    TMyInputBoxForm(const QString &caption, const QString &prompt, const QString &text, int maxLength,
                    QWidget *parent = nullptr);
    QLabel *LabelPrompt = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *BtnOK = nullptr, *BtnCancel = nullptr;
};

// Asks for one line: its text on OK, an empty text on Cancel.
QString InputBox(const QString &caption, const QString &prompt, const QString &text, int maxLength,
                 QWidget *parent = nullptr);
