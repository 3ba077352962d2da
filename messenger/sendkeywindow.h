#pragma once
// The messenger's link window "FormVQP2P": hands command blocks to the main
// program's link window "FormVQ" ("s" as itself, any other block through
// the hand-over file toYQB.txt) and takes "ChangeSkin" from it.
#include <QWidget>

#include <functional>

class QPlainTextEdit;
class WindowLinkServer;

class TFormSendKey : public QWidget {
    Q_OBJECT
public:
    explicit TFormSendKey(QWidget *parent = nullptr);
    ~TFormSendKey() override;

    QPlainTextEdit *Memo1 = nullptr;
    // Runs when the main program sends "ChangeSkin".
    std::function<void()> onChangeSkin;

    // Sends the block; false when the main program's window was not found
    // ("目标窗口没找到！" has been shown).
    bool SendKeys(const QString &text);
    // The copy-data handler.
    int CopyData(const QByteArray &payload);

    static QString HandOverFile();

private:
    WindowLinkServer *m_link = nullptr;
};
