/*
 * Words the result of a PDV visit for the operator, keeps the latest result by PDV code and adds
 * results up into a cycle summary. PdvOutcome and CycleSummary only build text from their own
 * fields, while PdvOutcomes holds the stored results and calls the hook when one is recorded.
 * Recording and counting are separate calls; neither triggers the other.
 */
#include "pdvoutcome.h"

namespace recebe {

QString PdvOutcome::text() const
{
    const QString when = at.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    switch (kind) {
    case Kind::NotVisited:
        return QStringLiteral("Ainda não verificado pelo sincronismo.");
    case Kind::Synced:
        // A turn that ran to its end may still have left rows behind, and the text then gives both
        // counts.
        if (rowsFailed > 0)
            return QStringLiteral("%1 - Sincronizado com falhas: %2 registro(s) recebido(s), %3 não recebido(s) "
                                  "(veja Eventos; nova tentativa no próximo ciclo).")
                .arg(when)
                .arg(rowsMoved)
                .arg(rowsFailed);
        return QStringLiteral("%1 - Sincronizado: %2 registro(s) recebido(s).").arg(when).arg(rowsMoved);
    case Kind::NoAddress:
        return QStringLiteral("%1 - OFF LINE: sem endereço IP válido, o PDV não é testado.").arg(when);
    case Kind::InvalidAddress:
        // Both values go into one arg call, which does not look for markers inside the inserted
        // text, so a "%1" in the message stays as it is. The other cases with a message rely on
        // the same.
        return QStringLiteral("%1 - ENDEREÇO INVÁLIDO: o IP cadastrado \"%2\" não é um endereço (vazio, com espaços "
                              "ou caracteres de controle no meio); o PDV não é testado.")
            .arg(when, message);
    case Kind::NoEchoReply:
        return QStringLiteral("%1 - OFF LINE: não respondeu ao ping (desligado ou fora da rede).").arg(when);
    case Kind::PortUnreachable:
        return QStringLiteral("%1 - Responde ao ping, mas o servidor de banco de dados não atende: %2")
            .arg(when, message);
    case Kind::LoginRefused:
        return QStringLiteral("%1 - O banco de dados do PDV recusou o usuário ou a senha: %2").arg(when, message);
    case Kind::DatabaseNotFound:
        return QStringLiteral("%1 - Arquivo do banco de dados não encontrado no PDV: %2").arg(when, message);
    case Kind::ServerError:
        return QStringLiteral("%1 - Erro do servidor de banco de dados do PDV: %2").arg(when, message);
    case Kind::TurnFailed:
        return QStringLiteral("%1 - Sincronismo interrompido na etapa [%2]: %3").arg(when, step, message);
    case Kind::Stopped:
        return QStringLiteral("%1 - Sincronismo parado pelo pedido de parada do programa: %2 registro(s) recebido(s).")
            .arg(when)
            .arg(rowsMoved);
    }
    return QString();
}

const PdvOutcome* PdvOutcomes::find(const QString& codigo) const
{
    const auto it = m_byCodigo.constFind(codigo);
    // The pointer leads into the hash, so it must be used before the next record call, which may
    // overwrite or move the value.
    return it == m_byCodigo.cend() ? nullptr : &it.value();
}

void PdvOutcomes::record(const QString& codigo, const PdvOutcome& outcome)
{
    // A new outcome replaces the PDV's earlier one. It is stored before the hook runs, so a find
    // inside the hook already sees it.
    m_byCodigo.insert(codigo, outcome);
    if (m_changed)
        m_changed(codigo);
}

void CycleSummary::count(const PdvOutcome& outcome)
{
    using Kind = PdvOutcome::Kind;
    // The first matching test decides, so an outcome raises one group counter at most. A Stopped
    // outcome that reaches the last test raises none, as a requested stop is not a failure.
    if (outcome.clean())
        ++synced;
    else if (outcome.offline())
        ++offline;
    else if (outcome.kind == Kind::InvalidAddress)
        ++invalidAddress;
    else if (outcome.kind != Kind::Stopped)
        ++failed;
    // Rows are added whatever the kind, so those moved before a turn failed or was stopped still
    // show in the summary.
    rowsMoved += outcome.rowsMoved;
    rowsFailed += outcome.rowsFailed;
}

QString CycleSummary::text() const
{
    // 12345 ms becomes "12.3" and then "12,3"; QString::number writes a point in every locale.
    QString seconds = QString::number(double(durationMs) / 1000.0, 'f', 1);
    seconds.replace(u'.', u',');
    // What only some cycles have is said only when they have it.
    const QString invalid
        = invalidAddress > 0 ? QStringLiteral(", %1 com ENDEREÇO INVÁLIDO").arg(invalidAddress) : QString();
    const QString notReceived = rowsFailed > 0 ? QStringLiteral(", %1 não recebido(s)").arg(rowsFailed) : QString();
    QString end;
    // An interruption takes precedence when both flags are set.
    if (interrupted)
        end = QStringLiteral(" (CICLO INTERROMPIDO)");
    else if (stopped)
        end = QStringLiteral(" (CICLO PARADO PELO PEDIDO DE PARADA)");
    return QStringLiteral("RESUMO DO CICLO: %1 PDV(s) sincronizado(s), %2 OFF LINE, %3 com falha%4; %5 registro(s) "
                          "recebido(s)%6; duração %7 s%8")
        .arg(synced)
        .arg(offline)
        .arg(failed)
        .arg(invalid)
        .arg(rowsMoved)
        .arg(notReceived, seconds, end);
}

} // namespace recebe
