/*
 * Compares a PDV's database with the central one day by day and renders the result as a text table
 * or as CSV. make() lays out the days, then runs the reading and comparing steps, which build on
 * one another's results. A day's state is worked out from its differences and pending rows
 * whenever it is asked for. Both renderers give a report that was not checked a single line with
 * its failure and no days.
 */
#include "sync/reports/reconciliation.h"

#include "sync/panes/logformat.h"
#include "sync/reports/reconciliationsteps.h"

#include <QSaveFile>
#include <algorithm>

namespace recebe {

QString Reconciliation::kindName(Kind kind)
{
    // The kind's number is the index, so the order here must follow the enumeration.
    static const QString names[kKinds]
        = {QStringLiteral("VENDAS"),    QStringLiteral("ITENS"),   QStringLiteral("RECEBER"),
           QStringLiteral("RECEBIDAS"), QStringLiteral("CHEQUES"), QStringLiteral("CAIXA")};
    return names[int(kind)];
}

void Reconciliation::Figures::add(const fb::Decimal& amount)
{
    ++count;
    // Units can be added only at the same scale, so each amount is first brought to two decimals:
    // 1050 units (10.50) plus 2.5, rounded to 250 units, gives 1300, which is 13.00.
    total = fb::Decimal{total.units + amount.rounded(2).units, 2};
}

QString Reconciliation::Difference::text() const
{
    QString described;
    switch (what) {
    case What::CentralMissing:
        described = QStringLiteral("MARCADO NO PDV E AUSENTE NO SERVIDOR");
        break;
    case What::ValueDiffers:
        described = QStringLiteral("VALOR DIFERENTE NO SERVIDOR");
        break;
    case What::ItemsMissing:
        described = QStringLiteral("VENDA SEM SEUS ITENS NO SERVIDOR");
        break;
    case What::RowsDiffer:
        described = QStringLiteral("LANÇAMENTOS DA VENDA DIFERENTES NO SERVIDOR");
        break;
    case What::CentralUnmarked:
        described = QStringLiteral("NO SERVIDOR E NÃO MARCADO NO PDV");
        break;
    case What::CentralExtra:
        described = QStringLiteral("NO SERVIDOR SEM REGISTRO CORRESPONDENTE NO PDV");
        break;
    case What::NfceGap:
        described = QStringLiteral("NFC-E FALTANDO NA SEQUÊNCIA");
        break;
    }
    // Parts without a value are left out, giving for example "[VENDAS] VALOR DIFERENTE NO SERVIDOR
    // - CHAVE NO PDV:12".
    QString text = u'[' + kindName(kind) + QStringLiteral("] ") + described;
    if (!pdvKey.isEmpty())
        text += QStringLiteral(" - CHAVE NO PDV:") + pdvKey;
    if (!centralKey.isEmpty())
        text += QStringLiteral(" - CÓDIGO NO SERVIDOR:") + centralKey;
    if (!detail.isEmpty())
        text += QStringLiteral(" - ") + detail;
    return text;
}

Reconciliation::Day::State Reconciliation::Day::state() const
{
    // A difference outweighs pending rows: a day with both is Differs.
    if (!differences.isEmpty())
        return State::Differs;
    for (const KindDay& k : kinds) {
        if (k.pdvPending.count > 0)
            return State::Pending;
    }
    return State::Agrees;
}

Reconciliation::Day::State Reconciliation::state() const
{
    // A report that was not checked must not pass for one that agrees.
    if (!checked())
        return Day::State::Differs;
    Day::State worst = Day::State::Agrees;
    // std::max picks the worst state only while the enumerators stand in the order Agrees,
    // Pending, Differs.
    for (const Day& d : days)
        worst = std::max(worst, d.state());
    return worst;
}

Reconciliation Reconciliation::make(fb::Connection& pdvDatabase, fb::Connection& central, const QString& pdvCode,
                                    const QString& nome, const QDate& from, const QDate& to, const QDateTime& now)
{
    Reconciliation r;
    r.pdv = pdvCode;
    r.nome = nome;
    r.from = from;
    r.to = to;
    r.at = now;
    // Both ends are included: the 1st to the 3rd gives three days, and a start after the end gives
    // none. The days must be in place before the steps below receive the report.
    for (QDate d = from; d <= to; d = d.addDays(1)) {
        Day day;
        day.date = d;
        r.days.append(day);
    }
    // The order is fixed by the arguments: centralTotals() takes the PDV side, and compareRows()
    // takes both. Nothing is caught here, so an exception leaving a step reaches the caller and no
    // report is returned.
    const reconciliation::PdvSide pdv = reconciliation::pdvTotals(pdvDatabase, pdvCode, r);
    const reconciliation::CentralSide centralSide = reconciliation::centralTotals(central, pdvCode, pdv, r);
    reconciliation::compareRows(pdv, centralSide, r);
    reconciliation::nfceContinuity(pdv, r);
    return r;
}

QString Reconciliation::stateName(Day::State state)
{
    switch (state) {
    case Day::State::Agrees:
        return QStringLiteral("CONFERE");
    case Day::State::Pending:
        return QStringLiteral("PENDENTE");
    case Day::State::Differs:
        break;
    }
    // Differs ends here, as would a value outside the enumeration, so an unknown state never reads
    // as agreement.
    return QStringLiteral("DIFERENÇA");
}

QString reconciliationTable(const QList<Reconciliation>& reports)
{
    auto cell = [](const Reconciliation::Figures& f, bool withTotal) {
        return withTotal ? QStringLiteral("%1 %2").arg(f.count).arg(money(QVariant::fromValue(f.total)))
                         : QString::number(f.count);
    };
    QString out;
    for (const Reconciliation& r : reports) {
        // All four values go into one arg() call, which replaces them in a single pass: a "%1"
        // inside a PDV's name stays plain text.
        out += QStringLiteral("PDV %1 %2 - %3 A %4")
                   .arg(r.pdv, r.nome, r.from.toString(QStringLiteral("dd/MM/yyyy")),
                        r.to.toString(QStringLiteral("dd/MM/yyyy")));
        if (!r.checked()) {
            out += QStringLiteral(" - NÃO CONFERIDO: ") + r.failure + u'\n';
            continue;
        }
        out += u'\n';
        for (const Reconciliation::Day& d : r.days) {
            // Nine is the length of "DIFERENÇA", the longest state; "CONFERE" gets two spaces, so
            // the columns after it line up.
            out += QStringLiteral("  ") + d.date.toString(QStringLiteral("dd/MM/yyyy")) + u' '
                + Reconciliation::stateName(d.state()).leftJustified(9);
            for (int k = 0; k < Reconciliation::kKinds; ++k) {
                const auto kind = Reconciliation::Kind(k);
                const Reconciliation::KindDay& f = d.of(kind);
                // Items are shown by count alone, here and in the CSV.
                const bool withTotal = kind != Reconciliation::Kind::Items;
                out += QStringLiteral(" | %1 PDV %2 + %3 PENDENTE(S), SERVIDOR %4")
                           .arg(Reconciliation::kindName(kind), cell(f.pdvTaken, withTotal),
                                cell(f.pdvPending, withTotal), cell(f.central, withTotal));
            }
            out += u'\n';
            for (const Reconciliation::Difference& diff : d.differences)
                out += QStringLiteral("    ") + diff.text() + u'\n';
        }
    }
    return out;
}

QString reconciliationCsv(const QList<Reconciliation>& reports)
{
    // Text from the register (a PDV's name) is data, never a spreadsheet formula.
    auto field = [](QString text) {
        // The apostrophe is added before the quoting below, so that it lands inside the quotes:
        // "-10" becomes "'-10".
        if (!text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front()))
            text.prepend(u'\'');
        // Inner quotes are doubled, so A;"B" is written as "A;""B""".
        if (text.contains(u';') || text.contains(u'"') || text.contains(u'\n'))
            text = u'"' + text.replace(u'"', QStringLiteral("\"\"")) + u'"';
        return text;
    };
    // With semicolons between the fields, the decimal comma needs no quoting: 1234.50 is written
    // as 1234,50.
    auto amount = [](const fb::Decimal& d) { return d.toString().replace(u'.', u','); };
    QString out = QStringLiteral("PDV;NOME;DIA;ESTADO");
    for (int k = 0; k < Reconciliation::kKinds; ++k) {
        const auto kind = Reconciliation::Kind(k);
        const QString n = Reconciliation::kindName(kind);
        // These headings must match the rows below in number and order: three columns for items,
        // six for every other kind.
        out += kind == Reconciliation::Kind::Items
            ? QStringLiteral(";%1 PDV;%1 PENDENTES;%1 SERVIDOR").arg(n)
            : QStringLiteral(";%1 PDV;%1 PDV VALOR;%1 PENDENTES;%1 PENDENTES VALOR;%1 SERVIDOR;%1 SERVIDOR VALOR")
                  .arg(n);
    }
    // With the six kinds named above, this is 5 * 6 + 3 = 33 columns.
    const int figureColumns = (Reconciliation::kKinds - 1) * 6 + 3;
    out += QStringLiteral(";DIFERENÇAS\r\n");
    QString details = QStringLiteral("PDV;NOME;DIA;DIFERENÇA\r\n");
    for (const Reconciliation& r : reports) {
        if (!r.checked()) {
            out += field(r.pdv) + u';' + field(r.nome) + QStringLiteral(";;NÃO CONFERIDO");
            // The 34 separators step over the 33 figure columns, which puts the failure in the
            // last one, under DIFERENÇAS.
            out += QString(figureColumns + 1, u';') + field(r.failure) + QStringLiteral("\r\n");
            continue;
        }
        for (const Reconciliation::Day& d : r.days) {
            out += field(r.pdv) + u';' + field(r.nome) + u';' + d.date.toString(QStringLiteral("dd/MM/yyyy")) + u';'
                + Reconciliation::stateName(d.state());
            for (int k = 0; k < Reconciliation::kKinds; ++k) {
                const auto kind = Reconciliation::Kind(k);
                const Reconciliation::KindDay& f = d.of(kind);
                // Taken, pending, central: the order of the headings PDV, PENDENTES and SERVIDOR.
                for (const Reconciliation::Figures* x : {&f.pdvTaken, &f.pdvPending, &f.central}) {
                    out += u';' + QString::number(x->count);
                    if (kind != Reconciliation::Kind::Items)
                        out += u';' + amount(x->total);
                }
            }
            // The main table carries only the number of differences; their texts are gathered for
            // the second table.
            out += u';' + QString::number(d.differences.size()) + QStringLiteral("\r\n");
            for (const Reconciliation::Difference& diff : d.differences)
                details += field(r.pdv) + u';' + field(r.nome) + u';' + d.date.toString(QStringLiteral("dd/MM/yyyy"))
                    + u';' + field(diff.text()) + QStringLiteral("\r\n");
        }
    }
    // The extra line break leaves an empty line between the two tables.
    return out + QStringLiteral("\r\n") + details;
}

bool writeReconciliationCsv(const QString& path, const QList<Reconciliation>& reports, QString* error)
{
    QSaveFile file(path);
    // The leading bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding of the accented text.
    const QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF") + reconciliationCsv(reports).toUtf8();
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // or short write leaves an earlier report at this path as it was.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

} // namespace recebe
