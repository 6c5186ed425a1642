/*
 * Collects findings about how the program logs in and connects, and formats them as a text report.
 * localFindings() looks only at the settings, the environment and file modes, without a database.
 * linkFindings() opens the central database, reads the PDV list from it, probes the PDVs together
 * and then connects to those that answered, one after another. Both give the same kind of Finding,
 * marked Ok, Weak or Unchecked, which text() labels and counts.
 */
#include "securitycheck.h"

#include "credentials.h"
#include "db/connection.h"
#include "db/dberror.h"
#include "db/serverinfo.h"
#include "net/remotehost.h"
#include "settings.h"
#include "sync/cycle/pdvaddress.h"
#include "sync/syncparts.h"

#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace recebe {

namespace {

using Kind = SecurityCheck::Finding::Kind;

const QString kCentralScript = QStringLiteral("/usr/share/sincronizador-recebe/permissoes_central.sql");
const QString kPdvScript = QStringLiteral("/usr/share/sincronizador-recebe/permissoes_pdv.sql");

bool isSysdba(const QString& user)
{
    return user.compare(QLatin1String("SYSDBA"), Qt::CaseInsensitive) == 0;
}

bool onThisMachine(const QString& database)
{
    // Judged by the host as written in the database string: a machine's own network name or
    // address counts as remote here.
    QString host;
    quint16 port = 0;
    if (!net::parseRemoteHost(database, &host, &port))
        return true; // a local path: no network at all
    return host == QLatin1String("localhost") || host.startsWith(QLatin1String("127.")) || host == QLatin1String("::1");
}

// Who may change a file that says where the program connects.
std::optional<QString> writableByOthers(const QString& path)
{
    // stat() follows symbolic links, so the mode is that of the target. A path that cannot be
    // examined gives no finding.
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return std::nullopt;
    // The mask drops the file type bits and keeps four octal digits: a regular file with mode
    // 0100664 is shown as 0664. Its group write bit is what brought it here; 0644 would have
    // returned above.
    return QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QChar(u'0'));
}

// The login method counts on local links too, but a missing encryption counts only when the
// database is reached over the network. A local unencrypted link is still described as such in the
// text.
SecurityCheck::Finding linkFinding(const QString& what, const QString& database, const fb::ServerInfo& link)
{
    QStringList weak;
    if (link.legacyAuth())
        weak.append(QStringLiteral("LOGIN PELO LEGACY_AUTH (A SENHA VALE SÓ PELOS 8 PRIMEIROS CARACTERES E PASSA "
                                   "FRACAMENTE PROTEGIDA)"));
    if (!link.wireEncrypted && !onThisMachine(database))
        weak.append(QStringLiteral("DADOS E SENHA SEM CRIPTOGRAFIA NA REDE"));
    const QString described
        = QStringLiteral("%1 %2 (FIREBIRD %3, LOGIN %4, %5)")
              .arg(what, database, link.version, link.authMethod,
                   link.wireEncrypted            ? QStringLiteral("CRIPTOGRAFADA")
                       : onThisMachine(database) ? QStringLiteral("SEM CRIPTOGRAFIA, NA PRÓPRIA MÁQUINA")
                                                 : QStringLiteral("SEM CRIPTOGRAFIA"));
    if (weak.isEmpty())
        return {Kind::Ok, described};
    QString advice = QStringLiteral(": ") + weak.join(QStringLiteral("; "));
    // The settings named in the other branch belong to Firebird 3.0 and later, so a 2.x server
    // gets the advice to upgrade instead.
    if (link.majorVersion() == 2)
        advice
            += QStringLiteral(". O FIREBIRD 2.5 NÃO TEM COISA MELHOR: ATUALIZE ESSE SERVIDOR PARA O 3.0 OU MAIS NOVO");
    else
        advice
            += QStringLiteral(". NO FIREBIRD.CONF DO SERVIDOR: AuthServer = Srp256, Srp E WireCrypt = Required (E, NO "
                              "01.INI, EXIGIR_CRIPTOGRAFIA=1 E NADA EM LEGACY_AUTH)");
    return {Kind::Weak, described + advice + u'.'};
}

} // namespace

QList<SecurityCheck::Finding> SecurityCheck::localFindings(const EngineSettings& settings)
{
    QList<Finding> findings;
    findings.append({Kind::Ok, QStringLiteral("ORIGEM DAS SENHAS: ") + settings.credentialsSource + u'.'});
    if (settings.password.isEmpty())
        findings.append({Kind::Weak,
                         QStringLiteral("NENHUMA SENHA FOI ENCONTRADA: O SERVIDOR VAI RECUSAR O LOGIN (VEJA "
                                        "%1 OU %2).")
                             .arg(Credentials::serviceFile(), Credentials::userFile())});
    // Reported whenever the variable holds a value, whichever source the password in use came
    // from.
    if (!qEnvironmentVariableIsEmpty("ISC_PASSWORD"))
        findings.append({Kind::Weak,
                         QStringLiteral("A SENHA ESTÁ NA VARIÁVEL DE AMBIENTE ISC_PASSWORD: OUTROS "
                                        "PROCESSOS DO MESMO USUÁRIO A LEEM EM /proc/PID/environ. PREFIRA "
                                        "O ARQUIVO %1 (MODO 0600) OU A CREDENCIAL DO SERVIÇO.")
                             .arg(Credentials::userFile())});
    if (isSysdba(settings.user))
        findings.append({Kind::Weak,
                         QStringLiteral("A CONEXÃO COM O BANCO DE DADOS CENTRAL USA O USUÁRIO SYSDBA, QUE "
                                        "PODE TUDO NO SERVIDOR. CRIE UM USUÁRIO SÓ PARA O SINCRONIZADOR "
                                        "COM O SCRIPT %1.")
                             .arg(kCentralScript)});
    else
        findings.append(
            {Kind::Ok,
             QStringLiteral("O BANCO DE DADOS CENTRAL É ACESSADO PELO USUÁRIO %1%2.")
                 .arg(settings.user,
                      settings.role.isEmpty() ? QString() : QStringLiteral(" COM O PAPEL ") + settings.role)});
    // Without a PDV user of their own, the PDV findings name the central role; with one, they name
    // pdvRole, even if that is empty.
    const QString& pdvRole = settings.pdvUser.isEmpty() ? settings.role : settings.pdvRole;
    if (isSysdba(settings.pdvLogin()))
        findings.append({Kind::Weak,
                         QStringLiteral("AS CONEXÕES COM OS PDVS USAM O USUÁRIO SYSDBA. CRIE EM CADA PDV UM "
                                        "USUÁRIO SÓ PARA O SINCRONIZADOR COM O SCRIPT %1.")
                             .arg(kPdvScript)});
    else
        findings.append(
            {Kind::Ok,
             QStringLiteral("OS PDVS SÃO ACESSADOS PELO USUÁRIO %1%2.")
                 .arg(settings.pdvLogin(), pdvRole.isEmpty() ? QString() : QStringLiteral(" COM O PAPEL ") + pdvRole)});
    // The service's file belongs to root; the user's own to the user.
    for (const auto& [path, owner] :
         {std::pair{Credentials::serviceFile(), uid_t(0)}, std::pair{Credentials::userFile(), ::geteuid()}}) {
        // A file that does not exist is no finding at all, since the credentials may come from the
        // other file or another source.
        if (!QFileInfo::exists(path))
            continue;
        // The returned text continues the sentence begun here, right after the path.
        if (const std::optional<QString> weak = Credentials::weakness(path, owner))
            findings.append({Kind::Weak, QStringLiteral("O ARQUIVO DE CREDENCIAIS %1 %2.").arg(path, *weak)});
        else
            findings.append(
                {Kind::Ok, QStringLiteral("O ARQUIVO DE CREDENCIAIS %1 SÓ PODE SER LIDO PELO DONO.").arg(path)});
    }
    // The folder is checked beside the file because write access to a folder generally lets a user
    // replace a file in it, whatever that file's own mode.
    for (const QString& path : {settings.root, iniPath(settings.root)}) {
        if (const std::optional<QString> mode = writableByOthers(path))
            findings.append({Kind::Weak,
                             QStringLiteral("%1 PODE SER ALTERADO POR OUTROS USUÁRIOS (MODO %2): QUEM O "
                                            "ALTERA MUDA O BANCO DE DADOS EM QUE O SINCRONIZADOR GRAVA.")
                                 .arg(path, *mode)});
    }
    return findings;
}

QList<SecurityCheck::Finding> SecurityCheck::linkFindings(SyncParts& parts)
{
    QList<Finding> findings;
    Connections& connections = parts.connections();
    fb::Connection& central = connections.central();
    // Outside the try block: without the central database there is no PDV list to go through, so a
    // failure here ends the whole check with the exception.
    central.open(connections.centralParams());
    findings.append(linkFinding(QStringLiteral("A CONEXÃO COM O BANCO DE DADOS CENTRAL"),
                                parts.settings().centralDatabase, central.serverInfo()));
    PdvRegister& pdvs = parts.pdvRegister();
    try {
        pdvs.open(central);
        central.commit();
    } catch (const fb::ConnectionLost&) {
        // A lost central connection goes on to the caller; other database errors become one
        // Unchecked finding, and the central finding already made is kept.
        throw;
    } catch (const fb::DbError& failure) {
        findings.append(
            {Kind::Unchecked,
             QStringLiteral("OS PDVS: A LISTA DE PDVS NÃO PÔDE SER LIDA (%1).").arg(failure.message().simplified())});
        return findings;
    }
    struct Target {
        QString nome;
        PdvAddress address;
    };
    QList<Target> targets;
    std::vector<ProbeTarget> probes;
    for (int row = 0; row < pdvs.recordCount(); ++row) {
        Target t{pdvs.textAt(row, QStringLiteral("NOME")), PdvAddress::of(pdvs.textAt(row, QStringLiteral("IP")))};
        // Rows without a usable address stay out of probes but are still added to targets, so the
        // two lists can differ in length.
        if (t.address.probeable())
            probes.push_back(ProbeTarget{t.address.host(), QString(), 0});
        targets.append(t);
    }
    // One echo round for all of them, as the cycle does: a PDV that is off costs no connect timeout.
    const std::vector<ProbeResult> answers
        = probes.empty() ? std::vector<ProbeResult>() : parts.platform().probe.probeAll(probes);
    // Index into answers, which follow the order of probes and not of targets. With PDVs A, B and
    // C where B has no usable address, A reads answer 0 and C reads answer 1; B must not advance
    // the count.
    size_t probed = 0;
    for (const Target& t : std::as_const(targets)) {
        const QString what = QStringLiteral("O PDV %1").arg(t.nome);
        if (!t.address.probeable()) {
            findings.append({Kind::Unchecked, what + QStringLiteral(": SEM ENDEREÇO VÁLIDO.")});
            continue;
        }
        // An answer list shorter than expected counts as no reply rather than being read past its
        // end.
        const bool answered = probed < answers.size() && answers[probed].answered;
        ++probed;
        if (!answered) {
            findings.append({Kind::Unchecked, what + QStringLiteral(": OFF LINE (SEM RESPOSTA AO PING).")});
            continue;
        }
        try {
            // One PDV connection is used for all of them in turn. An exception becomes that PDV's
            // Unchecked finding and the loop goes on; the close after the try block runs in both
            // cases, before the next PDV is opened.
            connections.openPdv(t.address.host());
            findings.append(linkFinding(what, connections.pdv().database(), connections.pdv().serverInfo()));
        } catch (const std::exception& failure) {
            findings.append({Kind::Unchecked, what + QStringLiteral(": ") + fb::messageOf(failure).simplified()});
        }
        connections.pdv().close();
    }
    return findings;
}

// Only Weak findings enter the total. Two Weak and one Unchecked give "2 PONTO(S) FRACO(S)", and a
// list with only Ok and Unchecked ends with the line for none found, so the Unchecked lines above
// it have to be read as well.
QString SecurityCheck::text(const QString& root, const QList<Finding>& findings)
{
    QString out = QStringLiteral("VERIFICAÇÃO DE SEGURANÇA DO SINCRONIZADOR (PASTA %1)\n").arg(root);
    int weak = 0;
    for (const Finding& f : findings) {
        const QString label = f.kind == Kind::Weak ? QStringLiteral("FRACO")
            : f.kind == Kind::Unchecked            ? QStringLiteral("NÃO VERIFICADO")
                                                   : QStringLiteral("OK");
        weak += f.kind == Kind::Weak ? 1 : 0;
        out += label + QStringLiteral(": ") + f.text + u'\n';
    }
    out += weak == 0 ? QStringLiteral("RESULTADO: NENHUM PONTO FRACO ENCONTRADO.\n")
                     : QStringLiteral("RESULTADO: %1 PONTO(S) FRACO(S).\n").arg(weak);
    return out;
}

} // namespace recebe
