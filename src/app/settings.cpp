#include "settings.h"

#include "inifile.h"

#include <QDir>
#include <QProcessEnvironment>

namespace recebe {

AppOptions parseCommandLine(const QStringList& arguments)
{
    AppOptions o;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--root")) {
            if (i + 1 >= arguments.size()) {
                o.error = QStringLiteral("--root precisa de uma pasta");
                return o;
            }
            o.root = arguments[++i];
        } else if (a.startsWith(QLatin1String("--root="))) {
            o.root = a.mid(7);
        } else if (a == QLatin1String("--headless")) {
            o.headless = true;
        } else if (a == QLatin1String("--once")) {
            o.once = true;
            o.headless = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.help = true;
        } else {
            o.error = QStringLiteral("opção desconhecida: %1").arg(a);
            return o;
        }
    }
    return o;
}

QString usage()
{
    return QStringLiteral("uso: sincronizador-recebe [--root PASTA] [--headless] [--once]\n"
                          "  --root PASTA  pasta que faz as vezes de C:\\VELTRIXSYS (01.INI, LastErrorSql*.Txt, ...);\n"
                          "                também VELTRIXSYS_ROOT; padrão ~/VELTRIXSYS\n"
                          "  --headless    sem janela: as linhas dos painéis vão para a saída padrão\n"
                          "  --once        conecta, roda um ciclo e sai (0 ok, 1 ciclo interrompido, 2 sem conexão)\n"
                          "Credenciais: ISC_USER e ISC_PASSWORD (usuário SYSDBA quando ISC_USER não existe).\n");
}

QString resolveRoot(const QString& fromCommandLine)
{
    if (!fromCommandLine.isEmpty())
        return QDir(fromCommandLine).absolutePath();
    const QString env = qEnvironmentVariable("VELTRIXSYS_ROOT");
    if (!env.isEmpty())
        return QDir(env).absolutePath();
    return QDir::home().absoluteFilePath(QStringLiteral("VELTRIXSYS"));
}

QString iniPath(const QString& root)
{
    return root + QLatin1String("/01.INI");
}

EngineSettings loadSettings(const QString& root)
{
    EngineSettings s;
    s.root = root;
    const QString ini = iniPath(root);
    s.centralDatabase
        = readIniValue(ini, QStringLiteral("GENERAL"), QStringLiteral("DATABASE"), kDefaultCentralDatabase);
    s.pdvDatabasePath
        = readIniValue(ini, QStringLiteral("SINCRONIZADOR"), QStringLiteral("PDV_DATABASE"), kDefaultPdvDatabase);
    s.pdvCharset
        = readIniValue(ini, QStringLiteral("SINCRONIZADOR"), QStringLiteral("PDV_CHARSET"), QStringLiteral("NONE"));
    const QString user = qEnvironmentVariable("ISC_USER");
    s.user = user.isEmpty() ? QStringLiteral("SYSDBA") : user;
    s.password = qEnvironmentVariable("ISC_PASSWORD");
    return s;
}

} // namespace recebe
