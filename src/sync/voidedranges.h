#pragma once

namespace recebe {

class Engine;

// The PDV's voided NFC-e number ranges (MOV_NFE_INUTILIZADAS).
class VoidedRangesTransfer final {
public:
    explicit VoidedRangesTransfer(Engine& engine);
    void run();

private:
    Engine& m_engine;
};

} // namespace recebe
