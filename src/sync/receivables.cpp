#include "receivables.h"

#include "db/statement.h"
#include "engine.h"
#include "logformat.h"
#include "tables.h"

namespace recebe {

namespace {

const QString kCodigo = QStringLiteral("CODIGO");

const QStringList kReceivablesOfSale{QStringLiteral("SELECT * FROM MOV_RECEBER WHERE VENDA = ?"),
                                     QStringLiteral("AND SINCRONIZADO <> 1")};
const QStringList kOrphanReceivables{QStringLiteral("SELECT * FROM MOV_RECEBER"),
                                     QStringLiteral("WHERE SINCRONIZADO <> 1")};
const QStringList kSettlementsOfSale{QStringLiteral("SELECT * FROM MOV_LIQCRECEBER WHERE VENDA = ?"),
                                     QStringLiteral("AND SINCRONIZADO <> 1")};

// Only the flag changes on the PDV row; the other columns stay as the PDV has them now.
const QString kMarkReceivable = QStringLiteral("UPDATE MOV_RECEBER SET SINCRONIZADO = 1 WHERE CODIGO = ?");
const QString kMarkSettlement = QStringLiteral("UPDATE MOV_LIQCRECEBER SET SINCRONIZADO = 1 WHERE CODIGO = ?");
const QString kCentralReceivable = QStringLiteral("SELECT CODIGO FROM MOV_RECEBER WHERE CODIGO = ?");

const QString kReceberHeader = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBER]");
const QString kReceberClosing = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBER]");
const QString kOrphanHeader = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBER] ÓRFÃOS ");
const QString kOrphanClosing = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBER] ÓRFÃOS ");
const QString kRecebidasHeader = QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBIDAS]");
const QString kRecebidasClosing = QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [RECEBIDAS]");
const QString kReceivableDone = QStringLiteral(" SINC. AUTO CONTAS A RECEBER ");
const QString kSettlementDone = QStringLiteral(" SINC. AUTO CONTAS RECEBIDAS ");

} // namespace

ReceivablesTransfer::ReceivablesTransfer(Engine& engine)
    : m_engine(engine)
    , m_journal(engine.settings().pendingReceivablesJournal())
{
}

QString ReceivablesTransfer::pdvCode() const
{
    return m_engine.TBLPDV().text(kCodigo);
}

QString ReceivablesTransfer::pdvName() const
{
    return m_engine.TBLPDV().text(QStringLiteral("NOME"));
}

void ReceivablesTransfer::openCentral()
{
    if (!m_engine.TBL_IN_MOV_RECEBER().isOpen())
        m_engine.TBL_IN_MOV_RECEBER().open(m_engine.ZConnectionIN());
}

void ReceivablesTransfer::finishPendingMarks()
{
    for (const PendingJournal::Entry& e : m_journal.load(pdvCode())) {
        const bool stored = !m_engine.ZConnectionIN().execute(kCentralReceivable, {e.centralKey}).rows().isEmpty();
        if (stored) {
            m_engine.ZConnection_OUT().execute(kMarkReceivable, {e.identity.value(0)});
            m_engine.log(Pane::RichEventos,
                         kReceivableDone + QString::number(e.centralKey)
                             + QStringLiteral(" JÁ GRAVADA NO SERVIDOR; MARCADA NO PDV ") + pdvName());
        }
        // Not stored: the row is still pending on the PDV and is copied as usual.
        m_journal.remove(e.centralKey);
    }
}

void ReceivablesTransfer::receivablesOfSale(const QVariant& pdvSaleNumber, qint32 centralKey)
{
    finishPendingMarks();
    fb::Dataset& out = m_engine.TBLOUT_RECEBER();
    out.close();
    out.setSql(kReceivablesOfSale);
    out.open(m_engine.ZConnection_OUT(), {pdvSaleNumber});
    if (out.isEmpty())
        return;
    openCentral();
    m_engine.log(Pane::RichEventos, kReceberHeader + pdvName());
    takeReceivables(centralKey);
    m_engine.log(Pane::RichEventos, kReceberClosing + pdvName());
    m_engine.processEvents();
}

void ReceivablesTransfer::orphans()
{
    finishPendingMarks();
    fb::Dataset& out = m_engine.TBLOUT_RECEBER();
    out.close();
    out.setSql(kOrphanReceivables);
    out.open(m_engine.ZConnection_OUT());
    if (out.isEmpty())
        return;
    openCentral();
    m_engine.log(Pane::RichEventos, kOrphanHeader + pdvName());
    takeReceivables(std::nullopt);
    m_engine.log(Pane::RichEventos, kOrphanClosing + pdvName());
    m_engine.processEvents();
}

void ReceivablesTransfer::takeReceivables(std::optional<qint32> centralKey)
{
    fb::Dataset& out = m_engine.TBLOUT_RECEBER();
    fb::InsertOnlyTable& in = m_engine.TBL_IN_MOV_RECEBER();
    const QString pdv = pdvCode();
    for (out.first(); !out.eof(); out.next()) {
        const qint32 key = m_engine.toolkit().proximoidgenerator(QStringLiteral("gen_mov_receber_id"));
        m_engine.log(Pane::RichContasReceber,
                     QStringLiteral(" - ") + dashFill(QString::number(key), 10)
                         + dashFill(displayText(out.value(u"DATAVENCTO")), 15)
                         + dashFill(displayText(out.value(u"CLIENTE_NOME")), 80)
                         + dashFill(money(out.value(u"TOTALRECEBER")), 13));

        in.append();
        in.setValue(kCodigo, key);
        for (const QString& column : tables::movReceberCopied())
            in.copyFrom(out, column);
        if (centralKey) {
            in.setValue(QStringLiteral("TITULO"), *centralKey);
            in.setValue(QStringLiteral("VENDA"), *centralKey);
            in.copyFrom(out, QStringLiteral("PARCELA_TOTAL"));
        } else {
            // An orphan belongs to no sale taken in this turn: the last central sale key would name a stranger.
            in.setValue(QStringLiteral("TITULO"), -1);
            in.setValue(QStringLiteral("VENDA"), -1);
        }

        const QVariant pdvKey = out.value(kCodigo);
        m_journal.add({pdv, {pdvKey}, key});
        in.post();
        m_engine.log(Pane::RichEventos, kReceivableDone + QString::number(key));
        m_engine.processEvents();

        m_engine.ZConnection_OUT().execute(kMarkReceivable, {pdvKey});
        m_journal.remove(key);
    }
}

void ReceivablesTransfer::settlementsOfSale(const QVariant& pdvSaleNumber, qint32 centralKey)
{
    fb::Dataset& out = m_engine.TBLOUT_RECEBIDAS();
    out.close();
    out.setSql(kSettlementsOfSale);
    out.open(m_engine.ZConnection_OUT(), {pdvSaleNumber});
    if (out.isEmpty()) {
        m_engine.processEvents();
        return;
    }
    fb::InsertOnlyTable& in = m_engine.TBL_IN_MOV_LIQCRECEBER();
    if (!in.isOpen())
        in.open(m_engine.ZConnectionIN());
    m_engine.log(Pane::RichEventos, kRecebidasHeader + pdvName());
    for (out.first(); !out.eof(); out.next()) {
        // The central sale key opens the line: the settlement's own key is not drawn yet, and the central rows of
        // the sale are found by it.
        m_engine.log(Pane::RichContasRecebidas,
                     QStringLiteral(" - ") + dashFill(QString::number(centralKey), 10)
                         + dashFill(displayText(out.value(u"DATAEMISSAO")), 15)
                         + dashFill(displayText(out.value(u"DATAVENCTO")), 15)
                         + dashFill(money(out.value(u"VALORRECEBIDO")), 13) + QStringLiteral(" * ")
                         + displayText(out.value(u"NOMECLIENTE")));

        in.append();
        in.setValue(kCodigo, m_engine.toolkit().proximoidgenerator(QStringLiteral("GEN_MOV_LIQCRECEBER_ID")));
        in.setValue(QStringLiteral("TITULO"), centralKey);
        in.setValue(QStringLiteral("VENDA"), centralKey);
        for (const QString& column : tables::movLiqcreceberCopied())
            in.copyFrom(out, column);
        in.post();
        m_engine.log(Pane::RichEventos, kSettlementDone);
        m_engine.processEvents();

        m_engine.ZConnection_OUT().execute(kMarkSettlement, {out.value(kCodigo)});
    }
    m_engine.log(Pane::RichEventos, kRecebidasClosing + pdvName());
    m_engine.processEvents();
}

} // namespace recebe
