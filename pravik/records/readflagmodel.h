#pragma once
// The rows of received messages (the inbox, the charge records, the inbox's
// counting windows) as their grids show them: the read flag (field "read")
// as a centred check box the user cannot toggle, unread rows in red, read
// ones in the colour given (none: the grid's own), and the text (field
// "SMSContent", the first 255 characters) with the whole message (field
// "SMSContentAll", where the statement has it) as its tip. The fields are
// found by name whenever the statement changes. Main thread.
#include <QColor>
#include <QSqlQueryModel>

class ReadFlagModel : public QSqlQueryModel {
    Q_OBJECT
public:
    explicit ReadFlagModel(QObject *parent = nullptr, const QColor &readColour = QColor())
        : QSqlQueryModel(parent), m_readColour(readColour)
    {
    }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    void queryChange() override;

private:
    QColor m_readColour;
    int m_read = -1;
    int m_text = -1;
    int m_wholeText = -1;
};
