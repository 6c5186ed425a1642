#pragma once

namespace fb {

class Connection;

// A unit of work on one connection: begun by the constructor, rolled back by the destructor unless committed, so
// that whatever throws out of the unit leaves nothing of it behind.
class Transaction final {
public:
    explicit Transaction(Connection& connection); // throws DbError
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Throws DbError (ConnectionLost when the attachment went away, in which case the outcome of the commit is
    // unknown to this side); the unit is over either way.
    void commit();
    void rollback() noexcept;
    bool isActive() const { return m_active; }

private:
    Connection& m_connection;
    bool m_active = false;
};

} // namespace fb
