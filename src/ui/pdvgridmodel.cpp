/*
 * Presents a snapshot of the PDV register as a table: its fields, plus a last column with a state
 * worked out for each row. setSnapshot replaces the data; an edit is first written into the local
 * snapshot, so the grid shows it at once, and then announced by a signal for the register's side
 * to carry out. Outcomes and alerts are matched to rows by the text of CODIGO, and together with
 * the pause they feed the state and the tooltip. Each setter that changes what is shown must emit
 * the matching change signal, or the view keeps the old picture.
 */
#include "pdvgridmodel.h"

#include "db/threadowner.h"
#include "sync/cycle/serverfleet.h"

#include "db/dberror.h"
#include "sync/cycle/pdvoutcome.h"

#include <QBrush>
#include <QColor>
#include <QDate>
#include <QFont>
#include <QTime>
#include <utility>

namespace recebe {

namespace {

const QString kOnline = QStringLiteral("ONLINE");
const QString kCodigo = QStringLiteral("CODIGO");

} // namespace

const QStringList& PdvGridModel::fields()
{
    // The order is the column order. lastSyncShown tests columns 3 and 4 for the two sync fields,
    // and the titles in headerData follow the same order, so a change here must be made there too.
    static const QStringList f{QStringLiteral("CODIGO"), QStringLiteral("NOME"), QStringLiteral("IP"),
                               QStringLiteral("ULT_SINC"), QStringLiteral("HORA_ULT_SINC")};
    return f;
}

PdvGridModel::PdvGridModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

PdvGridModel::~PdvGridModel()
{
    // Takes back the hook, which captures this model and would otherwise be called after its
    // destruction. The outcomes object must therefore still exist here, or have been detached
    // earlier with setOutcomes(nullptr).
    setOutcomes(nullptr);
}

int PdvGridModel::rowCount(const QModelIndex& parent) const
{
    // A closed register shows no rows, and a cell has no children, as a flat table requires.
    return parent.isValid() || !m_snapshot.open ? 0 : m_snapshot.recordCount();
}

int PdvGridModel::columnCount(const QModelIndex& parent) const
{
    // The extra column is the state, which has no entry in fields().
    return parent.isValid() ? 0 : int(fields().size()) + 1;
}

const PdvOutcome* PdvGridModel::outcomeOf(int row) const
{
    // Null is a normal answer, for instance before setOutcomes has been called; callers must allow
    // for it.
    return m_outcomes ? m_outcomes->find(m_snapshot.textAt(row, kCodigo)) : nullptr;
}

PdvState::Kind PdvGridModel::stateOf(int row, bool withPause) const
{
    return PdvState::of(outcomeOf(row), !alertsOf(row).isEmpty(), withPause && m_pause.paused());
}

QString PdvGridModel::toolTipOf(int row) const
{
    QStringList lines;
    // The lines go from the general to the particular: state, pause reason, last visit, last
    // failure, server, clock, alerts.
    lines.append(PdvState::word(stateOf(row)));
    if (m_pause.paused())
        lines.append(m_pause.reason());
    if (m_outcomes) {
        lines.append((m_pause.paused() ? QStringLiteral("Última visita: ") : QString()) + outcomeText(row));
        // The reason of the last failure stays here whatever the panes have trimmed since.
        const PdvOutcome* failure = m_outcomes->lastFailure(m_snapshot.textAt(row, kCodigo));
        const PdvOutcome* last = outcomeOf(row);
        // When the last visit is itself the last failure, both have the same time and the text is
        // already in the line above, so it is not repeated.
        if (failure && last && failure->at != last->at)
            lines.append(QStringLiteral("Última falha: ") + failure->text());
        // Which server the PDV runs and how safe its link is, as its last attach found them.
        const PdvOutcome* reached = m_outcomes->find(m_snapshot.textAt(row, kCodigo));
        if (reached && reached->server.known()) {
            lines.append(QStringLiteral("Servidor: ") + ServerFleet::summary(reached->server));
            if (const QString advice = ServerFleet::warning(reached->server); !advice.isEmpty())
                lines.append(advice);
        }
        if (last && last->pdvClockOffsetSeconds)
            lines.append(last->clockText());
    }
    lines.append(alertsOf(row));
    return lines.join(u'\n');
}

QVariant PdvGridModel::lastSyncShown(int row, int column) const
{
    // An invalid result means that the register's own text is to be shown. The column test comes
    // first because fields() has no entry for the state column.
    if (!m_outcomes || (column != 3 && column != 4) || !m_snapshot.valueAt(row, fields()[column]).isNull())
        return QVariant();
    const QDateTime at = m_outcomes->lastSync(m_snapshot.textAt(row, kCodigo));
    if (!at.isValid())
        return QVariant();
    // One moment is split over two cells: 5 December 2026 at 14:03:09 gives "05/12/2026" in column
    // 3 and "14:03:09" in column 4.
    return at.toString(column == 3 ? QStringLiteral("dd/MM/yyyy") : QStringLiteral("HH:mm:ss"));
}

QVariant PdvGridModel::data(const QModelIndex& index, int role) const
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    if (!index.isValid())
        return QVariant();
    const int row = index.row();
    // Tested before fields() is indexed by column, since the state column lies past the end of
    // that list.
    const bool state = index.column() == kStateColumn;
    switch (role) {
    case Qt::DisplayRole:
        if (state)
            return PdvState::word(stateOf(row));
        // CAD_PDV keeps the date and time the operator typed; left empty, the cells show this program's last sync.
        if (QVariant shown = lastSyncShown(row, index.column()); shown.isValid())
            return shown;
        return m_snapshot.textAt(row, fields()[index.column()]);
    case Qt::EditRole:
        // Gives the register's text only, so the editor on a cell that shows this program's last
        // sync opens empty and that borrowed value is not taken for something typed.
        return state ? QVariant() : QVariant(m_snapshot.textAt(row, fields()[index.column()]));
    case Qt::DecorationRole:
        return state ? QVariant(PdvState::icon(stateOf(row))) : QVariant();
    case Qt::FontRole:
        // Italic marks a date or time that comes from this program and not from the register.
        if (lastSyncShown(row, index.column()).isValid()) {
            QFont italic;
            italic.setItalic(true);
            return italic;
        }
        return QVariant();
    case Qt::BackgroundRole:
        // ONLINE is read from the snapshot although it has no column of its own. The pause is not
        // passed on, so pausing changes a row's state but not its colour.
        return QBrush(PdvState::background(outcomeOf(row), !alertsOf(row).isEmpty(),
                                           m_snapshot.textAt(row, kOnline) == QLatin1String("1")));
    case Qt::ForegroundRole:
        // Derived from the background role, so the text colour follows whatever colour the row
        // has.
        return QBrush(PdvState::textOn(data(index, Qt::BackgroundRole).value<QBrush>().color()));
    case Qt::ToolTipRole:
        if (lastSyncShown(row, index.column()).isValid())
            return QStringLiteral("Último sincronismo feito por este programa (o cadastro do PDV não tem data).\n")
                + toolTipOf(row);
        return toolTipOf(row);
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
        if (m_snapshot.open && m_snapshot.current == section) {
            // The insert and edit marks need the snapshot's current row to be the view's current
            // row as well; in any other case the plain arrow is shown.
            if (m_snapshot.state == PdvRegister::State::Insert)
                return QStringLiteral("*");
            if (m_snapshot.state == PdvRegister::State::Edit)
                return QStringLiteral("I");
        }
        return QStringLiteral("▶");
    }
    static const QStringList titles{QStringLiteral("Código"),      QStringLiteral("Nome do PDV"),
                                    QStringLiteral("Endereço IP"), QStringLiteral("Data Sinc."),
                                    QStringLiteral("Hora Sinc."),  QStringLiteral("Situação")};
    // value() gives an empty title for a section outside the list, where operator[] would not
    // check the range.
    return titles.value(section);
}

Qt::ItemFlags PdvGridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (m_editable && writingAllowed() && index.column() != kStateColumn)
        f |= Qt::ItemIsEditable;
    return f;
}

void PdvGridModel::report(const QString& message) const
{
    if (m_error)
        m_error(message);
}

// Turns typed text into the value for the register: empty text becomes null, a date or time is
// parsed, the rest stays text. Throws fb::DbError for a date or time that fits no format; setData
// catches it and reports the message.
QVariant PdvGridModel::valueFromText(const QString& field, const QString& text)
{
    if (text.isEmpty())
        return QVariant();
    if (field == QLatin1String("ULT_SINC")) {
        // Typed as the grid shows it; the server would read "05/12/2026" as May 12.
        for (const QString& format : {QStringLiteral("dd/MM/yyyy"), QStringLiteral("d/M/yyyy")}) {
            // The formats are tried in turn: "5/12/2026" is read as 5 December, while "31/02/2026"
            // fits neither and ends in the exception.
            const QDate date = QDate::fromString(text.trimmed(), format);
            if (date.isValid())
                return date;
        }
        throw fb::DbError(QStringLiteral("'%1' não é uma data válida (dd/mm/aaaa).").arg(text));
    }
    if (field == QLatin1String("HORA_ULT_SINC")) {
        for (const QString& format :
             {QStringLiteral("HH:mm:ss"), QStringLiteral("H:mm:ss"), QStringLiteral("HH:mm"), QStringLiteral("H:mm")}) {
            // Seconds may be left out: "9:05" becomes 09:05:00.
            const QTime time = QTime::fromString(text.trimmed(), format);
            if (time.isValid())
                return time;
        }
        throw fb::DbError(QStringLiteral("'%1' não é uma hora válida (hh:mm:ss).").arg(text));
    }
    // CODIGO, NOME and IP go as typed: the server converts CODIGO and rejects a text that is not a number.
    return text;
}

void PdvGridModel::setSnapshot(const RegisterSnapshot& snapshot)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    // A PDV taken out of the register takes its outcomes with it: its code given again starts with nothing.
    if (snapshot.open && m_outcomes) {
        // Done only for an open snapshot: a closed one does not tell which PDVs remain, and its
        // list must not be used to discard outcomes.
        QStringList codigos;
        for (int row = 0; row < snapshot.recordCount(); ++row)
            codigos.append(snapshot.textAt(row, kCodigo));
        m_outcomes->keepOnly(codigos);
    }
    const bool sameShape = snapshot.open == m_snapshot.open && snapshot.recordCount() == m_snapshot.recordCount()
        && snapshot.columnNames == m_snapshot.columnNames;
    // A reset makes the view lose its current cell and open editors, so it is kept for a change in
    // open state, row count or columns. The grid then restores the row on modelReset.
    if (!sameShape) {
        beginResetModel();
        m_snapshot = snapshot;
        endResetModel();
        return;
    }
    // The old snapshot is kept for comparison, so only rows whose values differ are announced.
    // Both have the same number of rows here, which makes indexing old.rows by the same row valid.
    const RegisterSnapshot old = std::exchange(m_snapshot, snapshot);
    for (int row = 0; row < m_snapshot.recordCount(); ++row) {
        if (old.rows[row] != m_snapshot.rows[row])
            rowChanged(row);
    }
    // The indicator of the row that was pending and of the one that is now.
    for (int row : {old.pendingRow(), m_snapshot.pendingRow()}) {
        if (row >= 0 && row < rowCount())
            Q_EMIT headerDataChanged(Qt::Vertical, row, row);
    }
}

void PdvGridModel::rowChanged(int row)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    Q_EMIT headerDataChanged(Qt::Vertical, row, row);
}

// Puts a row in edit state locally and announces it. Called by the delegate at the first keystroke
// and by setData before a value is stored; false means that editing is not allowed or the row does
// not exist. A row that is already pending keeps its state, so one being inserted stays an insert.
bool PdvGridModel::beginRowEdit(int row)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    if (!m_editable || !writingAllowed() || row < 0 || row >= rowCount())
        return false;
    // As the engine will have it: another pending row is left (it posts or drops it), this one is in edit state.
    if (m_snapshot.pendingRow() != row) {
        // Read before the snapshot is changed, so that the row being left can still have its mark
        // redrawn.
        const int left = m_snapshot.pendingRow();
        m_snapshot.current = row;
        m_snapshot.state = PdvRegister::State::Edit;
        // Nothing has been typed into this row yet; setData sets the flag when it stores a value.
        m_snapshot.modified = false;
        if (left >= 0 && left < rowCount())
            Q_EMIT headerDataChanged(Qt::Vertical, left, left);
        Q_EMIT headerDataChanged(Qt::Vertical, row, row);
    }
    Q_EMIT rowEditStarted(row);
    return true;
}

void PdvGridModel::leaveRow(int toRow)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    // Only announces the move. The local snapshot stays as it is until setSnapshot brings the
    // result.
    Q_EMIT rowLeft(toRow);
}

void PdvGridModel::cancelRow()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    // With no pending row there is nothing to cancel, so no signal goes out.
    if (pendingRow() < 0)
        return;
    Q_EMIT rowCancelled();
}

bool PdvGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    if (!index.isValid() || role != Qt::EditRole || !m_editable || !writingAllowed() || index.column() == kStateColumn)
        return false;
    const QString& field = fields()[index.column()];
    const QString text = value.toString();
    // An editor closed without a change writes nothing, so an untouched new row stays untouched.
    if (text == m_snapshot.textAt(index.row(), field))
        return true;
    QVariant typed;
    try {
        // Parsed before the snapshot is touched, so a rejected text leaves the cell with its
        // former value.
        typed = valueFromText(field, text);
    } catch (const std::exception& e) {
        report(fb::messageOf(e));
        return false;
    }
    if (!beginRowEdit(index.row()))
        return false;
    // Looked up by name, because the snapshot's columns need not be in the grid's order. If the
    // field is absent nothing is stored locally, but the typed value is still announced below.
    const int column = m_snapshot.columnIndex(field);
    if (column >= 0) {
        m_snapshot.rows[index.row()][column] = typed;
        m_snapshot.modified = true;
        rowChanged(index.row());
    }
    Q_EMIT valueTyped(index.row(), field, typed);
    return true;
}

void PdvGridModel::setOutcomes(PdvOutcomes* outcomes)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    // The previous outcomes object lets go of this model first; otherwise its changes would keep
    // arriving here after the switch.
    if (m_outcomes)
        m_outcomes->setChangedHook({});
    m_outcomes = outcomes;
    if (!m_outcomes)
        return;
    m_outcomes->setChangedHook([this](const QString& codigo) {
        // The rows are searched at each call and not remembered, since a new snapshot may have
        // moved the PDV to another row.
        for (int row = 0; row < rowCount(); ++row) {
            if (m_snapshot.textAt(row, kCodigo) == codigo)
                Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
        }
    });
}

QString PdvGridModel::outcomeText(int row) const
{
    const PdvOutcome* outcome = outcomeOf(row);
    // Without an outcome, a default-constructed one supplies the wording.
    return outcome ? outcome->text() : PdvOutcome().text();
}

void PdvGridModel::setPause(const SyncPause& pause)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    m_pause = pause;
    // The pause affects the state of all rows, so the whole table is announced. The test avoids a
    // range ending at row -1 when the table is empty.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void PdvGridModel::setAlerts(const QString& codigo, const QStringList& texts)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    // An empty list removes the entry, so alertsOf gives an empty list again and the row counts as
    // having no alert. Alerts are held by code and not by row, so they stay with their PDV when a
    // new snapshot changes the order, and may be set before its row appears.
    if (texts.isEmpty())
        m_alerts.remove(codigo);
    else
        m_alerts.insert(codigo, texts);
    for (int row = 0; row < rowCount(); ++row) {
        if (m_snapshot.textAt(row, kCodigo) == codigo)
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
}

QStringList PdvGridModel::alertsOf(int row) const
{
    return m_alerts.value(m_snapshot.textAt(row, kCodigo));
}

void PdvGridModel::setEditable(bool editable)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    if (m_editable == editable)
        return;
    m_editable = editable;
    // flags() depends on this setting, so the cells are announced as changed although their values
    // are the same.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void PdvGridModel::setIndicatorRow(int row)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    const int old = m_indicatorRow;
    // Set before the signals, because headerData compares against it when the two headers are
    // redrawn. The old row is checked against the present count, as the table may have shrunk
    // since; -1 means no row.
    m_indicatorRow = row;
    if (old >= 0 && old < rowCount())
        Q_EMIT headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < rowCount())
        Q_EMIT headerDataChanged(Qt::Vertical, row, row);
}

} // namespace recebe
