#pragma once

#include <QString>

namespace fb {

class Connection;

// A mark inside a unit of work that a part of the unit can be undone to while the rest of it stands.
//
// The constructor marks it ("SAVEPOINT <name>"); rollback() undoes what was done since ("ROLLBACK TO SAVEPOINT
// <name>"); keep() leaves that work in the unit and sends nothing: the mark ends with the unit, or when a savepoint of
// the same name is marked again. A mark neither kept nor rolled back when its scope ends (something threw past it) is
// rolled back to, quietly: the unit it is part of is on its way out or goes on without that part.
class Savepoint final {
public:
    // Throws DbError: outside a unit (where each statement is committed on its own there is nothing to go back to),
    // for a name that is not a plain SQL identifier, or when the server refuses the mark.
    Savepoint(Connection& connection, const QString& name);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    void keep() noexcept { m_open = false; }
    // Throws DbError; the mark is over either way.
    void rollback();

private:
    Connection& m_connection;
    QString m_rollbackSql;
    bool m_open = false;
};

} // namespace fb
