#pragma once
// The prize-draw program's one window, the draw screen shown full size on a
// projector during an event: the background picture, the flicker label with
// the numbers running, the level label, the left result list and the draw
// button, and the menus that prepare an event, save and browse its results
// and arm a supplementary round. The draw itself is DrawEngine's.
#include "award/engine/drawengine.h"
#include "skin.h"

#include <QColor>
#include <QMainWindow>
#include <QSqlDatabase>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QPlainTextEdit;
class QToolButton;

class Tarardmainform : public QMainWindow {
    Q_OBJECT
public:
    explicit Tarardmainform(QWidget *parent = nullptr);
    ~Tarardmainform() override;

    // File and font choices, replaceable by tests (an empty result = cancelled).
    struct Choosers {
        std::function<QString(QWidget *, const QString &caption, const QString &filter)> openFile;
        std::function<QString(QWidget *, const QString &caption, const QString &filter, const QString &name)> saveFile;
        std::function<bool(QWidget *, QFont *font, QColor *color)> font;
        // Runs a modal dialog; tests replace it to look at the dialog instead.
        std::function<int(QDialog *)> exec;
    };
    static Choosers &Dialogs();

    DrawEngine &Engine() { return m_engine; }
    QAction *action(const char *name) const;

    // The draw button (the engine's press) and the menu handlers.
    void SpeedButton2Click();
    void SetBackground(int which); // 1..3 the supplied pictures, 0 a chosen file
    void CaptionFont();
    void FullScreen(bool on);
    void ClientInfo();
    void FilterNumbers();
    void LevelSettings();
    void RuleSettings();
    void RedListSettings();
    void BlackListSettings();
    bool saveresult();
    void BrowseResults();
    void Supplement();

    QString AccountSerialText() const;
    bool SkinActive() const { return m_skin.Active(); }
    QString SkinFile() const { return m_skin.SkinFile; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void refresh();
    void applyBackground(const QString &path);
    // Label3's and Label1's font and colour.
    void setCaptionFont(const QFont &font, const QColor &color);
    // Shows text in label at font's size or smaller, within the window and
    // clear of the draw button.
    void fitCaption(QLabel *label, const QFont &font, const QString &text);
    // Label1, Label2 and Label4 with the engine's texts.
    void fitCaptions();
    // Label3 with the engine's left list, each line within the label's width.
    void showLeftList();
    void showRoundResult(const QString &caption, const QStringList &lines);

    DrawEngine m_engine;
    SkinData m_skin;
    bool m_shown = false;
    QLabel *Image1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QPlainTextEdit *Memo3 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QAction *m_fullScreen = nullptr;
    QPixmap m_background;
    QColor m_captionColor = Qt::white; // Label3's and Label1's colour once a caption font is set
    QFont m_captionFont;               // Label1's font as set (drawn smaller where it would reach the button)
    QFont m_bigFont;                   // Label2's and Label4's
};
