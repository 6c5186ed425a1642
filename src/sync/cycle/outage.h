#pragma once

#include <utility>

namespace recebe {

// A file kept beside the sync (status.json, the history, the day log, the failed statements' files) that can fail
// write after write: a full disk, a folder made read-only. Its failures are said once per outage, when it begins,
// whatever the messages of the attempts after it; a write that works ends it, and the next failure is said again.
class Outage final {
public:
    // Whether this failure begins an outage: the one to say.
    bool failed() { return !std::exchange(m_failing, true); }
    void recovered() { m_failing = false; }
    bool failing() const { return m_failing; }

private:
    bool m_failing = false;
};

} // namespace recebe
