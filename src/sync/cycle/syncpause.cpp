/*
 * Words the pause for its readers, choosing each text from cause and filling in since and
 * stopReason where they are set. The functions only read the struct and do not call each other, so
 * a new cause has to be added to each switch by hand. Texts that carry a time leave it out when
 * since is not valid.
 */
#include "sync/cycle/syncpause.h"

namespace recebe {

QString SyncPause::banner() const
{
    switch (cause) {
    case Cause::None:
        return QString();
    case Cause::Operator:
    case Cause::Unlock:
        return QStringLiteral("SINCRONISMO PARADO - CLIQUE EM CONTINUAR");
    case Cause::Editing:
        return QStringLiteral("SINCRONISMO PARADO - CLIQUE EM GRAVA");
    case Cause::Stop:
        return QStringLiteral("PROGRAMA SENDO ENCERRADO - O SINCRONISMO NÃO CONTINUA");
    }
    // Reached only when cause holds a value outside the enum; with no default label, a compiler
    // can warn about a cause left out.
    return QString();
}

QString SyncPause::bannerDetail() const
{
    QString by;
    switch (cause) {
    case Cause::None:
        return QString();
    case Cause::Operator:
        by = QStringLiteral("Parado pelo botão PARAR");
        break;
    case Cause::Unlock:
        by = QStringLiteral("Parado pelo comando de destravar as vendas");
        break;
    case Cause::Editing:
        by = QStringLiteral("Parado para editar a lista de PDVs");
        break;
    case Cause::Stop:
        by = QStringLiteral("Encerrando (pedido de parada%1)")
                 .arg(stopReason.isEmpty() ? QString() : QStringLiteral(": ") + stopReason);
        break;
    }
    // The single quotes make toString() copy "desde" as it is; unquoted, its d and s would be read
    // as day and seconds.
    return since.isValid() ? by + since.toString(QStringLiteral(" 'desde' dd/MM/yyyy HH:mm:ss.")) : by + u'.';
}

QString SyncPause::reason() const
{
    const QString at = since.isValid() ? since.toString(QStringLiteral(" 'em' dd/MM/yyyy 'às' HH:mm:ss")) : QString();
    switch (cause) {
    case Cause::None:
        return QString();
    case Cause::Operator:
        return QStringLiteral("Sincronismo parado pelo botão PARAR%1; ele só volta com CONTINUAR.").arg(at);
    case Cause::Unlock:
        return QStringLiteral("Sincronismo parado pelo comando de destravar as vendas%1; ele só volta com CONTINUAR.")
            .arg(at);
    case Cause::Editing:
        return QStringLiteral("Sincronismo parado para editar a lista de PDVs%1; ele volta com Grava.").arg(at);
    case Cause::Stop:
        // Both values go in with one arg() call, so a percent mark inside stopReason is not taken
        // for a placeholder.
        return QStringLiteral("Programa encerrado%1 (pedido de parada: %2).")
            .arg(at, stopReason.isEmpty() ? QStringLiteral("fim do programa") : stopReason);
    }
    return QString();
}

QString SyncPause::stateName() const
{
    switch (cause) {
    case Cause::None:
        return QStringLiteral("ATIVO");
    case Cause::Stop:
        return QStringLiteral("ENCERRADO");
    // Operator, Unlock and Editing share this name; reason() tells them apart.
    default:
        return QStringLiteral("PARADO");
    }
}

} // namespace recebe
