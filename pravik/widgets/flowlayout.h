#pragma once
// A row of controls that wraps onto further rows when the width runs out,
// so that a window narrower than the row cuts none of them. Items keep their
// size hints and order; the rows are as high as their highest item.
#include <QLayout>
#include <QList>

class TFlowLayout : public QLayout {
public:
    explicit TFlowLayout(QWidget *parent = nullptr, int spacing = -1);
    ~TFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;
    // The narrowest width at which the items take at most `rows` rows.
    int widthForRows(int rows) const;
    // A width the row is never narrower than (0: its widest item's), so
    // that its items take no more rows than at that width.
    void setMinimumWidth(int width) { m_minimumWidth = width; }

private:
    // Places the items in rect (or only measures); the height they take.
    int arrange(const QRect &rect, bool place) const;
    int gap() const;
    QList<QLayoutItem *> m_items;
    int m_minimumWidth = 0;
};
