#pragma once

namespace recebe {

class Engine;

// The PDV's cash book (MOV_LIVROCAIXA).
class CashBookTransfer final {
public:
    explicit CashBookTransfer(Engine& engine);
    void run();

private:
    Engine& m_engine;
};

} // namespace recebe
