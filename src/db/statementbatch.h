#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

namespace fb {

class Connection;
class Statement;

// Statements of one connection sent together as EXECUTE BLOCKs, each block in one round trip. A block holds copies of
// one statement (1, 2, 4 ... up to 64, as many as one request of the server takes), so that a few shapes of block
// serve every batch, each prepared once on the connection. The statements go by statement, in the order each first
// comes (DELETEs first), and each statement's in their order. Each statement is prepared on the connection as any
// other, once per text, to learn its parameters, whose types the block's own parameters take: a value reaches each
// statement as it would reach it alone, converted or refused by the server the same way. A block is one statement: when
// any statement in it fails, the server undoes the whole block and its message is that statement's; the blocks sent
// before it stand, for the caller to undo (a savepoint). The observer is told of each statement of a block before the
// block is sent, and of the block.
class StatementBatch final {
public:
    // What one request takes: a 2.5 server 64 KB of text, a newer one far more; every version 64 KB of input message
    // (counted here by the parameters' described lengths, in bytes of the connection's character set) and 255
    // contexts, where an INSERT takes one, an UPDATE two, and each table read one more.
    struct Limits {
        int textBytes = 65535;
        int messageBytes = 65535;
        int contexts = 255;
        // For the server the connection is attached to.
        static Limits of(const Connection& connection);
    };

    explicit StatementBatch(Connection& connection);
    StatementBatch(Connection& connection, Limits limits);
    ~StatementBatch();
    StatementBatch(const StatementBatch&) = delete;
    StatementBatch& operator=(const StatementBatch&) = delete;

    // A statement that gives no rows (INSERT, UPDATE, DELETE), with one value per parameter marker. Throws DbError
    // when it cannot be prepared, or is a selection. A statement with a tag (not 0) that the server refuses leaves
    // the tag for failedTag(): the caller learns which of its statements failed, with that statement's message.
    void add(const QString& sql, const QVariantList& params, int tag = 0);
    // A statement that runs only when the selection finds no row: IF (NOT EXISTS (selection)) THEN statement.
    void addUnlessFound(const QString& selectSql, const QVariantList& selectParams, const QString& sql,
                        const QVariantList& params, int tag = 0);
    bool isEmpty() const;
    // Statements added since the last send.
    int size() const;
    // How many blocks what was added takes.
    int blocks() const;

    // Sends what was added, in order, and forgets it; gives the blocks sent. Throws DbError (ConnectionLost when the
    // attachment is gone) as a statement does; the batch is empty afterwards either way.
    int send();
    // After a send() that threw: the tag of the statement the server refused, 0 when none had one (or the failure
    // came before the server ran the block).
    int failedTag() const;
    void clear();

private:
    struct Part;
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace fb
