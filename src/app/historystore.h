#pragma once

#include "db/threadowner.h"
#include "sync/cycle/pdvoutcome.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace recebe {

// The history of each PDV by the hour, in a small SQLite file in the root folder (historico.sqlite, through Qt's own
// QSQLITE driver): per PDV (its CAD_PDV CODIGO) and hour, the turns and the visits that did not reach the PDV's
// database, the sales and rows moved, the rows that failed, the turns' time, and the lag of the sales (central commit
// minus the sale's own DATA and HORA) with its median and 95th percentile. Each cycle adds its turns in one
// transaction; hours older than kKeepDays go. One object per thread: each opens its own connection to the file.
//
//   hora_pdv (pdv, hora, turnos, sem_conexao, vendas, registros, falhas, turno_ms_soma, turno_ms_max,
//             atraso_mediana_s, atraso_p95_s, vendas_adiantadas)
//                                               PRIMARY KEY (pdv, hora); hora: the hour's start, seconds since 1970
//   atraso_venda (pdv, hora, segundos)          one row per sale stored
//
// The file says its layout's version in PRAGMA user_version, and opening brings an older one up to kSchemaVersion
// (upgrade) with its hours kept: 0, a file made before the version was written (or a new one); 1, the two tables and
// the lag index; 2, hora_pdv.vendas_adiantadas. A file of a later version than this program knows is left as it is
// and not opened.
class HistoryStore final {
public:
    static constexpr int kKeepDays = 90;
    static constexpr int kSchemaVersion = 2;

    // What a cycle hands over: a PDV's turn.
    struct Turn {
        QString codigo;
        PdvOutcome outcome;
    };

    // One hour of a PDV.
    struct Hour {
        QDateTime start;
        int turns = 0;
        int unreachable = 0;
        int sales = 0;
        int rows = 0;
        int failures = 0;
        qint64 turnMsTotal = 0;
        qint64 turnMsMax = 0;
        std::optional<qint64> lagMedian; // seconds; none without a sale
        std::optional<qint64> lagP95;
        int salesDatedAhead = 0; // sales whose own DATA and HORA lay ahead of their commit: a PDV clock ahead
    };

    // What opening does with a file SQLite says is damaged (not a database, or malformed).
    enum class WhenDamaged {
        Fail, // stays closed, error() says why (a reader: the window's chart)
        MoveAside, // renamed to <file>.danificado-<yyyyMMdd-HHmmss> (with its -wal and -shm) and a new one started
    };

    // Opens the file (made with its tables when missing) under a connection of this name, on the calling thread.
    HistoryStore(const QString& path, QString connectionName, WhenDamaged whenDamaged = WhenDamaged::Fail);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    bool isOpen() const { return m_open; }
    // Where a damaged file was moved to by opening (WhenDamaged::MoveAside), and why it was damaged; empty otherwise.
    const QString& movedAsideTo() const { return m_movedAsideTo; }
    const QString& damage() const { return m_damage; }
    // Why the last open or write failed.
    const QString& error() const { return m_error; }

    // The turns of one cycle, each added to the hour it ended in, and the hours past kKeepDays before now removed
    // (at most once an hour); one transaction. False with error() when it failed: nothing of it stays.
    bool record(const QList<Turn>& turns, const QDateTime& now);
    // The PDV's hours from `from` up to `to`, oldest first; hours without a turn are not there.
    QList<Hour> hours(const QString& codigo, const QDateTime& from, const QDateTime& to);

    // The hour a time falls in.
    static QDateTime hourOf(const QDateTime& at);
    // Of values sorted ascending: the median (the mean of the middle two, rounded down, for an even count) and the
    // 95th percentile (nearest rank). Nothing for no value.
    static std::optional<qint64> median(const QList<qint64>& sorted);
    static std::optional<qint64> percentile95(const QList<qint64>& sorted);

private:
    bool fail(const QString& what, const QString& message);
    // Opens the connection and makes the tables; false with the reason, and `damaged` set when SQLite says the file
    // is no database or is malformed.
    bool open(const QString& path, bool* damaged);
    bool prepareSchema(bool* damaged);
    // The steps from the file's version to kSchemaVersion, in one transaction, the version written last.
    bool upgrade(int fromVersion);
    void closeConnection();

    // QSqlDatabase connections belong to the thread that opened them: the store is used where it was made.
    fb::ThreadOwner m_owner;
    QString m_connectionName;
    bool m_open = false;
    QString m_movedAsideTo;
    QString m_damage;
    QString m_error;
    QDateTime m_lastPrune;
    QDateTime m_lastRecord;
};

} // namespace recebe
