// Configuration: 01.INI, the command line, and the host part of the central database string.

#include "app/inifile.h"
#include "app/settings.h"
#include "app/shell.h"
#include "support/casename.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace recebe;
using namespace Qt::StringLiterals;
using testsupport::caseName;

namespace {

// Writes the bytes as 01.INI in the folder and returns its path, for tests that read one value;
// tests of the whole settings ignore the path and pass the folder. Truncate lets the cases of one
// test share a folder, since each call replaces the file of the case before. The bytes reach the
// disk when f is destroyed on return, so the caller can read the file at once.
QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("01.INI"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

// Section and key names match in any case, and only the asked section counts: DATABASE under
// [OUTRA] or [FIM] must not win over the one in [GENERAL]. A ; or # opens an inline comment only
// after a blank or a tab and outside quotes, so srv:/d/a;b.fdb stays whole, while "srv:/d/a
// ;b.fdb" ; nota loses just its tail. A byte order mark must not hide the first section.
TEST(IniFile, ReadsTheCentralDatabaseWhateverTheCase)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray file;
        // What readIniValue must return. A key that is there with only a comment after it counts
        // as present and gives an empty value; the default is for a missing key or section.
        const char* expected;
    } cases[] = {
        {"plain", "[GENERAL]\r\nDATABASE=10.0.0.5:C:\\DADOS\\X.FDB\r\n", "10.0.0.5:C:\\DADOS\\X.FDB"},
        {"lower case section and key", "[general]\ndatabase = srv:/d/x.fdb \n", "srv:/d/x.fdb"},
        {"other sections and keys ignored",
         "[OUTRA]\nDATABASE=nao\n[GENERAL]\nUSUARIO=x\n; comentario\nDataBase=certo:/x.fdb\n[FIM]\nDATABASE=nao\n",
         "certo:/x.fdb"},
        {"quoted value", "[GENERAL]\nDATABASE=\"srv:/com espaco/x.fdb\"\n", "srv:/com espaco/x.fdb"},
        {"inline comment after a blank", "[GENERAL]\nDATABASE=srv:/d/x.fdb     ; o banco central\n", "srv:/d/x.fdb"},
        {"inline comment after a tab", "[GENERAL]\nDATABASE=srv:/d/x.fdb\t# central\n", "srv:/d/x.fdb"},
        {"a ; without a blank before it stays", "[GENERAL]\nDATABASE=srv:/d/a;b.fdb\n", "srv:/d/a;b.fdb"},
        {"quotes keep a comment character", "[GENERAL]\nDATABASE=\"srv:/d/a ;b.fdb\" ; nota\n", "srv:/d/a ;b.fdb"},
        {"a comment-only value is empty", "[GENERAL]\nDATABASE= ; nada\n", ""},
        {"byte order mark", "\xEF\xBB\xBF[GENERAL]\nDATABASE=bom:/x.fdb\n", "bom:/x.fdb"},
        {"key missing", "[GENERAL]\nOUTRA=1\n", "127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB"},
        {"section missing", "[SINCRONIZADOR]\nDATABASE=nao\n", "127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB"},
    };
    for (const auto& c : cases) {
        // All rows run inside one test, so the trace is what tells which row a failure belongs to.
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir, c.file);
        // The default goes in as the last argument, so the rows without the key or the section
        // expect that same text back.
        EXPECT_EQ(readIniValue(path, QStringLiteral("GENERAL"), QStringLiteral("DATABASE"), kDefaultCentralDatabase),
                  QString::fromUtf8(c.expected));
    }
    // A file that does not exist is treated like a missing key: the caller gets the default, with
    // no error to handle.
    EXPECT_EQ(readIniValue(dir.filePath(QStringLiteral("nao-existe.ini")), QStringLiteral("GENERAL"),
                           QStringLiteral("DATABASE"), kDefaultCentralDatabase),
              kDefaultCentralDatabase);
}

// Paths come from 01.INI in the root folder, user and password from ISC_USER and ISC_PASSWORD. The
// first half sets all of them, the second half none, to show the defaults.
TEST(IniFile, SettingsComeFromTheRootFolderAndTheEnvironment)
{
    QTemporaryDir dir;
    writeFile(dir, "[GENERAL]\nDATABASE=central:/c.fdb\n[SINCRONIZADOR]\nPDV_DATABASE=/dados/pdv.fdb\n");
    // The environment belongs to the whole process and is read during loadSettings, so both
    // variables must be set before the call.
    qputenv("ISC_USER", "OPERADOR");
    qputenv("ISC_PASSWORD", "segredo");
    const EngineSettings s = loadSettings(dir.path());
    EXPECT_EQ(s.centralDatabase, QStringLiteral("central:/c.fdb"));
    EXPECT_EQ(s.pdvDatabasePath, QStringLiteral("/dados/pdv.fdb"));
    EXPECT_EQ(s.user, QStringLiteral("OPERADOR"));
    EXPECT_EQ(s.password, QStringLiteral("segredo"));
    // The path is the root folder plus the name, joined with a forward slash on every platform;
    // the comparison is on the text.
    EXPECT_EQ(s.lastErrorSql1(), dir.path() + QStringLiteral("/LastErrorSql1.Txt"));

    QTemporaryDir empty;
    // Must come before the second load: the variables set above would otherwise still give
    // OPERADOR and hide the default user. It also keeps them from leaking into tests that run
    // later in this process.
    qunsetenv("ISC_USER");
    qunsetenv("ISC_PASSWORD");
    const EngineSettings d = loadSettings(empty.path());
    EXPECT_EQ(d.centralDatabase, QStringLiteral("127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB"));
    EXPECT_EQ(d.pdvDatabasePath, QStringLiteral("C:\\VELTRIXSYS\\DADOS\\PDV.FDB"));
    EXPECT_EQ(d.user, QStringLiteral("SYSDBA"));
    // The user has a default but the password does not; without ISC_PASSWORD it stays empty.
    EXPECT_TRUE(d.password.isEmpty());
    EXPECT_FALSE(QFile::exists(empty.filePath(QStringLiteral("01.INI")))); // reading never writes the file
}

// A command line as typed: its words split at blanks (no case has a blank inside a word).
QStringList words(const char* line)
{
    // The first word stands for the program's name, as in argv, and is not read as an option: x
    // alone is accepted while x pasta is refused. Two blanks in a row would yield an empty word,
    // so the cases use single ones.
    return QString::fromUtf8(line).split(u' ');
}

// The case's name: its command line without the program's name.
struct CaseNamedByLine {
    // A template, so that the suites below share it; it needs only a member called line in the
    // parameter type. GoogleTest wants names that are unique within a suite, so two rows with the
    // same command line would clash.
    template <typename Case> std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        // Drops exactly one character, the x each line starts with. A longer program name would
        // leave its remainder in the test's name, and an empty line would make substr throw.
        return caseName(std::string_view(info.param.line).substr(1));
    }
};

// One command line and what parsing it must give. When error is set the other expectations are not
// compared, so their values in such rows mean nothing.
struct OptionsCase {
    const char* line;
    const char* root;
    bool headless;
    // A single run implies no window: the row for --once alone expects headless to be set as well.
    bool once;
    bool help;
    bool version;
    bool error;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as the
// struct. With it a failure shows the command line; without it, the raw bytes of the struct.
void PrintTo(const OptionsCase& c, std::ostream* os)
{
    *os << c.line;
}

class CommandLineOptions : public testing::TestWithParam<OptionsCase> { };

TEST_P(CommandLineOptions, AreReadOrRefused)
{
    const OptionsCase& c = GetParam();
    const AppOptions o = parseCommandLine(words(c.line));
    // Refusal has no flag of its own: a line is refused exactly when the error text is not empty.
    // The text is streamed so that an unexpected refusal shows its reason.
    EXPECT_EQ(!o.error.isEmpty(), c.error) << o.error.toStdString();
    // After a refusal the remaining fields are not part of what is checked, whatever the parser
    // had already filled in.
    if (c.error)
        return;
    EXPECT_EQ(o.root, QString::fromUtf8(c.root));
    EXPECT_EQ(o.headless, c.headless);
    EXPECT_EQ(o.once, c.once);
    EXPECT_EQ(o.help, c.help);
    EXPECT_EQ(o.version, c.version);
}

// Each row becomes a test of its own. --root takes its value as the next word or after =, and is
// refused with no value, with an empty one or when given twice. Unknown options, loose words such
// as pasta, and a value on a plain switch (--once=1) are refused too, not ignored.
INSTANTIATE_TEST_SUITE_P(CommandLine, CommandLineOptions,
                         testing::Values(OptionsCase{"x", "", false, false, false, false, false},
                                         OptionsCase{"x --root /r", "/r", false, false, false, false, false},
                                         OptionsCase{"x --root=/r --headless", "/r", true, false, false, false, false},
                                         OptionsCase{"x --once", "", true, true, false, false, false},
                                         OptionsCase{"x --help", "", false, false, true, false, false},
                                         OptionsCase{"x -h", "", false, false, true, false, false},
                                         OptionsCase{"x --version", "", false, false, false, true, false},
                                         OptionsCase{"x --root", "", false, false, false, false, true},
                                         OptionsCase{"x --root=", "", false, false, false, false, true},
                                         OptionsCase{"x --root /a --root /b", "", false, false, false, false, true},
                                         OptionsCase{"x --bogus", "", false, false, false, false, true},
                                         OptionsCase{"x pasta", "", false, false, false, false, true},
                                         OptionsCase{"x --once=1", "", false, false, false, false, true}),
                         CaseNamedByLine());

// --conferencia and its two options: the days are a number from 1 to 366, the CSV a file; neither goes without it.
struct ReconciliationCase {
    const char* line;
    // Stays 0 when --dias is not given. That cannot be mistaken for a typed number, because --dias
    // 0 is refused.
    int days = 0;
    const char* csv = "";
    bool error = false;
};

void PrintTo(const ReconciliationCase& c, std::ostream* os)
{
    *os << c.line;
}

class CommandLineReconciliation : public testing::TestWithParam<ReconciliationCase> { };

// The accepted lines must also switch on headless and leave once off, though none of them says
// --headless: --conferencia is a mode of its own.
TEST_P(CommandLineReconciliation, OptionsAreReadOrRefused)
{
    const ReconciliationCase& c = GetParam();
    const AppOptions o = parseCommandLine(words(c.line));
    EXPECT_EQ(!o.error.isEmpty(), c.error) << o.error.toStdString();
    if (c.error)
        return;
    // Holds for each accepted row because all of them carry --conferencia; a new accepted row
    // without it would need its own test.
    EXPECT_TRUE(o.reconcile);
    EXPECT_TRUE(o.headless);
    EXPECT_FALSE(o.once);
    EXPECT_EQ(o.reconcileDays, c.days);
    EXPECT_EQ(o.reconcileCsv, QString::fromUtf8(c.csv));
}

// The rows sit on both sides of the limits: 366 passes, 0 and 367 do not, nor does a word such as
// sete. --dias and --csv are refused without --conferencia even when the rest of the line is
// valid, and --conferencia is refused together with --once.
INSTANTIATE_TEST_SUITE_P(CommandLine, CommandLineReconciliation,
                         testing::Values(ReconciliationCase{"x --conferencia", 0, "", false},
                                         ReconciliationCase{"x --conferencia --dias 30 --csv /tmp/c.csv", 30,
                                                            "/tmp/c.csv", false},
                                         ReconciliationCase{"x --conferencia --dias=366", 366, "", false},
                                         ReconciliationCase{"x --conferencia --dias 0", 0, "", true},
                                         ReconciliationCase{"x --conferencia --dias 367", 0, "", true},
                                         ReconciliationCase{"x --conferencia --dias sete", 0, "", true},
                                         ReconciliationCase{"x --conferencia --dias", 0, "", true},
                                         ReconciliationCase{"x --conferencia --csv=", 0, "", true},
                                         ReconciliationCase{"x --dias 3", 0, "", true},
                                         ReconciliationCase{"x --csv a.csv --headless", 0, "", true},
                                         ReconciliationCase{"x --conferencia --once", 0, "", true}),
                         CaseNamedByLine());

// --check and its three forms, --security-check: each goes with --root alone, and never with a run of the program.
struct MonitoringCase {
    const char* line;
    bool error = false;
    const char* says = ""; // part of the error
};

void PrintTo(const MonitoringCase& c, std::ostream* os)
{
    *os << c.line;
}

class CommandLineMonitoring : public testing::TestWithParam<MonitoringCase> { };

// Refused rows are checked for the wording too, so that a line is refused for the expected reason:
// --pdv without a code and --pdv without --check must give different messages.
TEST_P(CommandLineMonitoring, OptionsAreReadOrRefused)
{
    const MonitoringCase& c = GetParam();
    // Kept in a variable because the words are needed twice: for the parser, and below to tell
    // whether the row asked for one PDV.
    const QStringList args = words(c.line);
    const AppOptions o = parseCommandLine(args);
    EXPECT_EQ(!o.error.isEmpty(), c.error) << o.error.toStdString();
    // Stands before the early return, since it is the refused rows that have a text to look for.
    // The messages hold accented letters, hence the conversion from UTF-8.
    EXPECT_TRUE(o.error.contains(QString::fromUtf8(c.says))) << o.error.toStdString();
    if (c.error)
        return;
    // Exactly one of the two modes is on. Both on or both off would fail here.
    EXPECT_NE(o.check, o.securityCheck);
    // Unlike --once and --conferencia, these modes do not switch on headless.
    EXPECT_FALSE(o.headless);
    // The expected code is fixed at 3, the one the accepted row uses. A new accepted row with
    // another code needs this line changed.
    EXPECT_EQ(o.checkPdv, args.contains(QStringLiteral("--pdv")) ? QStringLiteral("3") : QString());
}

// --pdv, --json and --descoberta count only with --check, and --json excludes --descoberta. Mixing
// a check with --once, --status, --headless or the other check gives one shared message, which is
// why those rows look for the same words.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, CommandLineMonitoring,
    testing::Values(MonitoringCase{"x --check"}, MonitoringCase{"x --check --root /r --pdv 3"},
                    MonitoringCase{"x --check --json"}, MonitoringCase{"x --check --descoberta"},
                    MonitoringCase{"x --security-check --root /r"},
                    MonitoringCase{"x --pdv 3", true, "só valem com --check"},
                    MonitoringCase{"x --json", true, "só valem com --check"},
                    MonitoringCase{"x --check --pdv", true, "--pdv precisa do CODIGO do PDV"},
                    MonitoringCase{"x --check --json --descoberta", true, "não se combinam"},
                    MonitoringCase{"x --check --once", true, "só se combinam com --root"},
                    MonitoringCase{"x --check --status", true, "só se combinam com --root"},
                    MonitoringCase{"x --security-check --headless", true, "só se combinam com --root"},
                    MonitoringCase{"x --security-check --check", true, "só se combinam com --root"}),
    CaseNamedByLine());

// What start-up says about 01.INI: one line per problem, naming the file and what is used instead.
TEST(StartupNotes, EachProblemOfTheFileGetsALineAndTheValueUsedInstead)
{
    QTemporaryDir dir;
    // The notes show the path with the platform's own separators, so the expected text has to be
    // built the same way; on Windows the two forms differ.
    const QString file = QDir::toNativeSeparators(dir.filePath(QStringLiteral("01.INI")));
    // End of the note for a missing file, a missing key and an empty value alike: in all three the
    // central database falls back to the same default.
    const QString defaultUsed
        = QStringLiteral("USANDO O BANCO DE DADOS PADRÃO 127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB.");
    // The rows are filled by position, and fields left out take the defaults given here. A row
    // that changes a late field must therefore repeat those before it: the one for a single PDV at
    // a time writes out NONE, 400 and 7 before its 1.
    struct Case {
        const char* name;
        QByteArray ini; // no file when null
        // Listed without the common prefix, which the loop adds. Text from the file must appear
        // untouched: the row with DIAS_RECEBIDOS=%1 %2 would come out garbled if the note were
        // built by chained QString::arg calls, which also replace markers inside text already
        // inserted.
        QStringList notes;
        QString centralDatabase;
        QString pdvDatabase = kDefaultPdvDatabase;
        QString pdvCharset = QStringLiteral("NONE");
        int ledgerKeepDays = 400;
        int reconciliationDays = 7;
        // Taken from the program's constant, while the expected notes spell out USANDO 8. Changing
        // the constant means changing those notes too.
        int simultaneousTurns = EngineSettings::kDefaultSimultaneousTurns;
    } cases[] = {
        {"no file",
         QByteArray(),
         {file + QStringLiteral(": ARQUIVO DE CONFIGURAÇÃO NÃO ENCONTRADO. ") + defaultUsed},
         kDefaultCentralDatabase},
        {"no DATABASE key",
         "[GENERAL]\n[SINCRONIZADOR]\nPDV_CHARSET=UTF8\n",
         {file + QStringLiteral(": FALTA A CHAVE DATABASE NA SEÇÃO [GENERAL]. ") + defaultUsed},
         kDefaultCentralDatabase,
         kDefaultPdvDatabase,
         QStringLiteral("UTF8")},
        {"empty DATABASE",
         "[GENERAL]\nDATABASE=\n",
         {file + QStringLiteral(", LINHA 2: DATABASE ESTÁ VAZIO. ") + defaultUsed},
         kDefaultCentralDatabase},
        {"a typo in the key",
         "[GENERAL]\nDATABSE=srv:/x.fdb\n",
         {file
              + QStringLiteral(", LINHA 2: CHAVE DATABSE DESCONHECIDA NA SEÇÃO [GENERAL]; IGNORADA (SERIA DATABASE?)."),
          file + QStringLiteral(": FALTA A CHAVE DATABASE NA SEÇÃO [GENERAL]. ") + defaultUsed},
         kDefaultCentralDatabase},
        {"a typo in the section",
         "[GENERALL]\nDATABASE=srv:/x.fdb\n[SINCRONISADOR]\nPDV_CHARSET=UTF8\n",
         {file
              + QStringLiteral(
                  ", LINHA 1: SEÇÃO [GENERALL] DESCONHECIDA; SUAS CHAVES SÃO IGNORADAS (SERIA [GENERAL]?)."),
          file
              + QStringLiteral(", LINHA 3: SEÇÃO [SINCRONISADOR] DESCONHECIDA; SUAS CHAVES SÃO IGNORADAS (SERIA "
                               "[SINCRONIZADOR]?)."),
          file + QStringLiteral(": FALTA A CHAVE DATABASE NA SEÇÃO [GENERAL]. ") + defaultUsed},
         kDefaultCentralDatabase},
        {"an unknown key far from any known one",
         "[GENERAL]\nDATABASE=srv:/x.fdb\nSENHA=abc\n",
         {file + QStringLiteral(", LINHA 3: CHAVE SENHA DESCONHECIDA NA SEÇÃO [GENERAL]; IGNORADA.")},
         QStringLiteral("srv:/x.fdb")},
        {"a repeated key and a stray line",
         "DATABASE=fora\n[GENERAL]\nDATABASE=a:/1.fdb\ndatabase=b:/2.fdb\nlixo\n",
         {file + QStringLiteral(", LINHA 4: CHAVE DATABASE REPETIDA NA SEÇÃO [GENERAL]; VALE A DA LINHA 3."),
          file
              + QStringLiteral(", LINHA 1: LINHA IGNORADA, NÃO É SEÇÃO NEM CHAVE=VALOR DENTRO DE UMA SEÇÃO: "
                               "DATABASE=fora"),
          file + QStringLiteral(", LINHA 5: LINHA IGNORADA, NÃO É SEÇÃO NEM CHAVE=VALOR DENTRO DE UMA SEÇÃO: lixo")},
         QStringLiteral("a:/1.fdb")},
        {"an unknown PDV_CHARSET",
         "[GENERAL]\nDATABASE=srv:/x.fdb\n[SINCRONIZADOR]\nPDV_CHARSET=LATIN1\n",
         {file + QStringLiteral(", LINHA 4: PDV_CHARSET=LATIN1 NÃO É UM CONJUNTO DE CARACTERES CONHECIDO (")
          + knownCharsets().join(QStringLiteral(", ")) + QStringLiteral("). USANDO NONE.")},
         QStringLiteral("srv:/x.fdb")},
        {"PDV_CHARSET in lower case",
         "[GENERAL]\nDATABASE=srv:/x.fdb\n[SINCRONIZADOR]\nPDV_CHARSET=win1252\n",
         {},
         QStringLiteral("srv:/x.fdb"),
         kDefaultPdvDatabase,
         QStringLiteral("WIN1252")},
        {"an empty PDV_DATABASE",
         "[GENERAL]\nDATABASE=srv:/x.fdb\n[SINCRONIZADOR]\nPDV_DATABASE=\n",
         {file + QStringLiteral(", LINHA 4: PDV_DATABASE ESTÁ VAZIO. USANDO O PADRÃO C:\\VELTRIXSYS\\DADOS\\PDV.FDB.")},
         QStringLiteral("srv:/x.fdb")},
        {"a PDV_DATABASE that names a server",
         "[GENERAL]\nDATABASE=srv:/x.fdb\n[SINCRONIZADOR]\nPDV_DATABASE=10.0.0.9:/d/pdv.fdb\n",
         {file
          + QStringLiteral(", LINHA 4: PDV_DATABASE=10.0.0.9:/d/pdv.fdb JÁ TRAZ UM SERVIDOR, MAS O PROGRAMA PÕE O IP "
                           "DE CADA PDV NA FRENTE DO CAMINHO (IP:10.0.0.9:/d/pdv.fdb); AS CONEXÕES COM OS PDVS VÃO "
                           "FALHAR. INFORME SÓ O CAMINHO DO ARQUIVO NO PDV.")},
         QStringLiteral("srv:/x.fdb"),
         QStringLiteral("10.0.0.9:/d/pdv.fdb")},
        {"drive letters, aliases and UNC paths name no server",
         "[GENERAL]\nDATABASE=srv:/x.fdb\n[SINCRONIZADOR]\nPDV_DATABASE=D:\\DADOS\\PDV.FDB\n",
         {},
         QStringLiteral("srv:/x.fdb"),
         QStringLiteral("D:\\DADOS\\PDV.FDB")},
        {"the days the ledger keeps a row",
         "[GENERAL]\nDATABASE=srv:/x.fdb\n[SINCRONIZADOR]\nDIAS_RECEBIDOS= 90 \n",
         {},
         QStringLiteral("srv:/x.fdb"),
         kDefaultPdvDatabase,
         QStringLiteral("NONE"),
         90},
        {"days that are no number of days",
         "[GENERAL]\nDATABASE=srv:/x.fdb\n[SINCRONIZADOR]\nDIAS_RECEBIDOS=0\ndias_recebidos=1 ano\n",
         {file
              + QStringLiteral(", LINHA 5: CHAVE DIAS_RECEBIDOS REPETIDA NA SEÇÃO [SINCRONIZADOR]; VALE A DA LINHA 4."),
          file + QStringLiteral(", LINHA 4: DIAS_RECEBIDOS=0 NÃO É UM NÚMERO DE DIAS ENTRE 1 E 36500. USANDO 400.")},
         QStringLiteral("srv:/x.fdb")},
        {"values and keys written like a format are quoted as they are",
         "[GENERAL]\nDATABASE=srv:/x.fdb\n[SINCRONIZADOR]\nDIAS_RECEBIDOS=%1 %2\nALERTA_VENDA_PARADA_MIN=%3\n"
         "DIAS_recebidos=9\n",
         {file
              + QStringLiteral(", LINHA 6: CHAVE DIAS_RECEBIDOS REPETIDA NA SEÇÃO [SINCRONIZADOR]; VALE A DA LINHA 4."),
          file + QStringLiteral(", LINHA 4: DIAS_RECEBIDOS=%1 %2 NÃO É UM NÚMERO DE DIAS ENTRE 1 E 36500. USANDO 400."),
          file
              + QStringLiteral(", LINHA 5: ALERTA_VENDA_PARADA_MIN=%3 NÃO É UM NÚMERO DE MINUTOS ENTRE 0 (ALERTA "
                               "DESLIGADO) E 10080. USANDO 15.")},
         QStringLiteral("srv:/x.fdb")},
        {"the days the reconciliation covers",
         "[GENERAL]\nDATABASE=srv:/x.fdb\n[SINCRONIZADOR]\nCONFERENCIA_DIAS=31\n",
         {},
         QStringLiteral("srv:/x.fdb"),
         kDefaultPdvDatabase,
         QStringLiteral("NONE"),
         400,
         31},
        {"reconciliation days that are no number of days",
         "[GENERAL]\nDATABASE=srv:/x.fdb\n[SINCRONIZADOR]\nCONFERENCIA_DIAS=-2\n",
         {file + QStringLiteral(", LINHA 4: CONFERENCIA_DIAS=-2 NÃO É UM NÚMERO DE DIAS ENTRE 1 E 366. USANDO 7.")},
         QStringLiteral("srv:/x.fdb")},
        {"one PDV after the other",
         "[GENERAL]\nDATABASE=srv:/x.fdb\n[SINCRONIZADOR]\nPDVS_SIMULTANEOS= 1 \n",
         {},
         QStringLiteral("srv:/x.fdb"),
         kDefaultPdvDatabase,
         QStringLiteral("NONE"),
         400,
         7,
         1},
        {"as many PDVs at once as allowed",
         "[GENERAL]\nDATABASE=srv:/x.fdb\n[SINCRONIZADOR]\nPDVS_SIMULTANEOS=32\n",
         {},
         QStringLiteral("srv:/x.fdb"),
         kDefaultPdvDatabase,
         QStringLiteral("NONE"),
         400,
         7,
         32},
        {"no number of PDVs at once",
         "[GENERAL]\nDATABASE=srv:/x.fdb\n[SINCRONIZADOR]\nPDVS_SIMULTANEOS=0\n",
         {file
          + QStringLiteral(
              ", LINHA 4: PDVS_SIMULTANEOS=0 NÃO É UM NÚMERO DE PDVS ATENDIDOS AO MESMO TEMPO ENTRE 1 E 32. "
              "USANDO 8.")},
         QStringLiteral("srv:/x.fdb")},
        {"PDVs at once that is no number",
         "[GENERAL]\nDATABASE=srv:/x.fdb\n[SINCRONIZADOR]\nPDVS_SIMULTANEOS=quatro\n",
         {file
          + QStringLiteral(
              ", LINHA 4: PDVS_SIMULTANEOS=quatro NÃO É UM NÚMERO DE PDVS ATENDIDOS AO MESMO TEMPO ENTRE 1 E "
              "32. USANDO 8.")},
         QStringLiteral("srv:/x.fdb")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one folder, so the file of the row before must go first; a row without a
        // file would otherwise read that one.
        QFile::remove(dir.filePath(QStringLiteral("01.INI")));
        // Null and empty differ here: a default-built QByteArray means no file at all, while an
        // empty literal would still write a file with no content.
        if (!c.ini.isNull())
            writeFile(dir, c.ini);
        // New for each row, so that notes of an earlier row cannot mix with this one's.
        QStringList notes;
        const EngineSettings s = loadSettings(dir.path(), &notes);
        QStringList expected;
        for (const QString& n : c.notes)
            expected.append(QStringLiteral("CONFIGURAÇÃO: ") + n);
        EXPECT_EQ(notes, expected);
        EXPECT_EQ(s.centralDatabase, c.centralDatabase);
        EXPECT_EQ(s.pdvDatabasePath, c.pdvDatabase);
        // Names are matched in any case and stored in capitals, so win1252 becomes WIN1252. An
        // unknown one such as LATIN1 falls back to NONE.
        EXPECT_EQ(s.pdvCharset, c.pdvCharset);
        EXPECT_EQ(s.ledgerKeepDays, c.ledgerKeepDays);
        // From 1 to 366, the same range --dias takes on the command line; -2 gives the default 7.
        EXPECT_EQ(s.reconciliationDays, c.reconciliationDays);
        // From 1 to 32. Both 0 and a word such as quatro fall back to the default instead of being
        // moved to the nearest limit.
        EXPECT_EQ(s.simultaneousTurns, c.simultaneousTurns);
    }
}

// The sample of the README's configuration section, copied as it stands, gives its values and no note.
TEST(StartupNotes, TheReadmeSampleWorksAsItStands)
{
    // RECEBE_TESTS_DIR must be a string literal set by the build, since it is joined to the rest
    // of the path at compile time. The README is read from the source tree, one level above the
    // tests.
    QFile readme(QStringLiteral(RECEBE_TESTS_DIR "/../README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    // The sample is found by its form: it starts at the first [GENERAL] indented by four blanks
    // and ends at the first empty line followed by a list item. Changing that layout in the README
    // breaks this test even when the sample itself is right.
    const qsizetype start = text.indexOf(QStringLiteral("    [GENERAL]\n"));
    ASSERT_GE(start, 0);
    // Searched from the start of the sample, so that lists earlier in the README do not match.
    const qsizetype end = text.indexOf(QStringLiteral("\n\n- "), start);
    // Also catches an end that was not found, since indexOf then gives -1.
    ASSERT_GT(end, start);
    QString sample;
    for (const QString& line : text.mid(start, end - start).split(u'\n'))
        sample += line.mid(4) + u'\n'; // the README indents its code by four blanks
    QTemporaryDir dir;
    writeFile(dir, sample.toUtf8());
    QStringList notes;
    const EngineSettings s = loadSettings(dir.path(), &notes);
    // An unknown key, a repeated one or a bad value in the sample would leave a note here. This
    // check carries weight because the values compared below are also the defaults: if the
    // database key were not read, the values would still match but a note would say so.
    EXPECT_TRUE(notes.isEmpty()) << notes.join(u'\n').toStdString();
    EXPECT_EQ(s.centralDatabase, QStringLiteral("127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB"));
    EXPECT_EQ(s.pdvDatabasePath, QStringLiteral("C:\\VELTRIXSYS\\DADOS\\PDV.FDB"));
    EXPECT_EQ(s.pdvCharset, QStringLiteral("NONE"));

    // The sample the package installs under /usr/share/doc works too.
    QFile packaged(QStringLiteral(RECEBE_TESTS_DIR "/../packaging/01.INI.exemplo"));
    ASSERT_TRUE(packaged.open(QIODevice::ReadOnly));
    // Replaces the README's sample in the same folder, so the next load sees only the packaged
    // one.
    writeFile(dir, packaged.readAll());
    // Notes left from the first sample must not count against this one.
    notes.clear();
    const EngineSettings p = loadSettings(dir.path(), &notes);
    EXPECT_TRUE(notes.isEmpty()) << notes.join(u'\n').toStdString();
    EXPECT_EQ(p.centralDatabase, QStringLiteral("127.0.0.1:/var/lib/firebird/3.0/data/CENTRAL.FDB"));
    // Complete: every key the program knows, once, and apart from the shop's two paths at its default.
    packaged.seek(0);
    // The earlier readAll left the file at its end; only after going back to the start does this
    // second read give the text again.
    const QString packagedText = QString::fromUtf8(packaged.readAll());
    for (const QString& key : recebe::iniKeys()) {
        SCOPED_TRACE(key.toStdString());
        // Takes what follows the first slash of the key's name and looks for it right after a line
        // break. The break matters: without it DATABASE= would also be found inside PDV_DATABASE=.
        // A key that is commented out is not counted either.
        const QString line = u'\n' + key.section(u'/', 1) + u'=';
        // One means neither forgotten nor doubled, so a key added to the program has to be added
        // to the packaged sample as well.
        EXPECT_EQ(packagedText.count(line), 1);
    }
    // Compared with a default-built object rather than fixed numbers, so a changed default makes
    // the test fail until the sample follows.
    const EngineSettings defaults;
    EXPECT_EQ(p.pdvCharset, defaults.pdvCharset);
    EXPECT_EQ(p.ledgerKeepDays, defaults.ledgerKeepDays);
    EXPECT_EQ(p.reconciliationDays, defaults.reconciliationDays);
    EXPECT_EQ(p.alerts.noSyncMinutes, defaults.alerts.noSyncMinutes);
    EXPECT_EQ(p.alerts.stuckSaleMinutes, defaults.alerts.stuckSaleMinutes);
    EXPECT_EQ(p.alerts.failingCycles, defaults.alerts.failingCycles);
    EXPECT_EQ(p.prometheusFolder, defaults.prometheusFolder);
}

// How safe the links must be: each PDV's CAD_PDV code or CENTRAL may log in with Legacy_Auth on a newer server.
TEST(StartupNotes, LinkSettingsAreReadOrSaidAndTheSafeDefaultsUsed)
{
    QTemporaryDir dir;
    const QString file = QDir::toNativeSeparators(dir.filePath(QStringLiteral("01.INI")));
    const struct {
        const char* lines;
        bool requireWireCrypt;
        // The codes are kept in the order of the file with the blanks around them removed: 3,
        // 7,central gives 3 and 7.
        QStringList legacyPdvs;
        // CENTRAL, in any case, sets this flag and does not enter the list of PDVs.
        bool legacyCentral;
        // A bad item costs only itself: in 3,CAIXA 2 the 3 stays valid and the note quotes just
        // CAIXA 2. A bad EXIGIR_CRIPTOGRAFIA falls back to 1, the stricter choice.
        QStringList notes;
    } cases[] = {
        {"", true, {}, false, {}},
        {"EXIGIR_CRIPTOGRAFIA=0\nLEGACY_AUTH=3, 7,central\n", false, {u"3"_s, u"7"_s}, true, {}},
        {"EXIGIR_CRIPTOGRAFIA=talvez\nLEGACY_AUTH=3,CAIXA 2\n",
         true,
         {u"3"_s},
         false,
         {file
              + QStringLiteral(", LINHA 4: EXIGIR_CRIPTOGRAFIA=talvez NÃO É 1 (EXIGE CONEXÃO CIFRADA COM SERVIDORES "
                               "FIREBIRD 3 OU MAIS NOVOS) NEM 0 (ACEITA CONEXÃO ABERTA). USANDO 1."),
          file
              + QStringLiteral(", LINHA 5: LEGACY_AUTH: \"CAIXA 2\" NÃO É CÓDIGO DE PDV (CAD_PDV) NEM CENTRAL; "
                               "IGNORADO.")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // The QByteArray around the first literal is needed, as two plain character pointers
        // cannot be added.
        writeFile(dir, QByteArray("[GENERAL]\nDATABASE=srv:/x.fdb\n[SINCRONIZADOR]\n") + c.lines);
        QStringList notes;
        const EngineSettings s = loadSettings(dir.path(), &notes);
        QStringList expected;
        for (const QString& n : c.notes)
            expected.append(QStringLiteral("CONFIGURAÇÃO: ") + n);
        EXPECT_EQ(notes, expected);
        EXPECT_EQ(s.requireWireCrypt, c.requireWireCrypt);
        EXPECT_EQ(s.legacyAuthPdvs, c.legacyPdvs);
        EXPECT_EQ(s.legacyAuthCentral, c.legacyCentral);
    }
}

// The start-up probe pings the host of the central database string, whatever form names it.
TEST(Startup, TheCentralHostIsFoundInEveryFormOfTheDatabaseString)
{
    const struct {
        const char* database;
        const char* host;
    } cases[] = {
        {"127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB", "127.0.0.1"},
        {"127.0.0.1/3065:/dados/CENTRAL.FDB", "127.0.0.1"},
        {"servidor/gds_db:/dados/CENTRAL.FDB", "servidor"},
        {"[::1]:/dados/CENTRAL.FDB", "::1"},
        {"[fe80::1]/3051:/dados/CENTRAL.FDB", "fe80::1"},
        {"inet://srv:3051//dados/CENTRAL.FDB", "srv"},
        {"/dados/CENTRAL.FDB", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database);
        EXPECT_EQ(Shell::centralHost(QString::fromLatin1(c.database)), QString::fromLatin1(c.host));
    }
}

// A plain cut of text that knows nothing of databases: C:\VELTRIXSYS\DADOS\X.FDB cut at the colon
// gives the drive letter C, not a host. The delimiter may be longer than one character, so a::b::c
// cut at :: gives a. Case matters: b is found in Abc but not in ABC. When the delimiter is not
// found the result is empty, not the whole text.
TEST(Startup, TextoateocorrerGivesThePartBeforeTheFirstDelimiter)
{
    struct Case {
        const char* text;
        const char* delimiter;
        const char* expected;
    } cases[] = {
        {"127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB", ":", "127.0.0.1"},
        {"C:\\VELTRIXSYS\\DADOS\\X.FDB", ":", "C"},
        {"X.FDB", ":", ""},
        {":inicio", ":", ""},
        {"", ":", ""},
        {"abc", "", ""},
        {"a::b::c", "::", "a"},
        {"Abc", "b", "A"},
        {"ABC", "b", ""},
    };
    for (const auto& c : cases) {
        // Shows both the text and the delimiter, since several rows share one of them and the text
        // alone would not tell the row.
        SCOPED_TRACE(std::string(c.text) + " / " + c.delimiter);
        EXPECT_EQ(Shell::textBefore(QString::fromLatin1(c.text), QString::fromLatin1(c.delimiter)),
                  QString::fromLatin1(c.expected));
    }
}

} // namespace
