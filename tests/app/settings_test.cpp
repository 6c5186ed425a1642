// Configuration: 01.INI, the command line, and the host part of the central database string.

#include "app/inifile.h"
#include "app/settings.h"
#include "app/shell.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace recebe;

namespace {

QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("01.INI"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

TEST(IniFile, ReadsTheCentralDatabaseWhateverTheCase)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray file;
        const char* expected;
    } cases[] = {
        {"plain", "[GENERAL]\r\nDATABASE=10.0.0.5:C:\\DADOS\\X.FDB\r\n", "10.0.0.5:C:\\DADOS\\X.FDB"},
        {"lower case section and key", "[general]\ndatabase = srv:/d/x.fdb \n", "srv:/d/x.fdb"},
        {"other sections and keys ignored",
         "[OUTRA]\nDATABASE=nao\n[GENERAL]\nUSUARIO=x\n; comentario\nDataBase=certo:/x.fdb\n[FIM]\nDATABASE=nao\n",
         "certo:/x.fdb"},
        {"quoted value", "[GENERAL]\nDATABASE=\"srv:/com espaco/x.fdb\"\n", "srv:/com espaco/x.fdb"},
        {"byte order mark", "\xEF\xBB\xBF[GENERAL]\nDATABASE=bom:/x.fdb\n", "bom:/x.fdb"},
        {"key missing", "[GENERAL]\nOUTRA=1\n", "127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB"},
        {"section missing", "[SINCRONIZADOR]\nDATABASE=nao\n", "127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir, c.file);
        EXPECT_EQ(readIniValue(path, QStringLiteral("GENERAL"), QStringLiteral("DATABASE"), kDefaultCentralDatabase),
                  QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(readIniValue(dir.filePath(QStringLiteral("nao-existe.ini")), QStringLiteral("GENERAL"),
                           QStringLiteral("DATABASE"), kDefaultCentralDatabase),
              kDefaultCentralDatabase);
}

TEST(IniFile, SettingsComeFromTheRootFolderAndTheEnvironment)
{
    QTemporaryDir dir;
    writeFile(dir, "[GENERAL]\nDATABASE=central:/c.fdb\n[SINCRONIZADOR]\nPDV_DATABASE=/dados/pdv.fdb\n");
    qputenv("ISC_USER", "OPERADOR");
    qputenv("ISC_PASSWORD", "segredo");
    const EngineSettings s = loadSettings(dir.path());
    EXPECT_EQ(s.centralDatabase, QStringLiteral("central:/c.fdb"));
    EXPECT_EQ(s.pdvDatabasePath, QStringLiteral("/dados/pdv.fdb"));
    EXPECT_EQ(s.user, QStringLiteral("OPERADOR"));
    EXPECT_EQ(s.password, QStringLiteral("segredo"));
    EXPECT_EQ(s.lastErrorSql1(), dir.path() + QStringLiteral("/LastErrorSql1.Txt"));

    QTemporaryDir empty;
    qunsetenv("ISC_USER");
    qunsetenv("ISC_PASSWORD");
    const EngineSettings d = loadSettings(empty.path());
    EXPECT_EQ(d.centralDatabase, QStringLiteral("127.0.0.1:C:\\VELTRIXSYS\\DADOS\\X.FDB"));
    EXPECT_EQ(d.pdvDatabasePath, QStringLiteral("C:\\VELTRIXSYS\\DADOS\\PDV.FDB"));
    EXPECT_EQ(d.user, QStringLiteral("SYSDBA"));
    EXPECT_TRUE(d.password.isEmpty());
    EXPECT_FALSE(QFile::exists(empty.filePath(QStringLiteral("01.INI")))); // reading never writes the file
}

TEST(CommandLine, Options)
{
    struct Case {
        QStringList args;
        QString root;
        bool headless;
        bool once;
        bool error;
    } cases[] = {
        {{"x"}, "", false, false, false},
        {{"x", "--root", "/r"}, "/r", false, false, false},
        {{"x", "--root=/r", "--headless"}, "/r", true, false, false},
        {{"x", "--once"}, "", true, true, false},
        {{"x", "--root"}, "", false, false, true},
        {{"x", "--bogus"}, "", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const AppOptions o = parseCommandLine(c.args);
        EXPECT_EQ(o.root, c.root);
        EXPECT_EQ(o.headless, c.headless);
        EXPECT_EQ(o.once, c.once);
        EXPECT_EQ(!o.error.isEmpty(), c.error);
    }
}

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
        SCOPED_TRACE(std::string(c.text) + " / " + c.delimiter);
        EXPECT_EQ(Shell::textoateocorrer(QString::fromLatin1(c.text), QString::fromLatin1(c.delimiter)),
                  QString::fromLatin1(c.expected));
    }
}

} // namespace
