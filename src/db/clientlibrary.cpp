#include "clientlibrary.h"

#include <ibase.h>

namespace fb {

void shutdownClientLibrary() noexcept
{
    // Waits at most 5 s for the library's threads; a server that stopped answering must not hold the exit up.
    fb_shutdown(5000, fb_shutrsn_app_stopped);
}

} // namespace fb
