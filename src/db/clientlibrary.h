#pragma once

namespace fb {

// Shuts the Firebird client library down on the calling thread: every attachment still open is closed and the
// library's own threads are ended. Call it once, on the main thread, after the program's connections are closed and
// before the process exits; left to the library's exit handlers, the same work runs on a thread of its own while
// the process is being torn down, and can crash there.
void shutdownClientLibrary() noexcept;

} // namespace fb
