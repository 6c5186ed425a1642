/*
 * Judges a status.json object and renders the verdict for monitoring tools. The static of() reads
 * the object once against a given time and fills the program's own problems and a list of PDVs
 * with their levels; the const methods afterwards only count and format that, so all the outputs
 * agree. A reason stored in m_unknown overrides everything else and makes the level Unknown.
 * forPdv() gives a copy narrowed to one PDV, on which the same outputs work.
 */
#include "healthreport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace recebe {

namespace {

using Level = HealthReport::Level;

// What a PDV is counted as, apart from how bad it is. Offline also takes a missing or invalid
// address, and NotChecked is shown as a figure only in the Prometheus text.
enum class Group { Synced, Failing, Offline, NotChecked };

// Each state status.json may name, what it counts as and how bad it is.
struct StateRule {
    const char* name;
    Group group;
    Level level;
    const char* words; // for the line
};
// The group feeds the counts and the level feeds the verdict, and the two do not follow from each
// other: PARADO and LOGIN_RECUSADO both count as failing, but the first is a warning and the
// second critical. An offline PDV is no more than a warning. A state added here needs both chosen;
// one left out is treated as unknown.
constexpr StateRule kStates[] = {
    {"SINCRONIZADO", Group::Synced, Level::Ok, "SINCRONIZADO"},
    {"NAO_VERIFICADO", Group::NotChecked, Level::Ok, "AINDA NÃO VERIFICADO"},
    {"SINCRONIZADO_COM_FALHAS", Group::Failing, Level::Warning, "SINCRONIZADO COM FALHAS"},
    {"OFF_LINE", Group::Offline, Level::Warning, "OFF LINE"},
    {"SEM_ENDERECO", Group::Offline, Level::Warning, "SEM ENDEREÇO"},
    {"ENDERECO_INVALIDO", Group::Offline, Level::Warning, "ENDEREÇO INVÁLIDO"},
    {"SERVIDOR_NAO_ATENDE", Group::Failing, Level::Critical, "SERVIDOR DE BANCO DE DADOS NÃO ATENDE"},
    {"LOGIN_RECUSADO", Group::Failing, Level::Critical, "LOGIN RECUSADO"},
    {"BANCO_NAO_ENCONTRADO", Group::Failing, Level::Critical, "BANCO DE DADOS NÃO ENCONTRADO"},
    {"ERRO_DO_SERVIDOR", Group::Failing, Level::Critical, "ERRO DO SERVIDOR"},
    {"INTERROMPIDO", Group::Failing, Level::Critical, "SINCRONISMO INTERROMPIDO"},
    {"PARADO", Group::Failing, Level::Warning, "PARADO NO MEIO DO TURNO"},
};

// The comparison is exact and case-sensitive. The pointer goes into the constant table, so it
// stays valid; null means a state the table does not have.
const StateRule* ruleOf(const QString& estado)
{
    for (const StateRule& rule : kStates) {
        if (estado == QLatin1String(rule.name))
            return &rule;
    }
    return nullptr;
}

// An unknown state counts as failing, so that the PDV does not drop out of the figures.
Group groupOf(const HealthReport::Pdv& pdv)
{
    const StateRule* rule = ruleOf(pdv.estado);
    return rule ? rule->group : Group::Failing;
}

// A missing or malformed value gives an invalid time, not an error; callers test isValid() or go
// through ageOf().
QDateTime timeOf(const QJsonValue& value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODate);
}

// How long ago, never negative: a clock set back leaves no negative age.
std::optional<qint64> ageOf(const QDateTime& at, const QDateTime& now)
{
    // No value means the time is not known, which callers must keep apart from an age of 0.
    if (!at.isValid())
        return std::nullopt;
    return std::max<qint64>(0, at.secsTo(now));
}

// The sync's own state in status.json ("sincronismo"): ATIVO, PARADO (held off: PARAR, the unlock command, the
// register being edited, a stop on its way) or ENCERRADO (the program ended); a file without it is of a sync that ran.
QString syncStateOf(const QJsonObject& status)
{
    // Missing members read as an empty string, which is neither PARADO nor ENCERRADO and so counts
    // as a running sync.
    return status.value(QStringLiteral("sincronismo")).toObject().value(QStringLiteral("estado")).toString();
}

// Whole minutes, rounded down: 659 seconds give "10 MIN".
QString minutesText(qint64 seconds)
{
    return QStringLiteral("%1 MIN").arg(seconds / 60);
}

// Joins the problems with the graver list first, since only three are shown: five of them become
// the first three and "E MAIS 2". Two empty lists give an empty string, which nagiosLine() takes
// as nothing to report.
QString worst(const QStringList& first, const QStringList& then)
{
    QStringList all = first + then;
    constexpr qsizetype kShown = 3;
    if (all.size() > kShown) {
        const qsizetype more = all.size() - kShown;
        all = all.mid(0, kShown);
        all.append(QStringLiteral("E MAIS %1").arg(more));
    }
    return all.join(QStringLiteral("; "));
}

// A label value of the text exposition: backslash, double quote and line feed escaped.
QString labelValue(const QString& text)
{
    // Goes character by character, so a backslash added by the escaping is not escaped again.
    QString out;
    for (const QChar c : text) {
        if (c == u'\\')
            out += QLatin1String("\\\\");
        else if (c == u'"')
            out += QLatin1String("\\\"");
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else
            out += c;
    }
    return out;
}

// Builds the Prometheus text. family() must come before its samples: it writes the HELP and TYPE
// lines and sets the name that each following sample() repeats.
class Exposition final {
public:
    explicit Exposition(const QString& root)
        : m_root(labelValue(root))
    {
    }
    void family(const char* name, const char* help)
    {
        m_name = QLatin1String(name);
        m_text += QStringLiteral("# HELP %1 %2\n# TYPE %1 gauge\n").arg(m_name, QString::fromUtf8(help));
    }
    void sample(double value, const QList<std::pair<const char*, QString>>& labels = {})
    {
        // Every sample carries the folder as its first label, so the series of two installations
        // stay apart, as in sincronizador_recebe_nivel{pasta="/dados"} 1.
        QString text = m_name + QStringLiteral("{pasta=\"") + m_root + u'"';
        for (const auto& [label, v] : labels)
            text += QStringLiteral(",%1=\"%2\"").arg(QLatin1String(label), labelValue(v));
        // Fifteen digits keep a time such as 1797415200.123 whole; the default of six would round
        // it to 1.79742e+09.
        m_text += text + QStringLiteral("} ") + QString::number(value, 'g', 15) + u'\n';
    }
    QByteArray bytes() const { return m_text.toUtf8(); }

private:
    QString m_root;
    QString m_name;
    QString m_text;
};

double secondsSinceEpoch(const QDateTime& at)
{
    return double(at.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

// The other members keep their defaults. The reason must not be empty, because an empty m_unknown
// is what marks a readable report.
HealthReport HealthReport::unreadable(const QString& why)
{
    HealthReport report;
    report.m_unknown = why;
    return report;
}

// The checks that make the file unreadable come first and return at once. Then come the program's
// own problems, and last the PDVs, each judged alone.
HealthReport HealthReport::of(const QJsonObject& status, const QDateTime& now)
{
    HealthReport r;
    if (status.value(QStringLiteral("programa")).toString() != QLatin1String("sincronizador-recebe")
        || !status.value(QStringLiteral("pdvs")).isArray())
        return unreadable(QStringLiteral("não é um status do sincronizador"));
    // A missing or non-numeric format reads as 0 and is refused like any other unknown one.
    const int format = status.value(QStringLiteral("formato")).toInt();
    if (format != 1)
        return unreadable(QStringLiteral("formato %1 do status.json desconhecido por esta versão").arg(format));

    const QString syncState = syncStateOf(status);
    const QJsonObject sync = status.value(QStringLiteral("sincronismo")).toObject();
    r.m_paused = syncState == QLatin1String("PARADO");
    const bool ended = syncState == QLatin1String("ENCERRADO");
    r.m_writtenAt = timeOf(status.value(QStringLiteral("gravado_em")));
    const std::optional<qint64> writtenAge = ageOf(r.m_writtenAt, now);
    // Without this time nothing can be said about whether the file is still being renewed, so the
    // verdict is unknown rather than good.
    if (!writtenAge)
        return unreadable(QStringLiteral("status.json sem a hora em que foi gravado"));
    // A program that ended said so in its last file: stopped, not stuck.
    if (ended)
        r.m_critical.append(
            QStringLiteral("SINCRONIZADOR ENCERRADO EM %1: %2")
                .arg(timeOf(sync.value(QStringLiteral("desde"))).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                     sync.value(QStringLiteral("motivo")).toString()));
    else if (*writtenAge > kStuckAfterSeconds)
        r.m_critical.append(QStringLiteral("STATUS.JSON SEM ATUALIZAÇÃO HÁ %1: O PROGRAMA ESTÁ PARADO OU TRAVADO")
                                .arg(minutesText(*writtenAge)));

    const QJsonObject cycle = status.value(QStringLiteral("ultimo_ciclo")).toObject();
    r.m_lastCycleEnd = timeOf(cycle.value(QStringLiteral("fim")));
    r.m_lastCycleAge = ageOf(r.m_lastCycleEnd, now);
    // Held off, the sync runs no cycle on purpose; ended, it runs none at all: said above.
    const bool cycling = !r.m_paused && !ended;
    // An old cycle is reported only while the file itself is fresh; when the file is old too, that
    // was already said above and one cause does not give two problems. The age can be dereferenced
    // in the last branch because the one before it takes the case without a value.
    if (r.m_paused)
        r.m_warnings.append(QStringLiteral("SINCRONISMO PARADO: ") + sync.value(QStringLiteral("motivo")).toString());
    else if (cycling && !r.m_lastCycleAge)
        r.m_warnings.append(QStringLiteral("NENHUM CICLO TERMINADO DESDE O INÍCIO DO PROGRAMA"));
    else if (cycling && *r.m_lastCycleAge > kStuckAfterSeconds && *writtenAge <= kStuckAfterSeconds)
        r.m_critical.append(
            QStringLiteral("NENHUM CICLO TERMINADO HÁ %1 (SEM O BANCO DE DADOS CENTRAL OU UM CICLO TRAVADO)")
                .arg(minutesText(*r.m_lastCycleAge)));
    // Judged apart from the chain above, so a paused or ended sync can carry this warning as well.
    if (cycle.value(QStringLiteral("interrompido")).toBool())
        r.m_warnings.append(QStringLiteral("O ÚLTIMO CICLO FOI INTERROMPIDO"));

    for (const QJsonValue& value : status.value(QStringLiteral("pdvs")).toArray()) {
        const QJsonObject o = value.toObject();
        Pdv pdv;
        pdv.codigo = o.value(QStringLiteral("codigo")).toString();
        pdv.nome = o.value(QStringLiteral("nome")).toString();
        pdv.estado = o.value(QStringLiteral("estado")).toString();
        pdv.pendingSales = o.value(QStringLiteral("vendas_pendentes")).toInt();
        const QJsonValue age = o.value(QStringLiteral("idade_venda_pendente_mais_antiga_s"));
        // The age counts only beside pending sales and only when it is a number; a null leaves it
        // unset, and a negative one becomes 0.
        if (pdv.pendingSales > 0 && age.isDouble())
            pdv.oldestPendingAgeSeconds = std::max<qint64>(0, qint64(age.toDouble()));
        pdv.lastSync = timeOf(o.value(QStringLiteral("ultimo_sincronismo")));
        const QJsonArray alerts = o.value(QStringLiteral("alertas")).toArray();
        pdv.openAlerts = int(alerts.size());
        // The code stands in for a missing name, so that each problem still says which PDV it is
        // about.
        const QString name = QStringLiteral("PDV %1").arg(pdv.nome.isEmpty() ? pdv.codigo : pdv.nome);
        if (const StateRule* rule = ruleOf(pdv.estado)) {
            pdv.level = rule->level;
            if (rule->level != Level::Ok)
                pdv.problem = name + u' ' + QString::fromUtf8(rule->words);
        } else {
            // A state a later version writes: a problem to look at, not a reason to stop reading.
            pdv.level = Level::Warning;
            pdv.problem = QStringLiteral("%1 EM ESTADO DESCONHECIDO %2").arg(name, pdv.estado);
        }
        // Alerts raise the level to at least Warning and leave a Critical as it is. They do not
        // change the group: a PDV in SINCRONIZADO with two alerts still counts as synced, but gets
        // Warning and a problem ending in "2 ALERTA(S) ABERTO(S)" with the type of the first one.
        if (pdv.openAlerts > 0) {
            const QString first = alerts.first().toObject().value(QStringLiteral("tipo")).toString();
            pdv.level = std::max(pdv.level, Level::Warning);
            const QString alertText = QStringLiteral("%1 ALERTA(S) ABERTO(S) (%2)").arg(pdv.openAlerts).arg(first);
            pdv.problem
                = pdv.problem.isEmpty() ? name + u' ' + alertText : pdv.problem + QStringLiteral(", ") + alertText;
        }
        r.m_pdvs.append(pdv);
    }
    return r;
}

// The program's own problems are kept, so a stuck sync also fails the check of a single PDV. A
// code not in the list makes the report unknown instead of an empty, good one, and an earlier
// reason for being unknown is not overwritten.
HealthReport HealthReport::forPdv(const QString& codigo) const
{
    HealthReport r = *this;
    r.m_pdvs.removeIf([&](const Pdv& pdv) { return pdv.codigo != codigo; });
    if (r.m_unknown.isEmpty() && r.m_pdvs.isEmpty())
        r.m_unknown = QStringLiteral("PDV %1 não está na lista de PDVs do status.json").arg(codigo);
    return r;
}

// The highest of the program's own level and the PDVs' levels. This relies on the enumerators
// rising in severity, and their numbers also go out in the JSON and the Prometheus text.
HealthReport::Level HealthReport::level() const
{
    if (!m_unknown.isEmpty())
        return Level::Unknown;
    Level level = !m_critical.isEmpty() ? Level::Critical : !m_warnings.isEmpty() ? Level::Warning : Level::Ok;
    for (const Pdv& pdv : m_pdvs)
        level = std::max(level, pdv.level);
    return level;
}

QString HealthReport::levelName(Level level)
{
    switch (level) {
    case Level::Ok:
        return QStringLiteral("OK");
    case Level::Warning:
        return QStringLiteral("WARNING");
    case Level::Critical:
        return QStringLiteral("CRITICAL");
    case Level::Unknown:
        break;
    }
    return QStringLiteral("UNKNOWN");
}

// Counted by group and not by level, so a synced PDV with open alerts is included.
int HealthReport::pdvsSynced() const
{
    return int(std::count_if(m_pdvs.begin(), m_pdvs.end(), [](const Pdv& p) { return groupOf(p) == Group::Synced; }));
}

int HealthReport::pdvsFailing() const
{
    return int(std::count_if(m_pdvs.begin(), m_pdvs.end(), [](const Pdv& p) { return groupOf(p) == Group::Failing; }));
}

int HealthReport::pdvsOffline() const
{
    return int(std::count_if(m_pdvs.begin(), m_pdvs.end(), [](const Pdv& p) { return groupOf(p) == Group::Offline; }));
}

qint64 HealthReport::pendingSales() const
{
    qint64 total = 0;
    for (const Pdv& pdv : m_pdvs)
        total += pdv.pendingSales;
    return total;
}

// PDVs without a known age are skipped; with none left there is no value, and each output chooses
// how to show that.
std::optional<qint64> HealthReport::oldestPendingAgeSeconds() const
{
    std::optional<qint64> oldest;
    for (const Pdv& pdv : m_pdvs) {
        if (pdv.oldestPendingAgeSeconds && (!oldest || *pdv.oldestPendingAgeSeconds > *oldest))
            oldest = pdv.oldestPendingAgeSeconds;
    }
    return oldest;
}

int HealthReport::openAlerts() const
{
    int total = 0;
    for (const Pdv& pdv : m_pdvs)
        total += pdv.openAlerts;
    return total;
}

// One line: the level, up to three problems, the figures, then " | " and the performance data. An
// unreadable report has only its reason, since its zeros would look like real figures.
QString HealthReport::nagiosLine() const
{
    const QString head = QStringLiteral("SINCRONIZADOR-RECEBE ") + levelName(level()) + QStringLiteral(" - ");
    if (!m_unknown.isEmpty())
        return head + QStringLiteral("STATUS.JSON ILEGÍVEL: ") + m_unknown;
    // The worst first: the program's own, then the PDVs', by level.
    QStringList criticalPdvs;
    QStringList warningPdvs;
    for (const Pdv& pdv : m_pdvs) {
        if (pdv.level == Level::Critical)
            criticalPdvs.append(pdv.problem);
        else if (pdv.level == Level::Warning)
            warningPdvs.append(pdv.problem);
    }
    // The PDVs' critical problems go ahead of the program's warnings, because whatever comes after
    // the third is only counted.
    const QString problems = worst(m_critical + criticalPdvs, m_warnings + warningPdvs);
    const QString figures = QStringLiteral("%1 PDV(S) SINCRONIZADO(S), %2 COM FALHA, %3 OFF LINE, %4 VENDA(S) "
                                           "PENDENTE(S), %5 ALERTA(S) ABERTO(S)")
                                .arg(pdvsSynced())
                                .arg(pdvsFailing())
                                .arg(pdvsOffline())
                                .arg(pendingSales())
                                .arg(openAlerts());
    // "U" is how Nagios performance data marks a value that could not be determined.
    auto seconds = [](const std::optional<qint64>& value) {
        return value ? QString::number(*value) + u's' : QStringLiteral("U");
    };
    // Each item is label=value;warning;critical;minimum, with no thresholds and a minimum of 0.
    // Without a pending sale the age is a true "0s", while a cycle that never ended is "U".
    const QString perf = QStringLiteral("pdvs_sincronizados=%1;;;0 pdvs_com_falha=%2;;;0 pdvs_off_line=%3;;;0 "
                                        "vendas_pendentes=%4;;;0 idade_venda_pendente_mais_antiga=%5;;;0 "
                                        "idade_ultimo_ciclo=%6;;;0 alertas_abertos=%7;;;0")
                             .arg(pdvsSynced())
                             .arg(pdvsFailing())
                             .arg(pdvsOffline())
                             .arg(pendingSales())
                             .arg(oldestPendingAgeSeconds() ? seconds(oldestPendingAgeSeconds()) : QStringLiteral("0s"),
                                  seconds(m_lastCycleAge))
                             .arg(openAlerts());
    return head + (problems.isEmpty() ? figures : problems + QStringLiteral(" - ") + figures) + QStringLiteral(" | ")
        + perf;
}

QJsonObject HealthReport::json() const
{
    // The text is the Nagios line up to its first " | ", so the performance data stays out of it.
    QJsonObject o{{QStringLiteral("nivel"), int(level())},
                  {QStringLiteral("texto"), nagiosLine().section(QStringLiteral(" | "), 0, 0)}};
    if (!m_unknown.isEmpty())
        return o;
    // A missing age becomes a JSON null, distinct from 0.
    auto optional = [](const std::optional<qint64>& value) { return value ? QJsonValue(*value) : QJsonValue(); };
    o.insert(QStringLiteral("pdvs_sincronizados"), pdvsSynced());
    o.insert(QStringLiteral("pdvs_com_falha"), pdvsFailing());
    o.insert(QStringLiteral("pdvs_off_line"), pdvsOffline());
    o.insert(QStringLiteral("vendas_pendentes"), pendingSales());
    o.insert(QStringLiteral("idade_venda_pendente_mais_antiga_s"), optional(oldestPendingAgeSeconds()));
    o.insert(QStringLiteral("idade_ultimo_ciclo_s"), optional(m_lastCycleAge));
    o.insert(QStringLiteral("alertas_abertos"), openAlerts());
    o.insert(QStringLiteral("pausado"), m_paused);
    QJsonArray pdvs;
    for (const Pdv& pdv : m_pdvs)
        pdvs.append(QJsonObject{{QStringLiteral("codigo"), pdv.codigo},
                                {QStringLiteral("nome"), pdv.nome},
                                {QStringLiteral("estado"), pdv.estado},
                                {QStringLiteral("nivel"), int(pdv.level)},
                                {QStringLiteral("vendas_pendentes"), pdv.pendingSales},
                                {QStringLiteral("alertas_abertos"), pdv.openAlerts}});
    o.insert(QStringLiteral("pdvs"), pdvs);
    return o;
}

// One row of discovery macros per PDV in a bare array; a report without PDVs gives "[]".
QByteArray HealthReport::zabbixDiscovery() const
{
    QJsonArray rows;
    for (const Pdv& pdv : m_pdvs)
        rows.append(
            QJsonObject{{QStringLiteral("{#PDV.CODIGO}"), pdv.codigo}, {QStringLiteral("{#PDV.NOME}"), pdv.nome}});
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

QByteArray HealthReport::prometheusText(const QString& root) const
{
    Exposition e(root);
    e.family("sincronizador_recebe_nivel", "Nível do --check: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.");
    e.sample(int(level()));
    e.family("sincronizador_recebe_pdvs", "PDVs da lista pela situação do último ciclo.");
    // No method counts this group, so it is done here; each PDV is in exactly one of the four
    // groups, and the four samples add up to the list.
    int notChecked = 0;
    for (const Pdv& pdv : m_pdvs)
        notChecked += groupOf(pdv) == Group::NotChecked ? 1 : 0;
    e.sample(pdvsSynced(), {{"situacao", QStringLiteral("sincronizado")}});
    e.sample(pdvsFailing(), {{"situacao", QStringLiteral("com_falha")}});
    e.sample(pdvsOffline(), {{"situacao", QStringLiteral("off_line")}});
    e.sample(notChecked, {{"situacao", QStringLiteral("nao_verificado")}});
    e.family("sincronizador_recebe_vendas_pendentes",
             "Vendas prontas que ficaram nos PDVs no último turno de cada um.");
    e.sample(double(pendingSales()));
    e.family("sincronizador_recebe_venda_pendente_mais_antiga_idade_segundos",
             "Idade da venda pendente mais antiga (0 sem venda pendente).");
    e.sample(double(oldestPendingAgeSeconds().value_or(0)));
    e.family("sincronizador_recebe_alertas_abertos", "Alertas abertos de todos os PDVs.");
    e.sample(openAlerts());
    e.family("sincronizador_recebe_pausado", "1 enquanto o sincronismo está pausado.");
    e.sample(m_paused ? 1 : 0);
    e.family("sincronizador_recebe_gravado_timestamp_seconds", "Quando o status.json e este arquivo foram gravados.");
    e.sample(secondsSinceEpoch(m_writtenAt));
    // Before any cycle has ended both families are left out, because a made-up time or an age of 0
    // would look like a recent cycle.
    if (m_lastCycleEnd.isValid()) {
        e.family("sincronizador_recebe_ultimo_ciclo_fim_timestamp_seconds", "Quando o último ciclo terminou.");
        e.sample(secondsSinceEpoch(m_lastCycleEnd));
        e.family("sincronizador_recebe_ultimo_ciclo_idade_segundos",
                 "Idade do último ciclo quando o arquivo foi gravado.");
        e.sample(double(m_lastCycleAge.value_or(0)));
    }
    e.family("sincronizador_recebe_pdv_nivel", "Nível de cada PDV, como o --check --pdv o dá.");
    // The state is a label here, so a PDV that changes state continues in a new series; the
    // families below use only code and name and keep theirs.
    for (const Pdv& pdv : m_pdvs)
        e.sample(int(pdv.level), {{"codigo", pdv.codigo}, {"nome", pdv.nome}, {"estado", pdv.estado}});
    e.family("sincronizador_recebe_pdv_vendas_pendentes", "Vendas prontas que ficaram no PDV no seu último turno.");
    for (const Pdv& pdv : m_pdvs)
        e.sample(pdv.pendingSales, {{"codigo", pdv.codigo}, {"nome", pdv.nome}});
    e.family("sincronizador_recebe_pdv_alertas_abertos", "Alertas abertos do PDV.");
    for (const Pdv& pdv : m_pdvs)
        e.sample(pdv.openAlerts, {{"codigo", pdv.codigo}, {"nome", pdv.nome}});
    e.family("sincronizador_recebe_pdv_ultimo_sincronismo_timestamp_seconds",
             "Quando o último turno do PDV terminou inteiro (sem série para um PDV nunca sincronizado).");
    for (const Pdv& pdv : m_pdvs) {
        if (pdv.lastSync.isValid())
            e.sample(secondsSinceEpoch(pdv.lastSync), {{"codigo", pdv.codigo}, {"nome", pdv.nome}});
    }
    return e.bytes();
}

} // namespace recebe
