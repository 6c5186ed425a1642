#include "sales.h"

#include "cheques.h"
#include "db/dberror.h"
#include "db/statement.h"
#include "engine.h"
#include "items.h"
#include "logformat.h"
#include "receivables.h"
#include "tables.h"

#include <cmath>

namespace recebe {

namespace {

const QString kNome = QStringLiteral("NOME");
const QString kIp = QStringLiteral("IP");
const QString kCodigo = QStringLiteral("CODIGO");

const QStringList kNewestSale{QStringLiteral("select max(cod_venda) from mov_vendas")};
const QStringList kNormalise{QStringLiteral("update MOV_VENDAS"), QStringLiteral("set sincronizado = 0"),
                             QStringLiteral("where sincronizado is null"), QStringLiteral("and total > 0"),
                             QStringLiteral("and cod_venda < ?")};
const QStringList kMarkReady{QStringLiteral("update MOV_VENDAS"), QStringLiteral("set PRONTO = 1"),
                             QStringLiteral("where sincronizado <> 1"), QStringLiteral("and total > 0"),
                             QStringLiteral("and cod_venda < ?")};
const QStringList kReadySales{QStringLiteral("SELECT * FROM MOV_VENDAS"), QStringLiteral("WHERE PRONTO = 1"),
                              QStringLiteral("AND SINCRONIZADO <> 1"), QStringLiteral("ORDER BY COD_VENDA")};
const QString kBlockSales = QStringLiteral("UPDATE EMPRESA_2 SET VENDAS_BLOQUEADO = 1");

// A PDV sale is identified by COD_VENDA, SERIE and ORDEM; a null SERIE or ORDEM must still find its row.
const QString kSaleIdentity
    = QStringLiteral(" WHERE COD_VENDA = ? AND SERIE IS NOT DISTINCT FROM ? AND ORDEM IS NOT DISTINCT FROM ?");
const QString kCountSale = QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS") + kSaleIdentity;
const QString kSaleRow = QStringLiteral("SELECT * FROM MOV_VENDAS") + kSaleIdentity;
const QString kWriteBack
    = QStringLiteral("UPDATE MOV_VENDAS SET EMPRESA = 1, COD_VENDA_SERVIDOR = ?, SINCRONIZADO = 1") + kSaleIdentity;
const QString kCentralSale = QStringLiteral("SELECT IDENTIFICA FROM MOV_VENDAS WHERE COD_VENDA = ?");

const QString kGenerator = QStringLiteral("gen_mov_vendas_id");

QString saleText(const QVariant& codVenda, const QVariant& serie, const QVariant& ordem)
{
    auto shown = [](const QVariant& v) { return v.isNull() ? QStringLiteral("nula") : u'"' + v.toString() + u'"'; };
    return QStringLiteral("%1 (SERIE %2, ORDEM %3)").arg(displayText(codVenda), shown(serie), shown(ordem));
}

} // namespace

SalesTransfer::SalesTransfer(Engine& engine, ItemsTransfer& items, ReceivablesTransfer& receivables,
                             ChequesTransfer& cheques)
    : m_engine(engine)
    , m_items(items)
    , m_receivables(receivables)
    , m_cheques(cheques)
    , m_pending(engine.settings().pendingSalesJournal())
{
}

SalesTransfer::PdvSale SalesTransfer::pdvSale(const fb::Dataset& row)
{
    PdvSale s;
    s.codVenda = row.value(u"COD_VENDA");
    s.serie = row.value(u"SERIE");
    s.ordem = row.value(u"ORDEM");
    s.total = row.value(u"TOTAL");
    s.vendedor = row.value(u"VENDEDOR");
    s.nfeNumero = row.value(u"NFE_NUMERO");
    s.nfceNumero = row.value(u"NFCE_NUMERO");
    return s;
}

void SalesTransfer::run()
{
    fb::Connection& out = m_engine.ZConnection_OUT();
    const QString nome = m_engine.TBLPDV().text(kNome);

    finishPending();

    fb::Dataset& sqlOut = m_engine.SQLOUT();
    sqlOut.setSql(kNewestSale);
    sqlOut.open(out);
    const QVariant newest = sqlOut.value(u"max");
    sqlOut.close();

    fb::Dataset& vendas = m_engine.TBLOUT_VENDAS();
    // An empty MOV_VENDAS has no newest sale to bound the marking: there is nothing to mark.
    if (!newest.isNull()) {
        vendas.setSql(kNormalise);
        vendas.execSql(out, {newest});
        vendas.setSql(kMarkReady);
        vendas.execSql(out, {newest});
    }
    vendas.setSql(kReadySales);
    vendas.open(out);
    m_engine.processEvents();

    if (vendas.isEmpty()) {
        m_engine.log(Pane::RichEventos,
                     QStringLiteral(" - SEM DADOS NA TEBELA MOV_VENDAS PARA SINCRONIZAR - [VENDAS]") + nome);
        return;
    }

    fb::Toolkit& toolkit = m_engine.toolkit();
    toolkit.ListaSQL1.clear();
    toolkit.ListaSQL1.add(kBlockSales);
    toolkit.execsql(toolkit.ListaSQL1, 2);

    m_engine.log(Pane::RichEventos, QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]") + nome);
    for (vendas.first(); !vendas.eof(); vendas.next())
        takeSale(vendas);
}

void SalesTransfer::takeSale(const fb::Dataset& row)
{
    PdvRegister& pdv = m_engine.TBLPDV();
    m_engine.panes().trim();

    const PdvSale sale = pdvSale(row);
    m_engine.log(Pane::RichVendas,
                 QStringLiteral(" - ") + dashFill(displayText(sale.codVenda), 10)
                     + dashFill(displayText(row.value(u"NOMECLIENTE")), 80)
                     + dashFill(displayText(row.value(u"DATA")), 12) + dashFill(money(sale.total), 13));

    // Checked before anything is stored: a write-back that cannot find exactly this row must not follow a central
    // sale that is already there.
    requireSingleRow(sale);

    fb::InsertOnlyTable& central = m_engine.TBL_IN_VENDAS();
    qint32 key = 0;
    try {
        central.append();
        key = m_engine.toolkit().proximoidgenerator(kGenerator);
        central.setValue(QStringLiteral("COD_VENDA"), key);
        for (const QString& column : tables::movVendasCopied())
            central.copyFrom(row, column);
        if (central.value(QStringLiteral("ORDEM")).toString().isEmpty())
            central.setValue(QStringLiteral("ORDEM"), QStringLiteral("0"));
        central.setValue(QStringLiteral("CAIXA"), QStringLiteral("CAIXA_") + pdv.text(kCodigo));
        central.setValue(QStringLiteral("PRONTO"), QStringLiteral("1"));
        central.setValue(QStringLiteral("IDENTIFICA"), displayText(sale.codVenda));
        m_pending.add({pdv.text(kCodigo), {sale.codVenda, sale.serie, sale.ordem}, key});
        central.post();
    } catch (...) {
        central.cancel();
        throw;
    }
    m_engine.lastCentralSaleKey = key;

    m_engine.log(Pane::RichEventos,
                 QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]") + pdv.text(kIp)
                     + QStringLiteral(" VENDA NO PDV:") + displayText(sale.codVenda) + QStringLiteral(" R$ ")
                     + displayText(sale.total));

    writeBack(sale, key);
    m_pending.remove(key);
    m_engine.processEvents();

    handOver(sale, key);
}

void SalesTransfer::requireSingleRow(const PdvSale& sale)
{
    const fb::Statement& count
        = m_engine.ZConnection_OUT().execute(kCountSale, {sale.codVenda, sale.serie, sale.ordem});
    const qlonglong rows = count.rows().value(0).value(0).toLongLong();
    if (rows != 1)
        throw fb::DbError(QStringLiteral("A venda %1 aparece %2 vez(es) na tabela MOV_VENDAS do PDV; ela só é copiada "
                                         "quando aparece uma vez.")
                              .arg(saleText(sale.codVenda, sale.serie, sale.ordem))
                              .arg(rows));
}

void SalesTransfer::writeBack(const PdvSale& sale, qint32 centralKey)
{
    const fb::Statement& update
        = m_engine.ZConnection_OUT().execute(kWriteBack, {centralKey, sale.codVenda, sale.serie, sale.ordem});
    if (update.rowsAffected() != 1)
        throw fb::DbError(QStringLiteral("A baixa da venda %1 no PDV alterou %2 registro(s) em vez de 1; a venda já "
                                         "está no servidor com o código %3.")
                              .arg(saleText(sale.codVenda, sale.serie, sale.ordem))
                              .arg(update.rowsAffected())
                              .arg(centralKey));
}

void SalesTransfer::handOver(const PdvSale& sale, qint32 centralKey)
{
    m_items.run(ItemsTransfer::Sale{sale.codVenda, centralKey, sale.vendedor, sale.nfeNumero, sale.nfceNumero});
    m_receivables.receivablesOfSale(sale.codVenda, centralKey);
    m_receivables.settlementsOfSale(sale.codVenda, centralKey);
    m_cheques.chequesOfSale(sale.codVenda, centralKey);
}

void SalesTransfer::finishPending()
{
    const QList<PendingJournal::Entry> entries = m_pending.load(m_engine.TBLPDV().text(kCodigo));
    for (const PendingJournal::Entry& entry : entries)
        finishPending(entry);
}

void SalesTransfer::finishPending(const PendingJournal::Entry& entry)
{
    const QString ip = m_engine.TBLPDV().text(kIp);
    const QVariant codVenda = entry.identity.value(0);
    const QVariant serie = entry.identity.value(1);
    const QVariant ordem = entry.identity.value(2);
    const QString saleName = saleText(codVenda, serie, ordem);

    // Looked up by the central primary key; IDENTIFICA tells our row from one that took the key before us.
    const fb::Statement& central = m_engine.ZConnectionIN().execute(kCentralSale, {entry.centralKey});
    if (central.rows().isEmpty() || central.rows().first().value(0).toString() != displayText(codVenda)) {
        // Never stored: the sale is still ready on the PDV and is taken as usual.
        m_pending.remove(entry.centralKey);
        return;
    }

    fb::Dataset& sqlOut = m_engine.SQLOUT();
    sqlOut.setSql({kSaleRow});
    sqlOut.open(m_engine.ZConnection_OUT(), {codVenda, serie, ordem});
    if (sqlOut.recordCount() > 1)
        throw fb::DbError(QStringLiteral("A venda %1 aparece %2 vezes na tabela MOV_VENDAS do PDV; a baixa da venda "
                                         "já gravada no servidor com o código %3 fica pendente.")
                              .arg(saleName)
                              .arg(sqlOut.recordCount())
                              .arg(entry.centralKey));
    if (sqlOut.isEmpty()) {
        sqlOut.close();
        m_engine.log(Pane::RichEventos,
                     QStringLiteral(" - VENDA NÃO ENCONTRADA NO PDV PARA BAIXA - [VENDAS]") + ip
                         + QStringLiteral(" VENDA NO PDV:") + saleName + QStringLiteral(" CÓDIGO NO SERVIDOR:")
                         + QString::number(entry.centralKey));
        m_pending.remove(entry.centralKey);
        return;
    }
    const PdvSale sale = pdvSale(sqlOut);
    const QVariant sincronizado = sqlOut.value(u"SINCRONIZADO");
    const QVariant servidor = sqlOut.value(u"COD_VENDA_SERVIDOR");
    sqlOut.close();

    if (!sincronizado.isNull() && sincronizado.toLongLong() == 1) {
        // Written back before the program stopped; what followed the write-back is not redone.
        if (servidor.isNull() || std::llround(servidor.toDouble()) != entry.centralKey)
            m_engine.log(Pane::RichEventos,
                         QStringLiteral(" - VENDA JÁ BAIXADA NO PDV COM OUTRO CÓDIGO - [VENDAS]") + ip
                             + QStringLiteral(" VENDA NO PDV:") + saleName + QStringLiteral(" CÓDIGO NO SERVIDOR:")
                             + QString::number(entry.centralKey));
        m_pending.remove(entry.centralKey);
        return;
    }

    m_engine.log(Pane::RichEventos,
                 QStringLiteral(" - OK - VENDA JÁ GRAVADA NO SERVIDOR. CONCLUINDO - [VENDAS]") + ip
                     + QStringLiteral(" VENDA NO PDV:") + displayText(sale.codVenda)
                     + QStringLiteral(" CÓDIGO NO SERVIDOR:") + QString::number(entry.centralKey));
    m_engine.lastCentralSaleKey = entry.centralKey;
    writeBack(sale, entry.centralKey);
    m_pending.remove(entry.centralKey);
    m_engine.processEvents();
    handOver(sale, entry.centralKey);
}

} // namespace recebe
