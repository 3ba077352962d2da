#pragma once
// The small pop-ups of the chat window's input bar: the face picker, which
// puts a face into the input at the cursor, and the background picker, which
// chooses the picture behind the conversation display. Each belongs to one
// chat window, exists at most once, appears just above its button and closes
// when the user clicks elsewhere.
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>

class QTimer;
class TChatingForm;

class TSelFaceForm : public QWidget {
    Q_OBJECT
public:
    // Opens the picker of window above button (the open one when there is one).
    static TSelFaceForm *Open(TChatingForm *window, QWidget *button);
    static TSelFaceForm *current();
    ~TSelFaceForm() override;

    QLabel *ImgFace = nullptr;
    // The face under the point of the picture (1 to 70), or 0.
    static int faceAt(const QPoint &at);
    // The face under the pointer; the face picture framed.
    int hovered() const { return m_hovered; }
    void ImgFaceMouseMove(const QPoint &at);
    // Puts face n into the chat input at the cursor and closes.
    void ImgFaceClick(int n);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TSelFaceForm(TChatingForm *window);
    void drawFrame();
    QPointer<TChatingForm> m_window;
    QPixmap m_grid;
    int m_hovered = 0;
};

// One item of the background picker: a thumbnail or a text.
class BackItem : public QLabel {
    Q_OBJECT
public:
    BackItem(int number, QWidget *parent);
    int number;
    std::function<void(int)> onChoose;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class TSelBackForm : public QWidget {
    Q_OBJECT
public:
    static TSelBackForm *Open(TChatingForm *window, QWidget *button);
    static TSelBackForm *current();
    ~TSelBackForm() override;

    QList<BackItem *> Images; // Image1 ... Image6
    BackItem *ImageCancel = nullptr, *ImageCustom = nullptr;
    // Items 1 to 6: the pictures "Back/<n>.jpg"; 7 no picture; 8 a picture the user chooses.
    void choose(int number);
    // The picture of item n.
    static QString backFile(int n);

private:
    explicit TSelBackForm(TChatingForm *window);
    QPointer<TChatingForm> m_window;
};

// Places a pop-up of window just above button, as the input bar's pop-ups are.
void PlaceAboveButton(QWidget *popup, QWidget *button);
