#include "cashbook.h"

#include "engine.h"
#include "logformat.h"

namespace recebe {

namespace {

const QStringList kSelect{QStringLiteral("SELECT * FROM MOV_LIVROCAIXA"), QStringLiteral("WHERE SINCRONIZADO <> 1")};
// Only the flag is written back: the entry's other columns stay as the PDV has them now, even if the PDV changed
// them after they were read.
const QString kMark = QStringLiteral("UPDATE MOV_LIVROCAIXA SET SINCRONIZADO = 1 WHERE MOV_LIVROCAIXA.CODIGO = ?");

const QString kCodigo = QStringLiteral("CODIGO");

} // namespace

CashBookTransfer::CashBookTransfer(Engine& engine)
    : m_engine(engine)
{
}

QString CashBookTransfer::documentNumber() const
{
    // Reports of the central system recognise terminal entries by the suffix, so it stays even without a sale.
    return QString::number(m_engine.lastCentralSaleKey.value_or(0)) + QLatin1String("/PDV");
}

void CashBookTransfer::run()
{
    fb::Connection& out = m_engine.ZConnection_OUT();
    fb::Dataset& entries = m_engine.TBLOUT_CAIXA();

    entries.close();
    entries.setSql(kSelect);
    entries.open(out);
    if (entries.isEmpty())
        return;

    m_engine.processEvents();
    const QString nome = m_engine.TBLPDV().text(QStringLiteral("NOME"));
    m_engine.log(Pane::RichEventos, QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [CAIXA]") + nome);

    fb::InsertOnlyTable& central = m_engine.TBL_IN_MOV_CAIXA();
    if (!central.isOpen())
        central.open(m_engine.ZConnectionIN());

    for (entries.first(); !entries.eof(); entries.next()) {
        const QVariant codigo = entries.value(kCodigo);
        const QString data = displayText(entries.value(u"DATA"));
        const QString valor = money(entries.value(u"VALOR"));
        const QString historico = displayText(entries.value(u"HISTORICO"));

        // Without a key the entry could never be marked, and would be copied again on every cycle.
        if (codigo.isNull()) {
            const QString skipped = QStringLiteral(" - LANÇAMENTO DE CAIXA SEM CÓDIGO NO PDV NÃO FOI RECEBIDO: ") + data
                + u' ' + valor + u' ' + historico + QStringLiteral(" - [CAIXA]") + nome;
            m_engine.log(Pane::RichEventos, skipped);
            continue;
        }

        m_engine.log(Pane::RichCaixa,
                     QStringLiteral(" - ") + dashFill(data, 15)
                         + dashFill(displayText(entries.value(u"COD_PLANOCONTA")), 15) + dashFill(valor, 13)
                         + QStringLiteral(" * ") + historico);

        central.append();
        central.copyFrom(entries, QStringLiteral("COD_CAIXA"));
        central.setValue(QStringLiteral("ID_CONCENTRADOR"), 1);
        central.copyFrom(entries, QStringLiteral("COD_PLANOCONTA"));
        central.setValue(QStringLiteral("NDOCUMENTO"), documentNumber());
        for (const char* column :
             {"TIPO", "USUARIO", "HISTORICO", "HISTORICO_COMPLEMENTAR", "ENTRADA", "SAIDA", "VALOR", "DATA", "HORARIO"})
            central.copyFrom(entries, QString::fromLatin1(column));
        // A failure here discards the row and leaves the entry pending for a later cycle.
        central.post();

        m_engine.log(Pane::RichEventos, QStringLiteral(" SINC. AUTO CONTROLE DE CAIXA"));
        m_engine.processEvents();

        out.execute(kMark, {codigo});
    }

    m_engine.log(Pane::RichEventos, QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [CAIXA]") + nome);
}

} // namespace recebe
