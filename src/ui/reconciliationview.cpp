/*
 * Shows how each PDV's records compare with the central database, in a grid of PDVs by days with
 * the clicked cell's details below. Reports arrive one PDV at a time in setReport(), which stores
 * them and calls rebuild(). Grid rows and columns are positions in m_reports and m_dates, so the
 * grid must be rebuilt whenever either changes. showCell() fills the details and the list of rows
 * that resendChosen() can send again. Reconciling and resending go through m_engine.call(), whose
 * handlers update the status line and the buttons.
 */
#include "reconciliationview.h"

#include "app/enginethread.h"
#include "db/threadowner.h"
#include "portuguese.h"
#include "sync/panes/logformat.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace recebe {

namespace {

using State = Reconciliation::Day::State;

QString dayText(const QDate& d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

// The chosen cell keeps its colour, which is what it says: a frame marks it instead of the selection's background.
class FramedSelection final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The style paints the selection's background when State_Selected is set, so the flag is taken
    // off a copy of the option and the cell is drawn as if unselected; the frame then goes on top.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem plain(option);
        const bool selected = plain.state.testFlag(QStyle::State_Selected);
        plain.state.setFlag(QStyle::State_Selected, false);
        QStyledItemDelegate::paint(painter, plain, index);
        if (!selected)
            return;
        painter->save();
        painter->setPen(QPen(QColor(0x1F, 0x3F, 0x6F), 3));
        // The 3-pixel pen is centred on the line, so the rectangle is drawn inward to stay within
        // the cell: in one 100 wide the sides fall on pixels 1 and 98 and cover 0 to 2 and 97 to
        // 99.
        painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
        painter->restore();
    }
};

QString figures(const Reconciliation::Figures& f, bool withTotal)
{
    return withTotal ? QStringLiteral("%1 (%2)").arg(f.count).arg(money(QVariant::fromValue(f.total)))
                     : QString::number(f.count);
}

} // namespace

// The grid cells and the legend both take their colours from these three, so a change here keeps
// them in step.
const QColor ReconciliationView::kAgrees(0xB7, 0xE1, 0xA1);
const QColor ReconciliationView::kPending(0xFF, 0xD8, 0x66);
const QColor ReconciliationView::kDiffers(0xF4, 0x8A, 0x8A);

// Builds the window and wires it. Qt::Window keeps it a window of its own even with a parent. The
// file and question dialogs are held as functions, m_chooseFile and m_confirm; their callers check
// that one is set and otherwise act as if the operator had cancelled.
ReconciliationView::ReconciliationView(EngineThread& engine, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_engine(engine)
{
    setObjectName(QStringLiteral("Conferencia"));
    setWindowTitle(QStringLiteral("Conferência dos PDVs com o banco de dados central"));
    resize(900, 520);

    buildGridAndDetails();
    m_status = new QLabel(QStringLiteral("Nenhuma conferência ainda: ela é feita depois da vez de cada PDV, uma vez "
                                         "por hora, ou agora pelo botão."),
                          this);
    m_status->setObjectName(QStringLiteral("LblConferencia"));
    m_status->setWordWrap(true);
    m_reconcileButton = new QPushButton(QStringLiteral("Conferir agora"), this);
    m_reconcileButton->setObjectName(QStringLiteral("BtnConferirAgora"));
    m_exportButton = new QPushButton(QStringLiteral("Exportar CSV..."), this);
    m_exportButton->setObjectName(QStringLiteral("BtnExportarCsv"));

    auto* legend = new QLabel(this);
    legend->setObjectName(QStringLiteral("LblLegenda"));
    legend->setText(QStringLiteral("<span style='background:%1'>&nbsp;CONFERE&nbsp;</span> "
                                   "<span style='background:%2'>&nbsp;PENDENTE (ainda não recebido)&nbsp;</span> "
                                   "<span style='background:%3'>&nbsp;DIFERENÇA ou PDV não conferido&nbsp;</span>")
                        .arg(kAgrees.name(), kPending.name(), kDiffers.name()));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_reconcileButton);
    buttons->addWidget(m_exportButton);
    buttons->addWidget(legend, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_grid);
    split->addWidget(m_details);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    m_resendChoice = new QComboBox(this);
    m_resendChoice->setObjectName(QStringLiteral("ComboReenviar"));
    // Keeps a long difference text from widening the whole window: the box asks for a minimum
    // width, not for that of its longest entry.
    m_resendChoice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_resendButton = new QPushButton(QStringLiteral("Reenviar ao servidor..."), this);
    m_resendButton->setObjectName(QStringLiteral("BtnReenviar"));
    m_resendButton->setEnabled(false);
    auto* resend = new QHBoxLayout;
    resend->addWidget(new QLabel(QStringLiteral("Marcado no PDV e ausente no servidor:"), this));
    resend->addWidget(m_resendChoice, 1);
    resend->addWidget(m_resendButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_status);
    layout->addWidget(split, 1);
    layout->addLayout(resend);

    m_chooseFile = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Exportar a conferência"),
                                            QStringLiteral("conferencia.csv"), QStringLiteral("CSV (*.csv)"));
    };
    connect(m_reconcileButton, &QPushButton::clicked, this, &ReconciliationView::reconcileNow);
    connect(m_exportButton, &QPushButton::clicked, this, [this] {
        const QString path = m_chooseFile ? m_chooseFile() : QString();
        if (!path.isEmpty())
            exportCsv(path);
    });
    connect(m_grid, &QTableWidget::cellClicked, this, &ReconciliationView::showCell);
    connect(m_resendButton, &QPushButton::clicked, this, &ReconciliationView::resendChosen);
    m_confirm = [this](const QString& question) {
        // No is the default button, so a stray Enter sends nothing.
        return QMessageBox::question(this, QStringLiteral("Reenviar ao servidor"), question,
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes;
    };
    fb::connectAcross(&m_engine, &EngineThread::reconciliationMade, this, &ReconciliationView::setReport);
    rebuild();
}

// The grid of days and PDVs, and the details of the cell clicked under it.
void ReconciliationView::buildGridAndDetails()
{
    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("GridConferencia"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Every row as high as a cell's three lines, whatever a rebuild or a reason that spans the row holds.
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setDefaultSectionSize(3 * m_grid->fontMetrics().lineSpacing() + 8);
    m_grid->setWordWrap(true);
    m_grid->setItemDelegate(new FramedSelection(m_grid));
    m_details = new QPlainTextEdit(this);
    m_details->setObjectName(QStringLiteral("MemoConferencia"));
    m_details->setReadOnly(true);
    // Its columns line up in a fixed-pitch font; a long difference wraps instead of running past the edge.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(font().pointSizeF());
    m_details->setFont(fixed);
    m_details->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_details->setPlaceholderText(QStringLiteral("Clique num dia para ver o que há por trás dele."));
}

// Keeps one report per PDV: a newer one replaces the old in place, a first one is appended. The
// list is then sorted again, since rebuild() takes its row order from it.
void ReconciliationView::setReport(const Reconciliation& report)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    const auto same = std::find_if(m_reports.begin(), m_reports.end(),
                                   [&](const Reconciliation& r) { return r.pdv == report.pdv; });
    if (same == m_reports.end())
        m_reports.append(report);
    else
        *same = report;
    std::sort(m_reports.begin(), m_reports.end(), [](const Reconciliation& a, const Reconciliation& b) {
        bool aNumber = false, bNumber = false;
        // Codes that are both numbers compare as numbers, so 9 comes before 10; as text, 10 would
        // come first.
        const int x = a.pdv.toInt(&aNumber), y = b.pdv.toInt(&bNumber);
        return aNumber && bNumber ? x < y : a.pdv < b.pdv;
    });
    // The button is disabled while reconcileNow() waits for its answer; reports that arrive
    // meanwhile fill the grid without overwriting its status text.
    if (m_reconcileButton->isEnabled())
        m_status->setText(QStringLiteral("Última conferência: PDV %1 %2 às %3.")
                              .arg(report.pdv, report.nome, report.at.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
    rebuild();
}

// Builds the grid anew from m_reports: first the columns, the sorted union of the reports' days,
// then a row per report. A checked report fills only its own days and leaves the other cells
// empty; one that failed gets a single cell with the reason, stretched across the row.
void ReconciliationView::rebuild()
{
    // Read before the grid is cleared, which loses the current cell.
    const int currentRow = m_grid->currentRow();
    const int currentColumn = m_grid->currentColumn();
    m_dates.clear();
    for (const Reconciliation& r : std::as_const(m_reports)) {
        for (const Reconciliation::Day& d : r.days) {
            if (!m_dates.contains(d.date))
                m_dates.append(d.date);
        }
        if (!r.checked()) {
            // The period of a failed report supplies columns even when it brings no days: from
            // 01/03 to 03/03 gives three. An invalid start adds none.
            for (QDate d = r.from; d.isValid() && d <= r.to; d = d.addDays(1)) {
                if (!m_dates.contains(d))
                    m_dates.append(d);
            }
        }
    }
    std::sort(m_dates.begin(), m_dates.end());

    // Spans belong to the view, not to the cells: one left from a failed report would still cover
    // a row that has since been checked.
    m_grid->clearSpans();
    m_grid->clear();
    m_grid->setRowCount(int(m_reports.size()));
    m_grid->setColumnCount(int(m_dates.size()));
    QStringList columns;
    for (const QDate& d : std::as_const(m_dates))
        columns.append(brazilian().toString(d, QStringLiteral("ddd dd/MM")).toUpper());
    m_grid->setHorizontalHeaderLabels(columns);
    QStringList rows;
    for (const Reconciliation& r : std::as_const(m_reports))
        rows.append(QStringLiteral("PDV %1 %2").arg(r.pdv, r.nome));
    m_grid->setVerticalHeaderLabels(rows);

    for (int row = 0; row < m_reports.size(); ++row) {
        const Reconciliation& r = m_reports[row];
        if (!r.checked()) {
            auto* item = new QTableWidgetItem(QStringLiteral("NÃO CONFERIDO: ") + r.failure);
            item->setBackground(kDiffers);
            item->setToolTip(r.failure);
            m_grid->setItem(row, 0, item);
            // Qt refuses a span of a single cell with a warning, so it is set only when there are
            // several days.
            if (m_dates.size() > 1)
                m_grid->setSpan(row, 0, 1, int(m_dates.size()));
            continue;
        }
        for (const Reconciliation::Day& d : r.days) {
            // Always found: the first loop above collected the date of every day in every report.
            const int column = int(m_dates.indexOf(d.date));
            const Reconciliation::KindDay& sales = d.of(Reconciliation::Kind::Sales);
            QString text = Reconciliation::stateName(d.state());
            QColor color = kAgrees;
            switch (d.state()) {
            case State::Agrees:
                text += QStringLiteral("\n%1 venda(s)").arg(sales.pdvTaken.count);
                break;
            case State::Pending: {
                int pending = 0;
                // The pending figure adds up the day's kinds, while the line above it counts Sales
                // alone: 2 pending sales and 5 pending items read 7 pendente(s).
                for (const Reconciliation::KindDay& k : d.kinds)
                    pending += k.pdvPending.count;
                text += QStringLiteral("\n%1 venda(s)\n%2 pendente(s)").arg(sales.pdvTaken.count).arg(pending);
                color = kPending;
                break;
            }
            case State::Differs:
                text += QStringLiteral("\n%1 diferença(s)").arg(d.differences.size());
                color = kDiffers;
                break;
            }
            auto* item = new QTableWidgetItem(text);
            item->setBackground(color);
            item->setTextAlignment(Qt::AlignCenter);
            m_grid->setItem(row, column, item);
        }
    }
    if (currentRow >= 0 && currentColumn >= 0 && currentRow < m_grid->rowCount()
        && currentColumn < m_grid->columnCount()) {
        // setCurrentCell() does not emit cellClicked, so showCell() is called by hand; that also
        // renews the resend list from the reports as they now stand.
        m_grid->setCurrentCell(currentRow, currentColumn);
        showCell(currentRow, currentColumn);
    }
}

// Writes the details of one cell and collects the rows that can be sent again from it. A position
// outside the grid clears the details, a failed report shows its reason, and a day the report does
// not cover is named as such; only a covered day gets figures and differences.
void ReconciliationView::showCell(int row, int column)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    // Emptied before any early return, so that a cell with nothing to resend does not leave the
    // previous cell's rows on offer.
    m_resendable.clear();
    m_resendChoice->clear();
    m_resendButton->setEnabled(false);
    if (row < 0 || row >= m_reports.size() || column < 0 || column >= m_dates.size()) {
        m_details->clear();
        return;
    }
    const Reconciliation& r = m_reports[row];
    QStringList lines;
    const QString when = QStringLiteral(" (conferido em %1)").arg(r.at.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    if (!r.checked()) {
        lines << QStringLiteral("PDV %1 %2 - NÃO CONFERIDO%3").arg(r.pdv, r.nome, when) << r.failure;
        m_details->setPlainText(lines.join(u'\n'));
        return;
    }
    const auto day = std::find_if(r.days.cbegin(), r.days.cend(),
                                  [&](const Reconciliation::Day& d) { return d.date == m_dates[column]; });
    if (day == r.days.cend()) {
        m_details->setPlainText(QStringLiteral("PDV %1 %2 - %3: fora dos dias desta conferência%4")
                                    .arg(r.pdv, r.nome, dayText(m_dates[column]), when));
        return;
    }
    // This form of arg() replaces all the markers in one pass, so a %1 inside a PDV's name stays
    // plain text.
    lines << QStringLiteral("PDV %1 %2 - %3 - %4%5")
                 .arg(r.pdv, r.nome, dayText(day->date), Reconciliation::stateName(day->state()), when);
    for (int k = 0; k < Reconciliation::kKinds; ++k) {
        const auto kind = Reconciliation::Kind(k);
        const Reconciliation::KindDay& f = day->of(kind);
        const bool withTotal = kind != Reconciliation::Kind::Items;
        // The kind's name is padded to nine characters so that the figures line up in the
        // fixed-pitch font. Items show a count without a money total.
        lines << QStringLiteral("  %1: PDV %2 recebido(s) + %3 pendente(s); SERVIDOR %4")
                     .arg(Reconciliation::kindName(kind).leftJustified(9), figures(f.pdvTaken, withTotal),
                          figures(f.pdvPending, withTotal), figures(f.central, withTotal));
    }
    if (day->differences.isEmpty()) {
        lines << QString() << QStringLiteral("Nenhuma diferença.");
    } else {
        lines << QString() << QStringLiteral("Diferenças:");
        for (const Reconciliation::Difference& diff : day->differences) {
            lines << QStringLiteral("  ") + diff.text();
            // What can be sent again: a row marked on the PDV whose central copy is gone.
            if (diff.what == Reconciliation::Difference::What::CentralMissing && !diff.table.isEmpty()) {
                // Both lists grow together: the position in the box is the index into m_resendable
                // that resendChosen() uses. The box selects its first entry by itself.
                m_resendable.append({r.pdv, diff.table, diff.rowKey, QStringLiteral("CONFERENCIA")});
                m_resendChoice->addItem(diff.text());
            }
        }
        m_resendButton->setEnabled(!m_resendable.isEmpty());
    }
    m_details->setPlainText(lines.join(u'\n'));
}

// Sends the chosen row again in two steps through the engine: describeResend() returns a question
// for the operator, and only a yes to it starts resend(). Cancelling, failure and success each
// leave a text in the status line and give the button back if the list still holds something.
void ReconciliationView::resendChosen()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    const int chosen = m_resendChoice->currentIndex();
    if (chosen < 0 || chosen >= m_resendable.size())
        return;
    // A copy, captured by value below: a report that arrives while the engine works rebuilds the
    // grid and may empty m_resendable.
    const Resend::Request request = m_resendable[chosen];
    m_resendButton->setEnabled(false);
    m_status->setText(QStringLiteral("Preparando o reenvio..."));
    // Serves both calls, since either step can fail. The list is looked at again here, as another
    // cell may be on show by then.
    auto failed = [this](const QString& failure) {
        m_status->setText(QStringLiteral("O reenvio não foi feito: ") + failure);
        m_resendButton->setEnabled(!m_resendable.isEmpty());
    };
    m_engine.call<QString>([request](Shell& shell) { return shell.describeResend(request); }, this,
                           [this, request, failed](const QString& question) {
                               if (!m_confirm || !m_confirm(question)) {
                                   m_status->setText(QStringLiteral("Reenvio cancelado: nada foi mudado."));
                                   m_resendButton->setEnabled(!m_resendable.isEmpty());
                                   return;
                               }
                               m_engine.call<QString>([request](Shell& shell) { return shell.resend(request); }, this,
                                                      [this](const QString& done) {
                                                          m_status->setText(done);
                                                          m_resendButton->setEnabled(!m_resendable.isEmpty());
                                                      },
                                                      failed);
                           },
                           failed);
}

// Asks for a check of the PDVs over the configured number of days. The button stays disabled until
// one of the two handlers runs, which also makes setReport() leave the status line alone. The
// returned list serves only the closing count; the grid is filled by setReport().
void ReconciliationView::reconcileNow()
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    m_reconcileButton->setEnabled(false);
    m_status->setText(QStringLiteral("Conferindo todos os PDVs..."));
    const int days = m_engine.settings().reconciliationDays;
    m_engine.call<QList<Reconciliation>>(
        [days](Shell& shell) { return shell.reconcileNow(days); }, this,
        [this](const QList<Reconciliation>& reports) {
            m_reconcileButton->setEnabled(true);
            int differing = 0;
            for (const Reconciliation& r : reports)
                differing += r.state() == State::Differs ? 1 : 0;
            m_status->setText(
                QStringLiteral("Conferência de %1 PDV(s) concluída: %2 com diferença ou não conferido(s).")
                    .arg(reports.size())
                    .arg(differing));
        },
        [this](const QString& failure) {
            m_reconcileButton->setEnabled(true);
            m_status->setText(QStringLiteral("A conferência não foi feita: ") + failure);
        });
}

// Hands the stored reports to the writer in the grid's row order. On failure the status line gives
// the path and the reason, and the caller gets false.
bool ReconciliationView::exportCsv(const QString& path)
{
    fb::checkOwnThread(this, Q_FUNC_INFO);
    QString error;
    if (!writeReconciliationCsv(path, m_reports, &error)) {
        m_status->setText(QStringLiteral("O CSV não foi gravado em %1: %2").arg(path, error));
        return false;
    }
    m_status->setText(QStringLiteral("CSV gravado em %1.").arg(path));
    return true;
}

} // namespace recebe
