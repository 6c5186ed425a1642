/*
 * Turns the command line into AppOptions and 01.INI plus the login data into EngineSettings. The
 * command line is parsed once, then three takers run in a fixed order, since the later ones read
 * flags the earlier ones set; the first text one of them returns stops the run and becomes the
 * error. The root folder is resolved separately, and loadSettings reads the INI under it through
 * small readers that start from defaults and replace them with values that pass their checks. A
 * refused INI value does not stop loading: it becomes a note with its line number, and the default
 * stays. The table of known sections and keys drives both the notes on mistyped names and the list
 * iniKeys gives out.
 */
#include "settings.h"

#include "credentials.h"
#include "inifile.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace recebe {

namespace {

// The table of known names and the readers below share these constants, so a key is spelled once
// for both. Lookups in the table ignore case.
const QString kGeneral = QStringLiteral("GENERAL");
const QString kSincronizador = QStringLiteral("SINCRONIZADOR");
const QString kDatabase = QStringLiteral("DATABASE");
const QString kPdvDatabase = QStringLiteral("PDV_DATABASE");
const QString kPdvCharset = QStringLiteral("PDV_CHARSET");
const QString kLedgerDays = QStringLiteral("DIAS_RECEBIDOS");
const QString kReconciliationDays = QStringLiteral("CONFERENCIA_DIAS");
const QString kNoSyncAlert = QStringLiteral("ALERTA_SEM_SINCRONISMO_MIN");
const QString kStuckSaleAlert = QStringLiteral("ALERTA_VENDA_PARADA_MIN");
const QString kFailingRowAlert = QStringLiteral("ALERTA_FALHAS_SEGUIDAS");
const QString kPdvClockAlert = QStringLiteral("ALERTA_RELOGIO_PDV_MIN");
const QString kPrometheusFolder = QStringLiteral("PROMETHEUS_PASTA");
const QString kRequireWireCrypt = QStringLiteral("EXIGIR_CRIPTOGRAFIA");
const QString kLegacyAuth = QStringLiteral("LEGACY_AUTH");
const QString kSimultaneousTurns = QStringLiteral("PDVS_SIMULTANEOS");

// A section the program understands, with the keys it accepts there. The same key name under
// another section counts as unknown.
struct KnownSection {
    QString name;
    QStringList keys;
};

// A key that a reader below looks up must also be listed here. Otherwise its value would be used
// while the notes tell the user that the key is unknown and ignored.
const QList<KnownSection>& knownSections()
{
    // Built on the first call and kept, so the QString constants it copies must be initialised by
    // then. Callers get a reference to this one list, which lets find_if take begin() and end()
    // from separate calls.
    static const QList<KnownSection> sections{
        {kGeneral, {kDatabase}},
        {kSincronizador,
         {kPdvDatabase, kPdvCharset, kLedgerDays, kReconciliationDays, kNoSyncAlert, kStuckSaleAlert, kFailingRowAlert,
          kPdvClockAlert, kRequireWireCrypt, kLegacyAuth, kPrometheusFolder, kSimultaneousTurns}}};
    return sections;
}

// How many single-character insertions, deletions and changes turn one name into the other, case ignored.
int editDistance(const QString& a, const QString& b)
{
    const QString x = a.toUpper();
    const QString y = b.toUpper();
    // Levenshtein distance with two rows instead of a whole table: previous[j] is the cost of
    // turning the first i - 1 characters of x into the first j of y. The row for an empty x is 0,
    // 1, 2, ..., one insertion for each character.
    QList<int> previous(y.size() + 1);
    for (int j = 0; j <= y.size(); ++j)
        previous[j] = j;
    for (int i = 1; i <= x.size(); ++i) {
        QList<int> current(y.size() + 1);
        current[0] = i;
        // Takes the cheapest of a deletion, an insertion and a change, the last being free when
        // the characters match. DATABSE against DATABASE gives 1, for the one missing A.
        for (int j = 1; j <= y.size(); ++j)
            current[j]
                = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
        previous = current;
    }
    return previous[y.size()];
}

// " (SERIA DATABASE?)" for a name one or two typing mistakes away from a known one.
QString suggestion(const QString& name, const QStringList& known, const QString& before = QString(),
                   const QString& after = QString())
{
    // The first known name within two edits wins, not the nearest one, so the order of the list
    // decides between two candidates. PDV_CHARST is one edit from PDV_CHARSET and gets it
    // suggested; DATABASE is four edits from PDV_DATABASE, so neither is offered for the other.
    for (const QString& k : known) {
        if (editDistance(name, k) <= 2)
            return QStringLiteral(" (SERIA %1%2%3?)").arg(before, k, after);
    }
    return QString();
}

// A PDV database path that already names a server ("host:path", "host/port:path", "[v6]:path", "inet://..."): the
// program puts each PDV's IP in front of it. A drive letter ("C:\\...") is no server.
bool namesServer(const QString& path)
{
    if (path.startsWith(u'[') || path.contains(QLatin1String("://")))
        return true;
    // A colon at index 1 follows a single character and is taken for a drive letter, and -1 means
    // there is no colon; both fall under the same test. A server name of one letter therefore
    // counts as a drive.
    const qsizetype colon = path.indexOf(u':');
    if (colon <= 1)
        return false;
    // Only the text before the first colon matters. In host/3050:/db/a.fdb it is host/3050, with
    // one slash at most, so a server is named; in /db/a:b.fdb it starts with a slash, so the colon
    // belongs to a file name.
    const QStringView before = QStringView(path).left(colon);
    return !before.startsWith(u'/') && !before.contains(u'\\') && before.count(u'/') <= 1;
}

// Collects the notes about one INI file, putting the file's path, and the line where there is one,
// in front of each text. The list belongs to the caller and must outlive this object.
class IniReport final {
public:
    IniReport(const QString& path, QStringList* notes)
        : m_path(QDir::toNativeSeparators(path))
        , m_notes(notes)
    {
    }
    void file(const QString& text) { add(m_path + QStringLiteral(": ") + text); }
    void line(int line, const QString& text)
    {
        add(QStringLiteral("%1, LINHA %2: %3").arg(m_path, QString::number(line), text));
    }

private:
    void add(const QString& text)
    {
        // A null list means the caller wants no notes: the checks still run and still choose the
        // defaults, but their texts are dropped.
        if (m_notes)
            m_notes->append(QStringLiteral("CONFIGURAÇÃO: ") + text);
    }
    QString m_path;
    QStringList* m_notes;
};

// Goes over the file as it was written, not over the values in use: first the sections, then the
// keys, then the lines that are neither. It changes no setting, so the readers give the same
// result with or without it.
void reportUnknownAndRepeated(const IniFile& ini, IniReport& report)
{
    QStringList sectionNames;
    for (const KnownSection& s : knownSections())
        sectionNames.append(s.name);
    for (const IniFile::Section& s : ini.sections()) {
        if (!sectionNames.contains(s.name, Qt::CaseInsensitive))
            report.line(s.line,
                        QStringLiteral("SEÇÃO [%1] DESCONHECIDA; SUAS CHAVES SÃO IGNORADAS%2.")
                            .arg(s.name, suggestion(s.name, sectionNames, QStringLiteral("["), QStringLiteral("]"))));
    }
    // Keys under an unknown section are passed over, as the note on the section already covers
    // them. With [SINCRONIZADR] holding five keys there is one note, not six.
    for (const IniFile::Entry& e : ini.entries()) {
        const auto section = std::find_if(knownSections().begin(), knownSections().end(), [&](const KnownSection& s) {
            return s.name.compare(e.section, Qt::CaseInsensitive) == 0;
        });
        if (section == knownSections().end())
            continue; // said once, at the section
        if (!section->keys.contains(e.key, Qt::CaseInsensitive)) {
            report.line(e.line,
                        QStringLiteral("CHAVE %1 DESCONHECIDA NA SEÇÃO [%2]; IGNORADA%3.")
                            .arg(e.key, section->name, suggestion(e.key, section->keys)));
            // An unknown key has no value in use, so the test for repetition would mean nothing
            // for it.
            continue;
        }
        // The readers also go through find, so the entry it returns is the one whose value counts.
        // Another entry of the same name on a different line is a repetition, and the note points
        // to the line that prevails.
        const auto first = ini.find(e.section, e.key);
        if (first && first->line != e.line)
            report.line(e.line,
                        QStringLiteral("CHAVE %1 REPETIDA NA SEÇÃO [%2]; VALE A DA LINHA %3.")
                            .arg(e.key.toUpper(), section->name, QString::number(first->line)));
    }
    for (const IniFile::StrayLine& s : ini.strayLines())
        report.line(s.line,
                    QStringLiteral("LINHA IGNORADA, NÃO É SEÇÃO NEM CHAVE=VALOR DENTRO DE UMA SEÇÃO: %1").arg(s.text));
}

// A whole number of days of at least 1 and at most the maximum (a century unless told); anything else is said and the
// default used.
int days(const IniFile& ini, const QString& key, int fallback, IniReport& report, int maximum = 36500)
{
    const auto entry = ini.find(kSincronizador, key);
    if (!entry)
        return fallback;
    bool ok = false;
    // toInt takes the whole text or fails, so an empty value, "7 dias" and a number too large for
    // an int all leave ok false and end in the note. With a maximum of 366, 366 is accepted and
    // 367 gives the fallback.
    const int value = entry->value.trimmed().toInt(&ok);
    if (ok && value >= 1 && value <= maximum)
        return value;
    report.line(entry->line,
                QStringLiteral("%1=%2 NÃO É UM NÚMERO DE DIAS ENTRE 1 E %3. USANDO %4.")
                    .arg(key.toUpper(), entry->value, QString::number(maximum), QString::number(fallback)));
    return fallback;
}

// An alert's threshold: a whole number from 0 (the alert is off) to the maximum; anything else is said and the
// default used.
int threshold(const IniFile& ini, const QString& key, int maximum, const QString& unit, int fallback, IniReport& report)
{
    // A missing key is normal and gives the fallback without a note; a key that is present but
    // unusable gives the same fallback with one.
    const auto entry = ini.find(kSincronizador, key);
    if (!entry)
        return fallback;
    bool ok = false;
    const int value = entry->value.trimmed().toInt(&ok);
    // Zero must pass here, unlike in days, because it is how an alert is switched off. A negative
    // number is refused and does not count as off.
    if (ok && value >= 0 && value <= maximum)
        return value;
    report.line(entry->line,
                QStringLiteral("%1=%2 NÃO É UM NÚMERO DE %3 ENTRE 0 (ALERTA DESLIGADO) E %4. USANDO %5.")
                    .arg(key.toUpper(), entry->value, unit, QString::number(maximum), QString::number(fallback)));
    return fallback;
}

// How many PDVs are served at once: a whole number from 1 (one after the other) to the maximum; anything else is said
// and the default used.
int simultaneousTurns(const IniFile& ini, int fallback, IniReport& report)
{
    // The upper limit comes from EngineSettings, and the note prints the same constant, so
    // changing it there changes both the check and the text.
    const auto entry = ini.find(kSincronizador, kSimultaneousTurns);
    if (!entry)
        return fallback;
    bool ok = false;
    const int value = entry->value.trimmed().toInt(&ok);
    if (ok && value >= 1 && value <= EngineSettings::kMostSimultaneousTurns)
        return value;
    report.line(entry->line,
                QStringLiteral("%1=%2 NÃO É UM NÚMERO DE PDVS ATENDIDOS AO MESMO TEMPO ENTRE 1 E %3. USANDO %4.")
                    .arg(kSimultaneousTurns, entry->value)
                    .arg(EngineSettings::kMostSimultaneousTurns)
                    .arg(fallback));
    return fallback;
}

} // namespace

// Flattens the table into SECTION/KEY names in table order, starting with GENERAL/DATABASE and
// then SINCRONIZADOR/PDV_DATABASE. A key added to the table appears here by itself.
QStringList iniKeys()
{
    QStringList keys;
    for (const KnownSection& section : knownSections()) {
        for (const QString& key : section.keys)
            keys.append(section.name + u'/' + key);
    }
    return keys;
}

// The names are in upper case and the search in readDatabases is case-sensitive, which is why it
// upper-cases the INI value first. A new name must be added in upper case or it could not be
// matched.
const QStringList& knownCharsets()
{
    static const QStringList names{
        QStringLiteral("NONE"),       QStringLiteral("UTF8"),    QStringLiteral("WIN1252"),
        QStringLiteral("ISO8859_1"),  QStringLiteral("WIN1250"), QStringLiteral("ISO8859_2"),
        QStringLiteral("ISO8859_15"), QStringLiteral("DOS850"),  QStringLiteral("DOS437"),
        QStringLiteral("ASCII"),      QStringLiteral("OCTETS"),  QStringLiteral("UNICODE_FSS")};
    return names;
}

namespace {

// The options the command line knows.
struct CommandLineOptions {
    // An option with a third argument, the value's name, requires a value; the ones without it are
    // plain flags, and the parser refuses a value given to them. parseFailure tells the options
    // with a value apart by name, so a new one needs a case there.
    QCommandLineOption root{QStringLiteral("root"), QString(), QStringLiteral("PASTA")};
    QCommandLineOption headless{QStringLiteral("headless")};
    QCommandLineOption once{QStringLiteral("once")};
    QCommandLineOption help{QStringList{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version{QStringLiteral("version")};
    QCommandLineOption reconcile{QStringLiteral("conferencia")};
    QCommandLineOption reconcileDays{QStringLiteral("dias"), QString(), QStringLiteral("N")};
    QCommandLineOption reconcileCsv{QStringLiteral("csv"), QString(), QStringLiteral("ARQUIVO")};
    QCommandLineOption status{QStringLiteral("status")};
    QCommandLineOption resend{QStringLiteral("reenviar")};
    QCommandLineOption check{QStringLiteral("check")};
    QCommandLineOption checkPdv{QStringLiteral("pdv"), QString(), QStringLiteral("CODIGO")};
    QCommandLineOption checkJson{QStringLiteral("json")};
    QCommandLineOption checkDiscovery{QStringLiteral("descoberta")};
    QCommandLineOption securityCheck{QStringLiteral("security-check")};

    void addTo(QCommandLineParser& parser) const
    {
        // An option missing from this list would be refused as unknown when typed, and the takers
        // could not ask the parser about it.
        parser.addOptions({root, headless, once, help, version, reconcile, reconcileDays, reconcileCsv, status, resend,
                           check, checkPdv, checkJson, checkDiscovery, securityCheck});
    }
};

// What the parser refused, in the program's words.
QString parseFailure(const QCommandLineParser& parser)
{
    // Unknown names are looked at first because they are the case where the parser hands over the
    // name itself. For the others the option has to be found inside Qt's error text.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("opção desconhecida: %1%2")
            .arg(unknown.constFirst().size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), unknown.constFirst());
    // These tests match the English wording of Qt's messages; a text they do not recognise ends in
    // the general line at the bottom. Four options take a value, so once dias, csv and pdv are
    // ruled out, root is the one left.
    if (parser.errorText().startsWith(QLatin1String("Missing value")))
        return parser.errorText().contains(QLatin1String("dias"))
            ? QStringLiteral("--dias precisa de um número de dias")
            : parser.errorText().contains(QLatin1String("csv")) ? QStringLiteral("--csv precisa de um arquivo")
            : parser.errorText().contains(QLatin1String("pdv")) ? QStringLiteral("--pdv precisa do CODIGO do PDV")
                                                                : QStringLiteral("--root precisa de uma pasta");
    // Qt quotes the option in its message, and section 1 between apostrophes is the text inside
    // the first pair of quotes.
    if (parser.errorText().startsWith(QLatin1String("Unexpected value after")))
        return QStringLiteral("uma opção sem valor recebeu um valor (%1)").arg(parser.errorText().section(u'\'', 1, 1));
    return QStringLiteral("linha de comando inválida (%1)").arg(parser.errorText());
}

// --reenviar's three arguments (and no argument without it), then --root. Empty when they fit.
QString takeArguments(const QCommandLineParser& parser, const CommandLineOptions& c, AppOptions& o)
{
    // Set before anything else because both later takers test o.resend to refuse combinations with
    // it.
    o.resend = parser.isSet(c.resend);
    const QStringList positional = parser.positionalArguments();
    // Exactly three are needed: with two the key would be missing, and a fourth would otherwise be
    // dropped without a word. The size test also protects the indexes 0 to 2 used below.
    if (o.resend && positional.size() != 3)
        return QStringLiteral("--reenviar precisa de PDV, TABELA e CHAVE (por exemplo --reenviar 1 MOV_VENDAS 1234)");
    if (!o.resend && !positional.isEmpty())
        return QStringLiteral("argumento inesperado: %1").arg(positional.constFirst());
    if (o.resend) {
        o.resendPdv = positional[0];
        // Upper-cased so that mov_vendas works as well as MOV_VENDAS. Whether the table is one
        // that can be resent is not checked here, and the PDV and the key stay as typed.
        o.resendTable = positional[1].toUpper();
        o.resendKey = positional[2];
    }
    // The parser would accept a repeated option and value() would return the last one, quietly
    // working on one of two folders. Refusing it makes the user choose.
    if (parser.values(c.root).size() > 1)
        return QStringLiteral("--root dado mais de uma vez");
    o.root = parser.value(c.root);
    // An empty --root must be refused here, since resolveRoot takes an empty text as "not given"
    // and would go on to the environment variable or the home folder.
    if (parser.isSet(c.root) && o.root.isEmpty())
        return QStringLiteral("--root precisa de uma pasta");
    return QString();
}

// How the program runs: --once, --headless, --conferencia with its --dias and --csv, --status. Empty when they fit.
QString takeRunModes(const QCommandLineParser& parser, const CommandLineOptions& c, AppOptions& o)
{
    o.once = parser.isSet(c.once);
    // A single cycle runs without a window, so --once implies --headless. The tests on o.headless
    // further down therefore also catch --once.
    o.headless = parser.isSet(c.headless) || o.once;
    o.help = parser.isSet(c.help);
    o.version = parser.isSet(c.version);
    o.reconcile = parser.isSet(c.reconcile);
    if ((parser.isSet(c.reconcileDays) || parser.isSet(c.reconcileCsv)) && !o.reconcile)
        return QStringLiteral("--dias e --csv só valem com --conferencia");
    if (o.reconcile && o.once)
        return QStringLiteral("--conferencia e --once não se combinam");
    // Without --dias the field keeps the default AppOptions gave it. The limit of 366 is the same
    // one readLimits puts on CONFERENCIA_DIAS; the two are written separately and have to be
    // changed together.
    if (parser.isSet(c.reconcileDays)) {
        bool ok = false;
        o.reconcileDays = parser.value(c.reconcileDays).toInt(&ok);
        if (!ok || o.reconcileDays < 1 || o.reconcileDays > 366)
            return QStringLiteral("--dias precisa de um número de dias entre 1 e 366 (recebeu %1)")
                .arg(parser.value(c.reconcileDays));
    }
    o.reconcileCsv = parser.value(c.reconcileCsv);
    // An empty value is told apart from an absent option by isSet. Without this test, --csv with
    // an empty name would look as if no CSV had been asked for.
    if (parser.isSet(c.reconcileCsv) && o.reconcileCsv.isEmpty())
        return QStringLiteral("--csv precisa de um arquivo");
    o.status = parser.isSet(c.status);
    if (o.resend && (o.once || o.reconcile || o.status))
        return QStringLiteral("--reenviar não se combina com --once, --conferencia nem --status");
    if (o.status && (o.once || o.headless || o.reconcile))
        return QStringLiteral("--status só lê o status.json e não se combina com --headless, --once nem --conferencia");
    return QString();
}

// --check with its --pdv, --json and --descoberta, and --security-check. Empty when they fit.
QString takeChecks(const QCommandLineParser& parser, const CommandLineOptions& c, AppOptions& o)
{
    o.check = parser.isSet(c.check);
    o.checkPdv = parser.value(c.checkPdv);
    o.checkJson = parser.isSet(c.checkJson);
    o.checkDiscovery = parser.isSet(c.checkDiscovery);
    // o.checkPdv alone cannot show that --pdv was typed, because an empty value looks like a
    // missing one, so isSet is asked here and in the two tests below.
    if ((parser.isSet(c.checkPdv) || o.checkJson || o.checkDiscovery) && !o.check)
        return QStringLiteral("--pdv, --json e --descoberta só valem com --check");
    if (parser.isSet(c.checkPdv) && o.checkPdv.isEmpty())
        return QStringLiteral("--pdv precisa do CODIGO do PDV");
    // Counts how many of the three were given, each bool being worth 0 or 1. --json with
    // --descoberta makes 2 and is refused; none at all is fine and leaves the plain --check.
    if (int(parser.isSet(c.checkPdv)) + int(o.checkJson) + int(o.checkDiscovery) > 1)
        return QStringLiteral("--pdv, --json e --descoberta não se combinam");
    o.securityCheck = parser.isSet(c.securityCheck);
    // Relies on the flags filled in by the two earlier takers, so this taker has to run last. Both
    // checks together are refused as well.
    if ((o.check || o.securityCheck)
        && (o.once || o.headless || o.reconcile || o.status || o.resend || (o.check && o.securityCheck)))
        return QStringLiteral("--check e --security-check só se combinam com --root (e --check com --pdv, --json ou "
                              "--descoberta)");
    return QString();
}

} // namespace

// The list must begin with the program's name, as Qt's parser skips the first element. On failure
// the result carries a text in error and may be only partly filled, so error has to be looked at
// before the other fields.
AppOptions parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Has to be set before parsing. With it -root is read as --root; in Qt's default mode it would
    // be split into the short options r, o, o and t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const CommandLineOptions options;
    options.addTo(parser);

    AppOptions o;
    // parse() reports a failure and returns, whereas process() would print its own message and end
    // the program. This way the caller decides how to show the error.
    if (!parser.parse(arguments)) {
        o.error = parseFailure(parser);
        return o;
    }
    // The order matters: takeArguments sets o.resend for the other two, and takeRunModes sets the
    // modes that takeChecks refuses to combine.
    for (const auto take : {takeArguments, takeRunModes, takeChecks}) {
        o.error = take(parser, options, o);
        if (!o.error.isEmpty())
            return o;
    }
    // A reconciliation and a resend also run without a window. This is added after the takers, so
    // that their tests of o.headless saw just what --headless or --once had set.
    o.headless = o.headless || o.reconcile || o.resend;
    return o;
}

// Written by hand, with no link to CommandLineOptions or to the limits in the code. A new option,
// default or exit code has to be changed here too.
QString usage()
{
    return QStringLiteral(
        "uso: sincronizador-recebe [--root PASTA] [--headless] [--once] [--help] [--version]\n"
        "     sincronizador-recebe --conferencia [--dias N] [--csv ARQUIVO] [--root PASTA]\n"
        "     sincronizador-recebe --status [--root PASTA]\n"
        "     sincronizador-recebe --reenviar PDV TABELA CHAVE [--root PASTA]\n"
        "     sincronizador-recebe --check [--pdv CODIGO | --json | --descoberta] [--root PASTA]\n"
        "     sincronizador-recebe --security-check [--root PASTA]\n"
        "  --root PASTA  pasta que faz as vezes de C:\\VELTRIXSYS (01.INI, LastErrorSql*.Txt, ...);\n"
        "                também VELTRIXSYS_ROOT; padrão ~/VELTRIXSYS\n"
        "  --headless    sem janela: as linhas dos painéis vão para a saída padrão\n"
        "  --once        conecta, roda um ciclo e sai (0 todo PDV sincronizado, 1 ciclo interrompido,\n"
        "                2 sem conexão, 3 pasta em uso por outra cópia, 5 algum PDV não\n"
        "                sincronizado ou registro não recebido, 6 nenhum PDV alcançado)\n"
        "  --conferencia confere cada PDV com o banco central nos últimos dias, mostra a tabela e\n"
        "                sai (0 tudo confere ou só pendente, 1 diferença ou PDV não conferido,\n"
        "                2 sem conexão); --dias N (padrão CONFERENCIA_DIAS do 01.INI, 7) e\n"
        "                --csv ARQUIVO (grava também em CSV)\n"
        "  --status      mostra o status.json da pasta (estado de cada PDV, alertas) e sai\n"
        "                (0 ok, 1 alerta aberto ou arquivo antigo, 4 arquivo ausente ou ilegível)\n"
        "  --check       uma linha no padrão dos plugins do Nagios, lida do status.json, e sai\n"
        "                (0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN); --pdv CODIGO (só esse PDV),\n"
        "                --json (os números em JSON) ou --descoberta (PDVs para o Zabbix)\n"
        "  --security-check  diz o que está fraco: usuário SYSDBA, Legacy_Auth, conexões sem\n"
        "                criptografia, modo dos arquivos de credenciais (0 nada fraco, 1 algo\n"
        "                fraco, 2 sem conexão com o banco de dados central)\n"
        "  --reenviar    manda de novo ao servidor um registro marcado no PDV e ausente no servidor\n"
        "                (TABELA MOV_VENDAS, MOV_RECEBER ou MOV_LIVROCAIXA; CHAVE a do PDV), depois\n"
        "                de confirmar (S na entrada padrão; 0 reenviado, 1 recusado, 2 sem conexão)\n"
        "  --help        mostra esta ajuda\n"
        "  --version     mostra a versão\n"
        "Credenciais: ISC_USER e ISC_PASSWORD (usuário SYSDBA quando ISC_USER não existe).\n"
        "Erro de uso: saída 64. SIGTERM ou SIGINT encerram o programa em ordem (saída 0).\n");
}

// The command line wins over VELTRIXSYS_ROOT, which wins over the folder in the user's home. A
// relative path is taken from the current folder, so data given in /srv becomes /srv/data. Nothing
// here checks that the folder exists or creates it.
QString resolveRoot(const QString& fromCommandLine)
{
    if (!fromCommandLine.isEmpty())
        return QDir(fromCommandLine).absolutePath();
    const QString env = qEnvironmentVariable("VELTRIXSYS_ROOT");
    if (!env.isEmpty())
        return QDir(env).absolutePath();
    return QDir::home().absoluteFilePath(QStringLiteral("VELTRIXSYS"));
}

// For commands that look at a running copy from another account. An explicit choice is kept even
// if the folder holds no status.json; otherwise the home folder is used when it has that file, and
// the service's folder when it does not and the service's folder exists. With neither, the home
// folder comes back, as from resolveRoot.
QString resolveMonitoredRoot(const QString& fromCommandLine)
{
    if (!fromCommandLine.isEmpty() || !qEnvironmentVariableIsEmpty("VELTRIXSYS_ROOT"))
        return resolveRoot(fromCommandLine);
    QString home = resolveRoot(QString());
    // The service's folder is not for everyone to enter: its existence is enough, reading it may then be refused.
    if (!QFileInfo::exists(home + QLatin1String("/status.json")) && QFileInfo(kServiceRoot).isDir())
        return kServiceRoot;
    return home;
}

QString iniPath(const QString& root)
{
    return root + QLatin1String("/01.INI");
}

namespace {

// The databases: the central one, the PDVs' path and character set.
void readDatabases(const IniFile& ini, IniReport& report, EngineSettings& s)
{
    const auto database = ini.find(kGeneral, kDatabase);
    s.centralDatabase = database ? database->value : QString();
    // A missing key is mentioned only when the file exists; without a file, loadSettings has
    // already said that the default is in use, and a second note would say it again.
    if (ini.exists() && !database)
        report.file(QStringLiteral("FALTA A CHAVE DATABASE NA SEÇÃO [GENERAL]. USANDO O BANCO DE DADOS PADRÃO %1.")
                        .arg(kDefaultCentralDatabase));
    else if (database && database->value.isEmpty())
        report.line(
            database->line,
            QStringLiteral("DATABASE ESTÁ VAZIO. USANDO O BANCO DE DADOS PADRÃO %1.").arg(kDefaultCentralDatabase));
    // One assignment covers the three ways of having no database: no file, no key and an empty
    // value.
    if (s.centralDatabase.isEmpty())
        s.centralDatabase = kDefaultCentralDatabase;

    const auto pdvDatabase = ini.find(kSincronizador, kPdvDatabase);
    // Unlike DATABASE, a missing PDV_DATABASE gets no note: the key is optional and the default is
    // the normal case. An empty value does get one.
    s.pdvDatabasePath = pdvDatabase ? pdvDatabase->value : kDefaultPdvDatabase;
    if (pdvDatabase && pdvDatabase->value.isEmpty()) {
        report.line(pdvDatabase->line,
                    QStringLiteral("PDV_DATABASE ESTÁ VAZIO. USANDO O PADRÃO %1.").arg(kDefaultPdvDatabase));
        s.pdvDatabasePath = kDefaultPdvDatabase;
    } else if (pdvDatabase && namesServer(pdvDatabase->value)) {
        report.line(pdvDatabase->line,
                    QStringLiteral("PDV_DATABASE=%1 JÁ TRAZ UM SERVIDOR, MAS O PROGRAMA PÕE O IP DE CADA PDV NA FRENTE "
                                   "DO CAMINHO (IP:%1); AS CONEXÕES COM OS PDVS VÃO FALHAR. INFORME SÓ O CAMINHO DO "
                                   "ARQUIVO NO PDV.")
                        .arg(pdvDatabase->value));
    }

    const auto pdvCharset = ini.find(kSincronizador, kPdvCharset);
    s.pdvCharset = kDefaultPdvCharset;
    if (pdvCharset) {
        // Trimmed and upper-cased before the search, so " win1252 " becomes WIN1252 and is
        // accepted. A name outside the list leaves the default assigned above.
        const QString name = pdvCharset->value.trimmed().toUpper();
        if (knownCharsets().contains(name))
            s.pdvCharset = name;
        else
            report.line(pdvCharset->line,
                        QStringLiteral("PDV_CHARSET=%1 NÃO É UM CONJUNTO DE CARACTERES CONHECIDO (%2). USANDO %3.")
                            .arg(pdvCharset->value, knownCharsets().join(QStringLiteral(", ")), kDefaultPdvCharset));
    }
}

// How long the ledger and the reconciliation look back, and the alerts' thresholds.
void readLimits(const IniFile& ini, IniReport& report, EngineSettings& s)
{
    // In this function each field is passed as its own fallback: a missing or refused key leaves
    // it as EngineSettings initialised it, and the defaults stay in one place.
    s.ledgerKeepDays = days(ini, kLedgerDays, s.ledgerKeepDays, report);
    // A year at most, as --dias.
    s.reconciliationDays = days(ini, kReconciliationDays, s.reconciliationDays, report, 366);
    // A week at most: a longer silence is no stale alert any more.
    s.alerts.noSyncMinutes
        = threshold(ini, kNoSyncAlert, 10080, QStringLiteral("MINUTOS"), s.alerts.noSyncMinutes, report);
    s.alerts.stuckSaleMinutes
        = threshold(ini, kStuckSaleAlert, 10080, QStringLiteral("MINUTOS"), s.alerts.stuckSaleMinutes, report);
    s.alerts.failingCycles
        = threshold(ini, kFailingRowAlert, 10000, QStringLiteral("CICLOS"), s.alerts.failingCycles, report);
    s.simultaneousTurns = simultaneousTurns(ini, s.simultaneousTurns, report);
    s.alerts.pdvClockMinutes
        = threshold(ini, kPdvClockAlert, 10080, QStringLiteral("MINUTOS"), s.alerts.pdvClockMinutes, report);
}

// What the connections' logins must be: wire encryption, and who may still log in the old way.
void readLoginRules(const IniFile& ini, IniReport& report, EngineSettings& s)
{
    if (const auto crypt = ini.find(kSincronizador, kRequireWireCrypt)) {
        const QString value = crypt->value.trimmed();
        // Only the exact texts 0 and 1 count; "sim", "true" and an empty value are refused. The
        // field then keeps EngineSettings' own default, so the note's "USANDO 1" holds as long as
        // that default is true.
        if (value == u'0' || value == u'1')
            s.requireWireCrypt = value == u'1';
        else
            report.line(
                crypt->line,
                QStringLiteral("EXIGIR_CRIPTOGRAFIA=%1 NÃO É 1 (EXIGE CONEXÃO CIFRADA COM SERVIDORES FIREBIRD 3 "
                               "OU MAIS NOVOS) NEM 0 (ACEITA CONEXÃO ABERTA). USANDO 1.")
                    .arg(crypt->value));
    }
    if (const auto legacy = ini.find(kSincronizador, kLegacyAuth)) {
        // With "central, 3, ,caixa" the central database is marked, 3 is added to the PDVs, the
        // blank item is skipped and caixa gets a note. One bad item does not discard the others.
        for (const QString& raw : legacy->value.split(u',', Qt::SkipEmptyParts)) {
            const QString item = raw.trimmed();
            bool number = false;
            // The conversion only tests that the item is a number; the code is stored as text, as
            // typed, so 03 stays 03.
            item.toInt(&number);
            if (item.compare(QLatin1String("CENTRAL"), Qt::CaseInsensitive) == 0)
                s.legacyAuthCentral = true;
            else if (number)
                s.legacyAuthPdvs.append(item);
            else if (!item.isEmpty())
                report.line(legacy->line,
                            QStringLiteral("LEGACY_AUTH: \"%1\" NÃO É CÓDIGO DE PDV (CAD_PDV) NEM CENTRAL; "
                                           "IGNORADO.")
                                .arg(item));
        }
    }
}

} // namespace

// Always returns settings, whatever the state of the file; what went wrong is told through notes
// alone, which may be null. A caller that passes null gets the defaults without learning why.
EngineSettings loadSettings(const QString& root, QStringList* notes)
{
    EngineSettings s;
    s.root = root;
    const QString path = iniPath(root);
    IniReport report(path, notes);
    IniFile ini;
    if (!ini.load(path)) {
        // Tells a file that exists but cannot be read, where the reason is worth showing, from one
        // that is not there.
        if (QFile::exists(path))
            report.file(QStringLiteral("O ARQUIVO NÃO PÔDE SER LIDO (%1). USANDO O BANCO DE DADOS PADRÃO %2.")
                            .arg(ini.errorString(), kDefaultCentralDatabase));
        else
            report.file(QStringLiteral("ARQUIVO DE CONFIGURAÇÃO NÃO ENCONTRADO. USANDO O BANCO DE DADOS PADRÃO %1.")
                            .arg(kDefaultCentralDatabase));
    } else {
        reportUnknownAndRepeated(ini, report);
    }

    // Run after a failed load too, so the fallback to the defaults goes through the same code as
    // with a file that lacks the keys.
    readDatabases(ini, report, s);
    readLimits(ini, report, s);
    readLoginRules(ini, report, s);
    if (const auto folder = ini.find(kSincronizador, kPrometheusFolder)) {
        const QString value = folder->value.trimmed();
        // A relative path would depend on the folder the program was started from, so it is
        // refused with a note and prometheusFolder stays as it was. An empty value counts as not
        // set and gets no note.
        if (!value.isEmpty() && QDir::isAbsolutePath(value))
            s.prometheusFolder = QDir::cleanPath(value);
        else if (!value.isEmpty())
            report.line(folder->line,
                        QStringLiteral("PROMETHEUS_PASTA=%1 NÃO É UM CAMINHO ABSOLUTO. O ARQUIVO DO PROMETHEUS FICA AO "
                                       "LADO DO STATUS.JSON.")
                            .arg(folder->value));
    }

    // The logins come from Credentials, not from the INI. It receives the caller's list directly,
    // so its notes follow those on the INI and do not get IniReport's prefix.
    const Credentials credentials = Credentials::load(notes);
    s.user = credentials.user;
    s.password = credentials.password;
    s.role = credentials.role;
    s.pdvUser = credentials.pdvUser;
    s.pdvPassword = credentials.pdvPassword;
    s.pdvRole = credentials.pdvRole;
    s.credentialsSource = credentials.source;
    return s;
}

} // namespace recebe
