/*
 * Picks one source of database logins and turns it into a Credentials value. load() tries the
 * environment, then the service's file, then the user's own, and stops at the first it can use.
 * Files pass through readFile(), which may refuse them, and parse(), which keeps known keys; the
 * environment's values skip both. All paths end in fromValues(), so defaults are the same whatever
 * the source. Problems go to the optional notes list and do not stop the search.
 */
#include "credentials.h"

#include "net/systemerror.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recebe {

namespace {

// What is wrong with a file's owner and mode for the given owner, judged on what stat() gave.
std::optional<QString> weaknessOf(const struct stat& st, const QString& path, uid_t owner)
{
    // The mask drops the file type bits and keeps four octal digits: 0100640 becomes "0640", the
    // form chmod takes.
    const QString mode = QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QChar(u'0'));
    if (st.st_uid != owner)
        return QStringLiteral("PERTENCE A OUTRO USUÁRIO (UID %1, NÃO %2)").arg(st.st_uid).arg(owner);
    // Any group or other bit refuses the file, not just reading: 0640 leaves 0040 and is refused,
    // 0600 leaves 0.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("O GRUPO OU OUTROS USUÁRIOS PODEM LÊ-LO (MODO %1); DEIXE-O SÓ PARA O DONO: chmod 600 %2")
            .arg(mode, path);
    return std::nullopt;
}

const QStringList& knownKeys()
{
    static const QStringList keys{QStringLiteral("ISC_USER"),         QStringLiteral("ISC_PASSWORD"),
                                  QStringLiteral("ISC_ROLE"),         QStringLiteral("PDV_ISC_USER"),
                                  QStringLiteral("PDV_ISC_PASSWORD"), QStringLiteral("PDV_ISC_ROLE")};
    return keys;
}

// The file's KEY=VALUE lines; a line that is none is told by its number, never by its text (it may hold a password).
QHash<QString, QString> parse(const QByteArray& bytes, const QString& path, QStringList* notes)
{
    QHash<QString, QString> values;
    int number = 0;
    for (const QByteArray& raw : bytes.split('\n')) {
        ++number;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        // Only the first '=' splits, so a password may contain more of them: ISC_PASSWORD=a=b
        // gives "a=b". Without one, equals is -1 and left() returns the whole line, hence the test
        // of equals <= 0 beside the key lookup.
        const qsizetype equals = line.indexOf(u'=');
        const QString key = line.left(equals).trimmed().toUpper();
        if (equals <= 0 || !knownKeys().contains(key)) {
            if (notes)
                notes->append(QStringLiteral("CREDENCIAIS: %1, LINHA %2: NÃO É UMA DAS CHAVES %3; IGNORADA.")
                                  .arg(path)
                                  .arg(number)
                                  .arg(knownKeys().join(QStringLiteral(", "))));
            continue;
        }
        // Trimmed before the quotes are taken off, so spaces inside quotes survive. The size test
        // keeps a lone quote from counting as both the opening and the closing one.
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        // A key given twice keeps its last value.
        values.insert(key, value);
    }
    return values;
}

// A missing key reads as an empty string. Only the central user gets a default; an empty pdvUser
// must stay empty, as it means that the central login serves the PDVs.
Credentials fromValues(const QHash<QString, QString>& v, const QString& source)
{
    Credentials c;
    c.user = v.value(QStringLiteral("ISC_USER"));
    if (c.user.isEmpty())
        c.user = QStringLiteral("SYSDBA");
    c.password = v.value(QStringLiteral("ISC_PASSWORD"));
    c.role = v.value(QStringLiteral("ISC_ROLE"));
    c.pdvUser = v.value(QStringLiteral("PDV_ISC_USER"));
    c.pdvPassword = v.value(QStringLiteral("PDV_ISC_PASSWORD"));
    c.pdvRole = v.value(QStringLiteral("PDV_ISC_ROLE"));
    c.source = source;
    return c;
}

// The file's bytes, or nothing with a note when it is missing (no note), unreadable or refused.
std::optional<QByteArray> readFile(const QString& path, bool checkOwner, QStringList* notes)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; O_NONBLOCK
    // keeps a FIFO under this name from blocking the start.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno != ENOENT && notes)
            notes->append(QStringLiteral("CREDENCIAIS: O ARQUIVO %1 NÃO PÔDE SER LIDO (%2); NÃO FOI USADO.")
                              .arg(path, net::systemErrorText(errno)));
        return std::nullopt;
    }
    // Once opened, the QFile owns the descriptor and closes it on every return below; only when
    // that open fails must it be closed by hand.
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    if (checkOwner) {
        // Judged on the file opened, not on its name: nothing can swap it in between.
        struct stat st { };
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (notes)
                notes->append(QStringLiteral("CREDENCIAIS: %1 NÃO É UM ARQUIVO COMUM; NÃO FOI USADO.").arg(path));
            return std::nullopt;
        }
        if (const std::optional<QString> weak = weaknessOf(st, path, ::geteuid())) {
            if (notes)
                notes->append(QStringLiteral("CREDENCIAIS: O ARQUIVO %1 NÃO FOI USADO: %2.").arg(path, *weak));
            return std::nullopt;
        }
    }
    return file.readAll();
}

} // namespace

QString Credentials::userFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QLatin1String("/sincronizador-recebe/credenciais");
}

// Unlike readFile(), this follows symbolic links and looks at the name, not an open file. Nothing
// is also the answer when stat() fails, so it does not prove that the file exists.
std::optional<QString> Credentials::weakness(const QString& path, uid_t owner)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return weaknessOf(st, path, owner);
}

// A file is chosen once its bytes are read, whatever parse() finds in them; a missing or refused
// one lets the search go on.
Credentials Credentials::load(QStringList* notes)
{
    // Set but empty counts as unset. Otherwise all six keys come from the environment, and no file
    // is opened.
    if (!qEnvironmentVariableIsEmpty("ISC_PASSWORD")) {
        QHash<QString, QString> values;
        for (const QString& key : knownKeys())
            values.insert(key, qEnvironmentVariable(key.toLatin1().constData()));
        return fromValues(values, QStringLiteral("A VARIÁVEL DE AMBIENTE ISC_PASSWORD"));
    }
    const QString directory = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (!directory.isEmpty()) {
        const QString path = directory + QLatin1String("/credenciais");
        // systemd made it for this process alone.
        if (const std::optional<QByteArray> bytes = readFile(path, false, notes))
            return fromValues(parse(*bytes, path, notes),
                              QStringLiteral("A CREDENCIAL DO SERVIÇO (%1, DE %2)").arg(path, serviceFile()));
    }
    const QString own = userFile();
    if (const std::optional<QByteArray> bytes = readFile(own, true, notes))
        return fromValues(parse(*bytes, own, notes), QStringLiteral("O ARQUIVO %1").arg(own));
    // With no source found, only the user name is taken from the environment; roles and PDV logins
    // stay empty.
    QHash<QString, QString> values;
    values.insert(QStringLiteral("ISC_USER"), qEnvironmentVariable("ISC_USER"));
    return fromValues(values, QStringLiteral("NENHUM LUGAR (SEM SENHA)"));
}

} // namespace recebe
