#include "pdvgridmodel.h"

#include "db/dberror.h"
#include "sync/cycle.h"
#include "sync/pdvoutcome.h"
#include "sync/pdvregister.h"

#include <QBrush>
#include <QColor>
#include <QDate>
#include <QTime>

namespace recebe {

namespace {

const QString kOnline = QStringLiteral("ONLINE");
const QString kCodigo = QStringLiteral("CODIGO");

} // namespace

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

PdvGridModel::~PdvGridModel()
{
    setOutcomes(nullptr);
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
        return QBrush(m_pdv.textAt(index.row(), kOnline) == QLatin1String("1") ? QColor(0, 128, 0) : QColor(255, 0, 0));
    case Qt::ForegroundRole:
        return QBrush(Qt::white);
    case Qt::ToolTipRole:
        return m_outcomes ? QVariant(outcomeText(index.row())) : QVariant();
    default:
        return QVariant();
    }
}

QVariant PdvGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical) {
        if (section != m_indicatorRow)
            return QString();
        // The dataset indicator: the current row, the row being edited, the row being inserted.
        if (m_pdv.isOpen() && m_pdv.recNo() == section) {
            if (m_pdv.state() == PdvRegister::State::Insert)
                return QStringLiteral("*");
            if (m_pdv.state() == PdvRegister::State::Edit)
                return QStringLiteral("I");
        }
        return QStringLiteral("▶");
    }
    static const QStringList titles{QStringLiteral("Código"), QStringLiteral("Nome do PDV"),
                                    QStringLiteral("Endereço IP"), QStringLiteral("Data Sinc."),
                                    QStringLiteral("Hora Sinc.")};
    return titles.value(section);
}

Qt::ItemFlags PdvGridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (m_editable && writingAllowed())
        f |= Qt::ItemIsEditable;
    return f;
}

void PdvGridModel::report(const QString& message) const
{
    if (m_error)
        m_error(message);
}

QVariant PdvGridModel::valueFromText(const QString& field, const QString& text)
{
    if (text.isEmpty())
        return QVariant();
    if (field == QLatin1String("ULT_SINC")) {
        // Typed as the grid shows it; the server would read "05/12/2026" as May 12.
        for (const QString& format : {QStringLiteral("dd/MM/yyyy"), QStringLiteral("d/M/yyyy")}) {
            const QDate date = QDate::fromString(text.trimmed(), format);
            if (date.isValid())
                return date;
        }
        throw fb::DbError(QStringLiteral("'%1' não é uma data válida (dd/mm/aaaa).").arg(text));
    }
    if (field == QLatin1String("HORA_ULT_SINC")) {
        for (const QString& format :
             {QStringLiteral("HH:mm:ss"), QStringLiteral("H:mm:ss"), QStringLiteral("HH:mm"), QStringLiteral("H:mm")}) {
            const QTime time = QTime::fromString(text.trimmed(), format);
            if (time.isValid())
                return time;
        }
        throw fb::DbError(QStringLiteral("'%1' não é uma hora válida (hh:mm:ss).").arg(text));
    }
    // CODIGO, NOME and IP go as typed: the server converts CODIGO and rejects a text that is not a number.
    return text;
}

bool PdvGridModel::beginRowEdit(int row)
{
    if (!m_editable || !writingAllowed() || row < 0 || row >= rowCount())
        return false;
    try {
        leaveRow(row);
        m_pdv.moveTo(row);
        if (m_pdv.state() == PdvRegister::State::Browse)
            m_pdv.edit();
        Q_EMIT headerDataChanged(Qt::Vertical, row, row);
        return true;
    } catch (const std::exception& e) {
        report(fb::messageOf(e));
        return false;
    }
}

void PdvGridModel::leaveRow(int toRow)
{
    if (!m_pdv.isOpen() || m_pdv.state() == PdvRegister::State::Browse || m_pdv.recNo() == toRow)
        return;
    if (m_pdv.isModified())
        m_pdv.post();
    else
        m_pdv.cancel();
}

void PdvGridModel::cancelRow()
{
    if (pendingRow() < 0)
        return;
    m_pdv.cancel();
}

int PdvGridModel::pendingRow() const
{
    if (!m_pdv.isOpen() || m_pdv.state() == PdvRegister::State::Browse)
        return -1;
    return m_pdv.recNo();
}

bool PdvGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_editable || !writingAllowed())
        return false;
    const QString& field = fields()[index.column()];
    const QString text = value.toString();
    // An editor closed without a change writes nothing, so an untouched new row stays untouched.
    if (text == m_pdv.textAt(index.row(), field))
        return true;
    try {
        const QVariant v = valueFromText(field, text);
        if (!beginRowEdit(index.row()))
            return false;
        m_pdv.setValue(field, v);
        return true;
    } catch (const std::exception& e) {
        report(fb::messageOf(e));
        return false;
    }
}

void PdvGridModel::setOutcomes(PdvOutcomes* outcomes)
{
    if (m_outcomes)
        m_outcomes->setChangedHook({});
    m_outcomes = outcomes;
    if (!m_outcomes)
        return;
    m_outcomes->setChangedHook([this](const QString& codigo) {
        for (int row = 0; row < rowCount(); ++row) {
            if (m_pdv.textAt(row, kCodigo) == codigo)
                Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::ToolTipRole});
        }
    });
}

QString PdvGridModel::outcomeText(int row) const
{
    const PdvOutcome* outcome = m_outcomes ? m_outcomes->find(m_pdv.textAt(row, kCodigo)) : nullptr;
    return outcome ? outcome->text() : PdvOutcome().text();
}

void PdvGridModel::setEditable(bool editable)
{
    if (m_editable == editable)
        return;
    m_editable = editable;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void PdvGridModel::setIndicatorRow(int row)
{
    const int old = m_indicatorRow;
    m_indicatorRow = row;
    if (old >= 0 && old < rowCount())
        Q_EMIT headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < rowCount())
        Q_EMIT headerDataChanged(Qt::Vertical, row, row);
}

void PdvGridModel::registerChanged(int row)
{
    if (row < 0 || row >= rowCount()) {
        beginResetModel();
        endResetModel();
        return;
    }
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    Q_EMIT headerDataChanged(Qt::Vertical, row, row);
}

} // namespace recebe
