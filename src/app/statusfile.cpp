/*
 * Saves the synchronizer's state as one JSON document, reads it back, and turns it into text for a
 * person or a verdict for a monitoring tool. StatusFile::write stores the document and
 * StatusFile::read returns it, or nothing plus a reason in Portuguese. printStatus and printCheck
 * both find the path from the root folder and call read. printStatus then prints
 * StatusFile::readable and derives an exit status from the file's age and open alerts, while
 * printCheck hands the document to HealthReport, whose level becomes the exit status. Nothing is
 * kept between calls except the path, so the document is the only link between writer and readers.
 */
#include "statusfile.h"

#include "atomicfile.h"
#include "healthreport.h"
#include "sync/cycle/serverfleet.h"

#include "net/systemerror.h"
#include "settings.h"
#include "sync/panes/logformat.h"
#include "sync/reports/stalealerts.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace recebe {

namespace {

const QString kStamp = QStringLiteral("dd/MM/yyyy HH:mm:ss");

QString currentUserName()
{
    // The effective user is the one open() checks permissions against, so it is the one to name in
    // the refusal. A user id without a passwd entry gives null, and the number is shown instead.
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::geteuid());
}

QDateTime timeOf(const QJsonValue& value)
{
    // A missing or non-string value becomes an empty string here, which parses to an invalid time;
    // callers test isValid() instead of checking the JSON type first.
    const QDateTime at = QDateTime::fromString(value.toString(), Qt::ISODate);
    return at.isValid() ? at.toLocalTime() : QDateTime();
}

// The fallback stands for an absent or unreadable time. "NUNCA" suits events that may not have
// happened yet; where something did happen but its time is unknown, callers pass "?".
QString shown(const QJsonValue& value, const QString& none = QStringLiteral("NUNCA"))
{
    const QDateTime at = timeOf(value);
    return at.isValid() ? at.toString(kStamp) : none;
}

// "3 min", "2 h 05 min", "4 dias": how long ago, for a person.
QString ageText(qint64 seconds)
{
    // An age is never negative; a file written by another clock is no reason to print one.
    seconds = std::max<qint64>(0, seconds);
    // Divisions drop the remainder: 59 gives "59 s", 119 gives "1 min", and 7500 gives "2 h 05
    // min", the minutes padded to two digits.
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min").arg(seconds / 60);
    // Hours run up to two full days, so 172799 s reads "47 h 59 min" and 172800 s reads "2 dias";
    // the plural word is therefore right for every value that reaches the last line.
    if (seconds < 2 * 86400)
        return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg((seconds % 3600) / 60, 2, 10, QChar(u'0'));
    return QStringLiteral("%1 dias").arg(seconds / 86400);
}

// A PDV's "estado" as a person reads it, accents and all; a name this program does not know shows as it is.
QString stateText(const QString& name)
{
    // The left column must match the names stored in the file letter for letter. The right column
    // holds accented UTF-8 literals, hence fromUtf8 on the way out.
    static const struct {
        const char* name;
        const char* text;
    } kTexts[] = {
        {"NAO_VERIFICADO", "NÃO VERIFICADO"},
        {"SINCRONIZADO", "SINCRONIZADO"},
        {"SINCRONIZADO_COM_FALHAS", "SINCRONIZADO COM FALHAS"},
        {"OFF_LINE", "OFF LINE"},
        {"SEM_ENDERECO", "OFF LINE (SEM ENDEREÇO IP)"},
        {"ENDERECO_INVALIDO", "ENDEREÇO INVÁLIDO"},
        {"SERVIDOR_NAO_ATENDE", "BANCO RECUSOU (O SERVIDOR DE BANCO DE DADOS NÃO ATENDE)"},
        {"LOGIN_RECUSADO", "BANCO RECUSOU (LOGIN RECUSADO)"},
        {"BANCO_NAO_ENCONTRADO", "BANCO RECUSOU (BANCO DE DADOS NÃO ENCONTRADO)"},
        {"ERRO_DO_SERVIDOR", "BANCO RECUSOU (ERRO DO SERVIDOR)"},
        {"INTERROMPIDO", "INTERROMPIDO"},
        {"PARADO", "PARADO"},
    };
    for (const auto& t : kTexts) {
        if (name == QLatin1String(t.name))
            return QString::fromUtf8(t.text);
    }
    // replace() changes the string in place, so it works on a copy of the const argument: an
    // unlisted "A_B" is shown as "A B".
    return QString(name).replace(u'_', u' ');
}

} // namespace

StatusFile::StatusFile(QString path)
    : m_path(std::move(path))
{
}

bool StatusFile::write(const QJsonObject& document, QString* error) const
{
    return writeFileAtomically(m_path, QJsonDocument(document).toJson(QJsonDocument::Indented), error);
}

// Writes to error on failure only, and needs it non-null. A returned document is sure to be an
// object with a "pdvs" array; every other field may still be absent, and readable() copes with
// that.
std::optional<QJsonObject> StatusFile::read(QString* error) const
{
    // Opened by hand: a file that exists behind a folder this user may not enter is "permission denied", not missing.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Copied at once, because the calls that build the message below may change errno.
        const int why = errno;
        if (why == ENOENT)
            *error = QStringLiteral("o arquivo não existe (o sincronizador ainda não terminou um ciclo nesta pasta?)");
        else if (why == EACCES)
            *error = QStringLiteral("permissão negada: o usuário %1 não pode ler o arquivo nem a pasta dele (para o "
                                    "serviço, ponha o usuário no grupo sincronizador-recebe: usermod -aG "
                                    "sincronizador-recebe %1)")
                         .arg(currentUserName());
        else
            *error = net::systemErrorText(why);
        return std::nullopt;
    }
    QFile file;
    // From a successful open on, the QFile owns the descriptor and closes it when it goes out of
    // scope. When the open fails, the descriptor still belongs to this function, so it is closed
    // by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = file.errorString();
        return std::nullopt;
    }
    QJsonParseError parse;
    // An empty file is not valid JSON either, so it is refused here with the parser's message and
    // position.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = QStringLiteral("não é um JSON válido (%1, posição %2)").arg(parse.errorString()).arg(parse.offset);
        return std::nullopt;
    }
    // An empty "pdvs" list passes: it is a valid status without PDVs, and readable() says so in a
    // line of its own.
    if (!document.isObject() || !document.object().value(QStringLiteral("pdvs")).isArray()) {
        *error = QStringLiteral("não é um status do sincronizador (falta a lista \"pdvs\")");
        return std::nullopt;
    }
    return document.object();
}

// Absent fields fall back to empty text, 0 or "NUNCA", so an incomplete document still prints. The
// caller supplies the current time, which lets printStatus judge the file's age by the same
// instant the text shows.
QString StatusFile::readable(const QJsonObject& document, const QDateTime& now)
{
    QString out;
    const QDateTime written = timeOf(document.value(QStringLiteral("gravado_em")));
    out += QStringLiteral("STATUS DO SINCRONIZADOR - GRAVADO EM %1")
               .arg(shown(document.value(QStringLiteral("gravado_em"))));
    if (written.isValid())
        out += QStringLiteral(" (HÁ %1)").arg(ageText(std::max<qint64>(0, written.secsTo(now))));
    out += u'\n';
    // Said first: while the sync is held off, every PDV's last state is an old one.
    const QJsonObject sync = document.value(QStringLiteral("sincronismo")).toObject();
    const QString syncState = sync.value(QStringLiteral("estado")).toString();
    const bool ended = syncState == QLatin1String("ENCERRADO");
    // An ended state also counts as held, which is why ended is tested first below and why the PDV
    // lines ask for held without ended. A document without a state is neither.
    const bool held = !syncState.isEmpty() && syncState != QLatin1String("ATIVO");
    if (ended)
        out += QStringLiteral("SINCRONIZADOR ENCERRADO EM %1: %2\n")
                   .arg(shown(sync.value(QStringLiteral("desde")), QStringLiteral("?")),
                        sync.value(QStringLiteral("motivo")).toString());
    else if (held)
        out += QStringLiteral("SINCRONISMO %1 DESDE %2: %3\n")
                   .arg(syncState, shown(sync.value(QStringLiteral("desde")), QStringLiteral("?")),
                        sync.value(QStringLiteral("motivo")).toString());
    // A program that said it was closing is not expected to rewrite its file, so an old file is no
    // surprise then and the warning is left out.
    if (!ended && written.isValid() && written.secsTo(now) > kStaleAfterSeconds)
        out += QStringLiteral("ATENÇÃO: ARQUIVO SEM ATUALIZAÇÃO HÁ MAIS DE %1 MINUTOS; O SINCRONIZADOR PODE ESTAR "
                              "PARADO.\n")
                   .arg(kStaleAfterSeconds / 60);
    const QJsonObject cycle = document.value(QStringLiteral("ultimo_ciclo")).toObject();
    if (!cycle.isEmpty())
        out += QStringLiteral("ÚLTIMO CICLO: %1 - %2\n")
                   .arg(shown(cycle.value(QStringLiteral("fim"))), cycle.value(QStringLiteral("resumo")).toString());
    const QJsonObject limits = document.value(QStringLiteral("limites")).toObject();
    // The four values are passed as strings in a single arg() call, which replaces all markers in
    // one pass. The same form matters for free text from the file: a "%2" inside a message is not
    // taken for a marker.
    if (!limits.isEmpty())
        out += QStringLiteral("LIMITES DOS ALERTAS: SEM SINCRONISMO %1 MIN, VENDA PARADA %2 MIN, FALHAS SEGUIDAS %3 "
                              "CICLOS, RELÓGIO DO PDV %4 MIN (0 = DESLIGADO)\n")
                   .arg(QString::number(limits.value(QStringLiteral("sem_sincronismo_min")).toInt()),
                        QString::number(limits.value(QStringLiteral("venda_parada_min")).toInt()),
                        QString::number(limits.value(QStringLiteral("falhas_seguidas")).toInt()),
                        QString::number(limits.value(QStringLiteral("relogio_pdv_min")).toInt()));
    // Gives an empty string when no server version was recorded, and callers then drop the whole
    // line. Used for the central server and for those of the PDVs.
    const auto serverLine = [](const QJsonValue& value) {
        const QJsonObject server = value.toObject();
        if (server.value(QStringLiteral("versao")).toString().isEmpty())
            return QString();
        QString line = ServerFleet::summary(ServerFleet::fromJson(server));
        if (const QString advice = server.value(QStringLiteral("aviso")).toString(); !advice.isEmpty())
            line += QStringLiteral(". ") + advice;
        return line;
    };
    if (const QString central
        = serverLine(document.value(QStringLiteral("central")).toObject().value(QStringLiteral("servidor")));
        !central.isEmpty())
        out += QStringLiteral("BANCO DE DADOS CENTRAL: %1\n").arg(central);
    const QJsonArray pdvs = document.value(QStringLiteral("pdvs")).toArray();
    if (pdvs.isEmpty())
        out += QStringLiteral("\nNENHUM PDV NA LISTA.\n");
    for (const QJsonValue& value : pdvs) {
        const QJsonObject pdv = value.toObject();
        out += QStringLiteral("\nPDV %1 - %2: %3%4\n")
                   .arg(pdv.value(QStringLiteral("codigo")).toString(), pdv.value(QStringLiteral("nome")).toString(),
                        stateText(pdv.value(QStringLiteral("estado")).toString()),
                        held && !ended ? QStringLiteral(" NA ÚLTIMA VISITA (SINCRONISMO %1)").arg(syncState)
                                       : QString());
        if (const QString reason = pdv.value(QStringLiteral("motivo")).toString(); !reason.isEmpty())
            out += QStringLiteral("  MOTIVO: %1\n").arg(reason);
        if (const QString server = serverLine(pdv.value(QStringLiteral("servidor"))); !server.isEmpty())
            out += QStringLiteral("  SERVIDOR: %1\n").arg(server);
        const QJsonObject failure = pdv.value(QStringLiteral("ultima_falha")).toObject();
        // Skipped when it would repeat the reason just printed. Once the PDV has no current
        // reason, the last failure still appears here as history.
        if (const QString why = failure.value(QStringLiteral("motivo")).toString();
            !why.isEmpty() && why != pdv.value(QStringLiteral("motivo")).toString())
            out += QStringLiteral("  ÚLTIMA FALHA EM %1: %2\n").arg(shown(failure.value(QStringLiteral("em"))), why);
        out += QStringLiteral("  ÚLTIMA VERIFICAÇÃO: %1   ÚLTIMO SINCRONISMO: %2\n")
                   .arg(shown(pdv.value(QStringLiteral("ultima_verificacao"))),
                        shown(pdv.value(QStringLiteral("ultimo_sincronismo"))));
        const int pending = pdv.value(QStringLiteral("vendas_pendentes")).toInt();
        out += QStringLiteral("  VENDAS PRONTAS PENDENTES: %1").arg(pending);
        // Null or missing is not a number, so the age is left out when unknown. It is the age
        // stored at writing time, not recomputed against now, so in an old file it is smaller than
        // the real one.
        const QJsonValue age = pdv.value(QStringLiteral("idade_venda_pendente_mais_antiga_s"));
        if (pending > 0 && age.isDouble())
            out += QStringLiteral(" (A MAIS ANTIGA DE %1, HÁ %2)")
                       .arg(shown(pdv.value(QStringLiteral("venda_pendente_mais_antiga"))),
                            ageText(qint64(age.toDouble())));
        out += u'\n';
        // Testing the type rather than the value keeps a measured 0 apart from no measurement: 0
        // prints as "0 S ADIANTADO", -90 as "90 S ATRASADO", and null prints nothing.
        if (const QJsonValue offset = pdv.value(QStringLiteral("diferenca_relogio_pdv_s")); offset.isDouble()) {
            const qint64 seconds = qint64(offset.toDouble());
            out += QStringLiteral("  RELÓGIO DO PDV: %1 S %2 EM RELAÇÃO A ESTE COMPUTADOR (LIDO EM %3)\n")
                       .arg(QString::number(std::abs(seconds)),
                            seconds >= 0 ? QStringLiteral("ADIANTADO") : QStringLiteral("ATRASADO"),
                            shown(pdv.value(QStringLiteral("relogio_pdv_lido_em"))));
        }
        for (const QJsonValue& f : pdv.value(QStringLiteral("falhas_seguidas")).toArray()) {
            const QJsonObject row = f.toObject();
            out += QStringLiteral("  FALHANDO HÁ %1: [%2] CHAVE NO PDV:%3 - %4\n")
                       .arg(plural(row.value(QStringLiteral("ciclos")).toInt(), QStringLiteral("CICLO"),
                                   QStringLiteral("CICLOS")),
                            row.value(QStringLiteral("tabela")).toString(),
                            row.value(QStringLiteral("chave")).toString(),
                            row.value(QStringLiteral("mensagem")).toString());
        }
        const QJsonArray alerts = pdv.value(QStringLiteral("alertas")).toArray();
        if (alerts.isEmpty())
            out += QStringLiteral("  ALERTAS ABERTOS: NENHUM\n");
        for (const QJsonValue& a : alerts) {
            const QJsonObject alert = a.toObject();
            out += QStringLiteral("  ALERTA ABERTO DESDE %1: %2\n")
                       .arg(shown(alert.value(QStringLiteral("desde"))),
                            alert.value(QStringLiteral("texto")).toString());
        }
    }
    return out;
}

int printStatus(const QString& root)
{
    EngineSettings settings;
    settings.root = root;
    const StatusFile file(settings.statusFile());
    QString error;
    const std::optional<QJsonObject> document = file.read(&error);
    if (!document) {
        // The reason goes to stderr and the exit status is a separate one, so a script reading
        // stdout gets no text it could take for a status.
        std::fprintf(stderr, "sincronizador-recebe: %s: %s\n", qPrintable(file.path()), qPrintable(error));
        return kNoStatusFileStatus;
    }
    const QDateTime now = QDateTime::currentDateTime();
    // fputs, not printf with the text as format: names and messages from the file may contain a
    // percent sign.
    std::fputs(qPrintable(StatusFile::readable(*document, now)), stdout);
    // Something for a person to look at: an open alert, or a file the program stopped rewriting.
    const QDateTime written = timeOf(document->value(QStringLiteral("gravado_em")));
    // The validity test has to come first, since secsTo() gives 0 for an invalid time and the file
    // would pass as fresh. Unlike the warning in the text, this does not look at the ended state,
    // so the file of a closed program also asks for attention once it is old.
    bool attention = !written.isValid() || written.secsTo(now) > StatusFile::kStaleAfterSeconds;
    for (const QJsonValue& pdv : document->value(QStringLiteral("pdvs")).toArray())
        attention = attention || !pdv.toObject().value(QStringLiteral("alertas")).toArray().isEmpty();
    return attention ? kStatusNeedsAttention : 0;
}

int printCheck(const QString& root, const QString& pdv, CheckOutput output)
{
    EngineSettings settings;
    settings.root = root;
    const StatusFile file(settings.statusFile());
    QString error;
    const std::optional<QJsonObject> document = file.read(&error);
    // An unreadable file becomes a report too instead of an early return, so the monitoring tool
    // gets its answer in the format it asked for, with the reason inside and a level to go with
    // it.
    HealthReport report = document ? HealthReport::of(*document, QDateTime::currentDateTime())
                                   : HealthReport::unreadable(file.path() + QStringLiteral(": ") + error);
    if (!pdv.isEmpty())
        report = report.forPdv(pdv);
    // The format changes only what is printed, not the exit status. The line is converted to the
    // locale's encoding by qPrintable, while the JSON is written as the UTF-8 bytes toJson
    // produces.
    switch (output) {
    case CheckOutput::Line:
        std::printf("%s\n", qPrintable(report.nagiosLine()));
        break;
    case CheckOutput::Json:
        std::printf("%s\n", QJsonDocument(report.json()).toJson(QJsonDocument::Compact).constData());
        break;
    case CheckOutput::Discovery:
        std::printf("%s\n", report.zabbixDiscovery().constData());
        break;
    }
    return int(report.level());
}

} // namespace recebe
