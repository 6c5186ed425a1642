#include "pdvgridmodel.h"

#include "sync/pdvregister.h"

#include <QBrush>
#include <QColor>

namespace recebe {

const QStringList& PdvGridModel::fields()
{
    static const QStringList f{QStringLiteral("CODIGO"), QStringLiteral("NOME"), QStringLiteral("IP"),
                               QStringLiteral("ULT_SINC"), QStringLiteral("HORA_ULT_SINC")};
    return f;
}

PdvGridModel::PdvGridModel(PdvRegister& pdv, QObject* parent)
    : QAbstractTableModel(parent)
    , m_pdv(pdv)
{
}

int PdvGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_pdv.isOpen() ? 0 : m_pdv.recordCount();
}

int PdvGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(fields().size());
}

QVariant PdvGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_pdv.textAt(index.row(), fields()[index.column()]);
    case Qt::BackgroundRole:
        return QBrush(m_pdv.textAt(index.row(), QStringLiteral("ONLINE")) == QLatin1String("1") ? QColor(0, 128, 0)
                                                                                                : QColor(255, 0, 0));
    case Qt::ForegroundRole:
        return QBrush(Qt::white);
    default:
        return QVariant();
    }
}

QVariant PdvGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return QVariant();
    static const QStringList titles{QStringLiteral("Código"), QStringLiteral("Nome do PDV"),
                                    QStringLiteral("Endereço IP"), QStringLiteral("Data Sinc."),
                                    QStringLiteral("Hora Sinc.")};
    return titles.value(section);
}

Qt::ItemFlags PdvGridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (m_editable)
        f |= Qt::ItemIsEditable;
    return f;
}

bool PdvGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_editable)
        return false;
    m_pdv.moveTo(index.row());
    if (m_pdv.state() == PdvRegister::State::Browse)
        m_pdv.edit();
    const QString text = value.toString();
    m_pdv.setValue(fields()[index.column()], text.isEmpty() ? QVariant() : QVariant(text));
    return true;
}

void PdvGridModel::setEditable(bool editable)
{
    m_editable = editable;
}

void PdvGridModel::registerChanged(int row)
{
    if (row < 0 || row >= rowCount()) {
        beginResetModel();
        endResetModel();
        return;
    }
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

} // namespace recebe
