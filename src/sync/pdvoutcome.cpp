#include "pdvoutcome.h"

namespace recebe {

QString PdvOutcome::text() const
{
    const QString when = at.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    switch (kind) {
    case Kind::NotVisited:
        return QStringLiteral("Ainda não verificado pelo sincronismo.");
    case Kind::Synced:
        return QStringLiteral("%1 - Sincronizado: %2 registro(s) recebido(s).").arg(when).arg(rowsMoved);
    case Kind::NoAddress:
        return QStringLiteral("%1 - OFF LINE: sem endereço IP válido, o PDV não é testado.").arg(when);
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
    }
    return QString();
}

const PdvOutcome* PdvOutcomes::find(const QString& codigo) const
{
    const auto it = m_byCodigo.constFind(codigo);
    return it == m_byCodigo.cend() ? nullptr : &it.value();
}

void PdvOutcomes::record(const QString& codigo, const PdvOutcome& outcome)
{
    m_byCodigo.insert(codigo, outcome);
    if (m_changed)
        m_changed(codigo);
}

void CycleSummary::count(const PdvOutcome& outcome)
{
    if (outcome.kind == PdvOutcome::Kind::Synced)
        ++synced;
    else if (outcome.offline())
        ++offline;
    else
        ++failed;
    rowsMoved += outcome.rowsMoved;
}

QString CycleSummary::text() const
{
    QString seconds = QString::number(double(durationMs) / 1000.0, 'f', 1);
    seconds.replace(u'.', u',');
    return QStringLiteral("RESUMO DO CICLO: %1 PDV(s) sincronizado(s), %2 OFF LINE, %3 com falha; %4 registro(s) "
                          "recebido(s); duração %5 s%6")
        .arg(synced)
        .arg(offline)
        .arg(failed)
        .arg(rowsMoved)
        .arg(seconds, interrupted ? QStringLiteral(" (CICLO INTERROMPIDO)") : QString());
}

} // namespace recebe
