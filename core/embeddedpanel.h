#pragma once
// A window that the main window shows in its work area. The window itself is
// never shown: its top panel Panel1 is moved into the main window's Panel2,
// and both are freed when the next panel replaces them.
#include <QWidget>

class QAbstractItemView;

class TEmbeddedPanelForm : public QWidget {
    Q_OBJECT
public:
    // owner: the main window's work area (or any widget that frees the window).
    TEmbeddedPanelForm(QWidget *owner, const QString &caption);

    // The top panel that the main window re-parents; it holds every control.
    QWidget *Panel1 = nullptr;
};

// The number of rows a grid shows, fetching the rest of a lazy model first;
// 0 without a model.
int GridRowCount(QAbstractItemView *grid);

// The text of a field of the grid's current row, looked up by field name
// without regard to case; empty without a current row or such a field.
QString GridCurrentField(QAbstractItemView *grid, const QString &field);
