#pragma once

namespace recebe {

class PdvTurn;

// The first request of a PDV's turn: one EXECUTE BLOCK that reads the database's character set, marks the finished
// sales ready (and turns a null flag into 0) as the sales step does, turns a voided range's null flag into 0 as the
// ranges step does, and tells for each kind of row whether any waits. A turn with nothing pending then costs the PDV
// the attach, this request and its commit: each step that learns it has nothing to take sends nothing, and each that
// has sends only its own selection. Each part has a handler of its own: a part the PDV refuses (a trigger, a table it
// lacks a column of) is undone alone and tells nothing, and its step sends its own statements as it always did, so
// that a failure is told where and as it always was. Sets what it found on the turn (PdvTurn::pending); a lost
// connection throws.
class TurnProbe final {
public:
    void run(PdvTurn& turn);
};

} // namespace recebe
