#pragma once
// The number-area windows: the lookup "手机号所属地查询", the number segment
// generator "生成号段" and its digit rules "条件设置".
#include "core/contacts/numberarea.h"
#include "core/contacts/numbersegments.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class TCheckTreeview;

class TFormQueryArea : public QDialog {
    Q_OBJECT
public:
    explicit TFormQueryArea(QWidget *parent = nullptr);
    QLineEdit *Edit1 = nullptr;   // "手机号前七位："
    QLineEdit *Edit2 = nullptr;   // "地  区：" (read-only)
    QPushButton *Button1 = nullptr; // "查询"
    QPushButton *Button2 = nullptr; // "退出"
    void Button1Click();
};

// "条件设置": the required digits and the last-four patterns.
class Tfenduantiaojianform : public QDialog {
    Q_OBJECT
public:
    explicit Tfenduantiaojianform(const TDigitRules &rules, QWidget *parent = nullptr);
    std::array<QCheckBox *, 4> RequiredChecks{};
    std::array<QLineEdit *, 4> RequiredEdits{};
    std::array<QCheckBox *, 12> PatternChecks{};
    QPushButton *btnOk = nullptr, *btnCancel = nullptr;
    // The switches and texts as shown.
    TDigitRules rules() const;
};

class TOKBottomDlg : public QDialog {
    Q_OBJECT
public:
    explicit TOKBottomDlg(QWidget *parent = nullptr);
    QRadioButton *rbRange = nullptr, *rbAny = nullptr, *rbMobile = nullptr, *rbUnicom = nullptr;
    QLineEdit *edStart = nullptr, *edLength = nullptr, *edStep = nullptr;
    TCheckTreeview *TreeView1 = nullptr;
    QListWidget *ListBox1 = nullptr;
    std::array<QCheckBox *, 4> ExcludeChecks{};
    std::array<QLineEdit *, 4> ExcludeEdits{};
    QPushButton *btnAdvanced = nullptr, *btnOk = nullptr, *btnClose = nullptr;
    QLabel *lStatus = nullptr;
    TDigitRules DigitRules;
    int SegmentsGenerated = 0;

    void LoadAreaTree();
    void FillSegmentList(bool force);
    // "确定": generates and writes telSeg.txt; true when written.
    bool Generate();
    TSegmentTests Tests() const;

private:
    void ModeChanged();
    QList<TAreaRow> m_rows;
    bool m_rowsLoaded = false;
    QString m_lastCondition;
};
