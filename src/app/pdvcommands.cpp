/*
 * Carries out two operator commands on one row of the PDV register. Both go through moveTo(),
 * which makes the row current or throws, and then read the row's address from the register. ping()
 * probes the host and writes the answer to the central database; unlockSales() stops the timers,
 * connects to the PDV's own database and updates its sales there. Results the operator should read
 * come back as an Outcome, while database failures leave as exceptions.
 */
#include "pdvcommands.h"

#include "db/dataset.h"
#include "db/dberror.h"
#include "sync/cycle/connections.h"
#include "sync/cycle/pdvaddress.h"
#include "sync/cycle/pdvregister.h"
#include "sync/cycle/platform.h"
#include "sync/cycle/synctimers.h"
#include "sync/panes/logformat.h"
#include "sync/panes/logpanes.h"
#include "sync/syncparts.h"

namespace recebe {

namespace {

const QString kIp = QStringLiteral("IP");
const QString kCodigo = QStringLiteral("CODIGO");
const QString kNome = QStringLiteral("NOME");

} // namespace

PdvCommands::PdvCommands(PdvRegister& pdvRegister, Connections& connections, SyncTimers& timers, LogPanes& panes,
                         Probe& probe)
    : m_pdvRegister(pdvRegister)
    , m_connections(connections)
    , m_timers(timers)
    , m_panes(panes)
    , m_probe(probe)
{
}

PdvCommands::PdvCommands(SyncParts& engine)
    : PdvCommands(engine.pdvRegister(), engine.connections(), engine.timers(), engine.panes(), engine.platform().probe)
{
}

void PdvCommands::moveTo(int row)
{
    // A closed register gets its own message, ahead of the range check that needs its record
    // count.
    if (!m_pdvRegister.isOpen())
        throw fb::DbError(PdvRegister::kNotOpenMessage);
    if (row < 0 || row >= m_pdvRegister.recordCount())
        throw fb::DbError(QStringLiteral("NENHUM PDV SELECIONADO."));
    m_pdvRegister.moveTo(row);
}

PdvCommands::Outcome PdvCommands::ping(int row)
{
    moveTo(row);
    PdvRegister& pdv = m_pdvRegister;
    const PdvAddress address = PdvAddress::of(pdv.text(kIp));
    const QString nome = escapeControls(pdv.text(kNome));
    if (!address.probeable())
        return {Outcome::Kind::NothingDone,
                QStringLiteral("PDV %1: O IP CADASTRADO \"%2\" NÃO É UM ENDEREÇO; O PING NÃO FOI FEITO.")
                    .arg(nome, escapeControls(address.text()))};
    // No answer leaves ONLINE as it was: this command only ever sets it to 1.
    if (!m_probe.ping(address.host()))
        return {
            Outcome::Kind::NothingDone,
            QStringLiteral("PDV %1 (%2) NÃO RESPONDEU AO PING: DESLIGADO OU FORA DA REDE.").arg(nome, address.host())};
    // The post goes through the central connection, and the commit below makes the new ONLINE
    // value visible to other connections.
    pdv.edit();
    pdv.setValue(QStringLiteral("ONLINE"), QStringLiteral("1"));
    pdv.post();
    m_connections.central().commit();
    return {Outcome::Kind::Done, QStringLiteral("PDV %1 (%2) RESPONDEU AO PING.").arg(nome, address.host())};
}

PdvCommands::Outcome PdvCommands::unlockSales(int row)
{
    moveTo(row);
    const PdvAddress address = PdvAddress::of(m_pdvRegister.text(kIp));
    const QString& ip = address.host();

    // Stopped before the address is checked and the PDV opened, so the timers stay off even when
    // one of those steps throws.
    m_timers.watchdog.stop();
    m_timers.sync.stop();
    m_timers.pausedBy = SyncPause::Cause::Unlock;
    m_panes.log(Pane::RichEventos,
                QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS ") + m_pdvRegister.text(kNome));

    if (!address.probeable())
        throw fb::DbError(QStringLiteral("ENDEREÇO INVÁLIDO: O IP CADASTRADO \"%1\" NÃO É UM ENDEREÇO DE REDE.")
                              .arg(escapeControls(address.text())));
    m_connections.openPdv(ip, m_pdvRegister.text(kCodigo));
    fb::Connection& pdv = m_connections.pdv();

    fb::Dataset newestSale(QStringLiteral("SQLOUT"));
    newestSale.setSql({QStringLiteral("select max(cod_venda) from mov_vendas")});
    newestSale.open(pdv);
    // MAX without a GROUP BY gives one row even for an empty table, with a null in it; that null
    // is the case handled next.
    const QVariant newest = newestSale.rowAt(0).value(u"max");
    if (!newest.isValid() || newest.isNull()) {
        // Without a newest sale the bound of the update is missing: nothing is marked.
        pdv.commit();
        return {Outcome::Kind::NothingDone,
                QStringLiteral("NENHUMA VENDA ENCONTRADA NO PDV: ") + ip + QStringLiteral(". NADA FOI ALTERADO.")};
    }

    // The bound is strict, so the newest sale itself is left alone. With sales 118, 119 and 120,
    // the parameter is 120 and only 118 and 119 can be marked. A sale whose PRONTO is null is not
    // marked either, because null <> 1 is not true in SQL.
    fb::Dataset unlock(QStringLiteral("TBLOUT_VENDAS"));
    unlock.setSql({QStringLiteral("update MOV_VENDAS"), QStringLiteral("set PRONTO = 1"),
                   QStringLiteral("where pronto <> 1"), QStringLiteral("and total > 0"),
                   QStringLiteral("and cod_venda < ?")});
    unlock.execSql(pdv, {newest});
    // The update is committed already; no transaction stays open on the PDV while the connection waits.
    pdv.commit();
    return {Outcome::Kind::Done, QStringLiteral("Comando executado no pdv: ") + ip};
}

} // namespace recebe
