#pragma once

#include <QString>

namespace recebe {

class Engine;

// The PDV's cash book (MOV_LIVROCAIXA).
class CashBookTransfer final {
public:
    explicit CashBookTransfer(Engine& engine);
    void run();

    // NDOCUMENTO of the entries copied now: the central key of the sale copied last in this cycle, then "/PDV".
    QString documentNumber() const;

private:
    Engine& m_engine;
};

} // namespace recebe
