/*
 * Words each PDV visit for the operator, keeps the latest outcomes by CODIGO and adds them up into
 * one line per cycle. A finished visit enters through record(), which files it in up to three maps
 * and then tells the changed hook. Readers get it back through find(), lastFailure() and the
 * inline lastSync(). CycleSummary is fed separately, one count() per outcome, and shares no state
 * with the maps.
 */
#include "sync/cycle/pdvoutcome.h"

#include <cstdlib>

namespace recebe {

// A PDV not visited has no time to show, so its reason stands alone instead of following an empty
// date and a dash.
QString PdvOutcome::text() const
{
    if (kind == Kind::NotVisited)
        return reason();
    return at.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) + QStringLiteral(" - ") + reason();
}

// The sign goes into the word and the number is shown without it: an offset of -90 reads "90 s
// atrasado", and 90 reads "90 s adiantado".
QString PdvOutcome::clockText() const
{
    if (!pdvClockOffsetSeconds)
        return QString();
    const qint64 offset = *pdvClockOffsetSeconds;
    if (offset == 0)
        return QStringLiteral("Relógio do PDV: igual ao deste computador.");
    return QStringLiteral("Relógio do PDV: %1 s %2 em relação a este computador.")
        .arg(QString::number(std::abs(offset)), offset > 0 ? QStringLiteral("adiantado") : QStringLiteral("atrasado"));
}

// Server messages are mostly appended after the placeholders are filled, so a percent sign inside
// them is left as it is. For InvalidAddress, message is shown as the registered IP text, not as an
// error.
QString PdvOutcome::reason() const
{
    switch (kind) {
    case Kind::NotVisited:
        return QStringLiteral("Ainda não verificado pelo sincronismo.");
    case Kind::Synced:
        // A turn that ran to its end stays Synced even with rows left behind, yet failed() is true
        // for it.
        if (rowsFailed > 0)
            return QStringLiteral("Sincronizado com falhas: %1 registro(s) recebido(s), %2 não recebido(s) "
                                  "(veja Eventos; nova tentativa no próximo ciclo).")
                .arg(rowsMoved)
                .arg(rowsFailed);
        return QStringLiteral("Sincronizado: %1 registro(s) recebido(s).").arg(rowsMoved);
    case Kind::NoAddress:
        return QStringLiteral("OFF LINE: sem endereço IP válido, o PDV não é testado.");
    case Kind::InvalidAddress:
        return QStringLiteral("ENDEREÇO INVÁLIDO: o IP cadastrado \"%1\" não é um endereço (vazio, com espaços "
                              "ou caracteres de controle no meio); o PDV não é testado.")
            .arg(message);
    case Kind::NoEchoReply:
        return QStringLiteral("OFF LINE: não respondeu ao ping (desligado ou fora da rede).");
    case Kind::PortUnreachable:
        return QStringLiteral("Responde ao ping, mas o servidor de banco de dados não atende: ") + message;
    case Kind::LoginRefused:
        return QStringLiteral("O banco de dados do PDV recusou o usuário ou a senha: ") + message;
    case Kind::DatabaseNotFound:
        return QStringLiteral("Arquivo do banco de dados não encontrado no PDV: ") + message;
    case Kind::ServerError:
        return QStringLiteral("Erro do servidor de banco de dados do PDV: ") + explained();
    case Kind::TurnFailed:
        return QStringLiteral("Sincronismo interrompido na etapa [%1]: ").arg(step) + explained();
    case Kind::Stopped:
        return QStringLiteral("Sincronismo parado pelo pedido de parada do programa: %1 registro(s) recebido(s).")
            .arg(rowsMoved);
    }
    return QString();
}

QString PdvOutcome::explained() const
{
    return explanation.isEmpty() ? message : explanation + QStringLiteral(": ") + message;
}

// The pointer leads into the map itself: use it before the next record() or keepOnly(), which may
// move or remove the entry.
const PdvOutcome* PdvOutcomes::find(const QString& codigo) const
{
    const auto it = m_byCodigo.constFind(codigo);
    return it == m_byCodigo.cend() ? nullptr : &it.value();
}

const PdvOutcome* PdvOutcomes::lastFailure(const QString& codigo) const
{
    const auto it = m_lastFailures.constFind(codigo);
    return it == m_lastFailures.cend() ? nullptr : &it.value();
}

void PdvOutcomes::keepOnly(const QStringList& codigos)
{
    // Generic because the three maps hold different value types; only the key is looked at. An
    // empty list forgets every PDV.
    const auto gone = [&](const auto& entry) { return !codigos.contains(entry.key()); };
    m_byCodigo.removeIf(gone);
    m_lastFailures.removeIf(gone);
    m_lastSyncs.removeIf(gone);
}

Q_LOGGING_CATEGORY(turnLog, "recebe.turn", QtInfoMsg)

void PdvOutcomes::record(const QString& codigo, const PdvOutcome& outcome)
{
    // The stream, reason() included, is evaluated only when the category is enabled, so a silent
    // trace costs almost nothing.
    qCDebug(turnLog).noquote() << "PDV" << codigo << u'|' << outcome.reason() << u'|' << outcome.turnMs << "ms,"
                               << outcome.salesMoved << "vendas," << outcome.rowsMoved << "registros,"
                               << outcome.rowsFailed << "falhas";
    m_byCodigo.insert(codigo, outcome);
    // Not exclusive with the sync time below: a Synced turn with 2 failed rows updates both maps.
    // A clean turn leaves the older failure in place.
    if (outcome.failed())
        m_lastFailures.insert(codigo, outcome);
    if (outcome.kind == PdvOutcome::Kind::Synced)
        m_lastSyncs.insert(codigo, outcome.at);
    // Called last, so a hook that looks the PDV up already finds the new outcome.
    if (m_changed)
        m_changed(codigo);
}

// The order of the tests matters: a Synced turn with failed rows is not clean and falls through to
// failed. With 5 rows moved and 1 failed it adds 1 to failed, 1 to reached, 5 to rowsMoved and 1
// to rowsFailed. A stopped turn enters none of the four groups but still counts as reached, with
// its rows.
void CycleSummary::count(const PdvOutcome& outcome)
{
    using Kind = PdvOutcome::Kind;
    if (outcome.clean())
        ++synced;
    else if (outcome.offline())
        ++offline;
    else if (outcome.kind == Kind::InvalidAddress)
        ++invalidAddress;
    else if (outcome.kind != Kind::Stopped)
        ++failed;
    if (outcome.reachedDatabase())
        ++reached;
    rowsMoved += outcome.rowsMoved;
    rowsFailed += outcome.rowsFailed;
}

QString CycleSummary::text() const
{
    // QString::number writes a point whatever the locale, hence the replacement: 12345 ms becomes
    // "12,3".
    QString seconds = QString::number(double(durationMs) / 1000.0, 'f', 1);
    seconds.replace(u'.', u',');
    // What only some cycles have is said only when they have it.
    const QString invalid
        = invalidAddress > 0 ? QStringLiteral(", %1 com ENDEREÇO INVÁLIDO").arg(invalidAddress) : QString();
    const QString notReceived = rowsFailed > 0 ? QStringLiteral(", %1 não recebido(s)").arg(rowsFailed) : QString();
    QString end;
    // An interrupted cycle is told as such even when a stop was asked for too.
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
