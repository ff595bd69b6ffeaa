#include "app/process_protection.h"

#include <sys/prctl.h>
#include <sys/resource.h>

void protectProcessSecrets()
{
    prctl(PR_SET_DUMPABLE, 0);
    // The hard limit too, so that nothing the process runs later can raise it again.
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
}
