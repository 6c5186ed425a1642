#include "pdvcommands.h"

#include "db/dberror.h"
#include "sync/engine.h"

namespace recebe {

namespace {

const QString kIp = QStringLiteral("IP");
const QString kNome = QStringLiteral("NOME");

// Restores a dataset's statement text when the command is done with it: the sales transfer owns TBLOUT_VENDAS.
class SqlRestorer final {
public:
    explicit SqlRestorer(fb::Dataset& dataset)
        : m_dataset(dataset)
        , m_saved(dataset.sql())
    {
    }
    ~SqlRestorer() { m_dataset.setSql(m_saved); }

private:
    fb::Dataset& m_dataset;
    QStringList m_saved;
};

} // namespace

const QString PdvCommands::kBusyMessage
    = QStringLiteral("O SINCRONISMO AUTOMÁTICO ESTÁ EM ANDAMENTO. AGUARDE O FIM DO CICLO E REPITA O COMANDO.");

PdvCommands::PdvCommands(Engine& engine)
    : m_engine(engine)
{
}

bool PdvCommands::busy() const
{
    return m_engine.cycleRunning();
}

void PdvCommands::moveTo(int row)
{
    PdvRegister& pdv = m_engine.TBLPDV();
    if (!pdv.isOpen())
        throw fb::DbError(QStringLiteral("Operação não permitida: TBLPDV não está aberto"));
    if (row < 0 || row >= pdv.recordCount())
        throw fb::DbError(QStringLiteral("NENHUM PDV SELECIONADO."));
    pdv.moveTo(row);
}

PdvCommands::Outcome PdvCommands::ping(int row)
{
    if (busy())
        return {Outcome::Kind::Refused, kBusyMessage};
    moveTo(row);
    PdvRegister& pdv = m_engine.TBLPDV();
    if (!m_engine.platform().probe.ping(pdv.text(kIp)))
        return {Outcome::Kind::NothingDone, QString()};
    pdv.edit();
    pdv.setValue(QStringLiteral("ONLINE"), QStringLiteral("1"));
    pdv.post();
    m_engine.ZConnectionIN().commit();
    return {Outcome::Kind::Done, QString()};
}

PdvCommands::Outcome PdvCommands::unlockSales(int row)
{
    if (busy())
        return {Outcome::Kind::Refused, kBusyMessage};
    moveTo(row);
    PdvRegister& pdv = m_engine.TBLPDV();
    const QString ip = pdv.text(kIp);

    m_engine.TimerBanco().stop();
    m_engine.TIMER_BUSCA().stop();
    m_engine.log(Pane::RichEventos, QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS ") + pdv.text(kNome));

    fb::Connection& out = m_engine.ZConnection_OUT();
    m_engine.SQLOUT().close();
    out.close();
    out.open(m_engine.pdvParams(m_engine.pdvDatabaseString(ip)));

    fb::Dataset& sqlOut = m_engine.SQLOUT();
    sqlOut.setSql({QStringLiteral("select max(cod_venda) from mov_vendas")});
    sqlOut.open(out);
    const QVariant newest = sqlOut.value(QStringLiteral("max"));
    if (!newest.isValid() || newest.isNull()) {
        // Without a newest sale the bound of the update is missing: nothing is marked.
        out.commit();
        return {Outcome::Kind::NothingDone,
                QStringLiteral("NENHUMA VENDA ENCONTRADA NO PDV: ") + ip + QStringLiteral(". NADA FOI ALTERADO.")};
    }

    fb::Dataset& vendas = m_engine.TBLOUT_VENDAS();
    {
        SqlRestorer restore(vendas);
        vendas.setSql({QStringLiteral("update MOV_VENDAS"), QStringLiteral("set PRONTO = 1"),
                       QStringLiteral("where pronto <> 1"), QStringLiteral("and total > 0"),
                       QStringLiteral("and cod_venda < ?")});
        vendas.execSql(out, {newest});
    }
    // The update is committed already; no transaction stays open on the PDV while the connection waits.
    out.commit();
    return {Outcome::Kind::Done, QStringLiteral("Comando executado no pdv: ") + ip};
}

} // namespace recebe
