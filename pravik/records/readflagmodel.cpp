/*
 * Finds the read, text and whole-text columns by name each time the statement changes, then
 * answers the grid's roles from them: the colour of every cell by the row's read flag, a check
 * state in place of the flag's number, and the whole message as the text column's tip.
 */
#include "records/readflagmodel.h"

#include <QSqlRecord>

void ReadFlagModel::queryChange()
{
    const QSqlRecord fields = record();
    m_read = fields.indexOf(QStringLiteral("read"));
    m_text = fields.indexOf(QStringLiteral("SMSContent"));
    m_wholeText = fields.indexOf(QStringLiteral("SMSContentAll"));
    // Without an SMSContentAll column the tip comes from the SMSContent column itself.
    if (m_wholeText < 0)
        m_wholeText = m_text;
}

QVariant ReadFlagModel::data(const QModelIndex &index, int role) const
{
    // With no read column in the statement, every role is answered as a plain QSqlQueryModel
    // would.
    if (!index.isValid() || m_read < 0)
        return QSqlQueryModel::data(index, role);
    const bool read = QSqlQueryModel::data(this->index(index.row(), m_read), Qt::EditRole).toInt() != 0;
    // Unread rows are red in every column; read rows get m_readColour only when it is valid,
    // otherwise the role falls through and the grid's own colour applies.
    if (role == Qt::ForegroundRole && (!read || m_readColour.isValid()))
        return read ? m_readColour : QColor(Qt::red);
    if (role == Qt::ToolTipRole && index.column() == m_text)
        return QSqlQueryModel::data(this->index(index.row(), m_wholeText), Qt::DisplayRole);
    if (index.column() == m_read) {
        if (role == Qt::CheckStateRole)
            return read ? Qt::Checked : Qt::Unchecked;
        // The flag's number is hidden so only the centred check box shows.
        if (role == Qt::DisplayRole)
            return QVariant();
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
    }
    return QSqlQueryModel::data(index, role);
}
