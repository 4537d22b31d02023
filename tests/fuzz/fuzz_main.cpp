// One libFuzzer target: FUZZ_ENTRY (set by the build) names the entry of
// fuzz_entries.h or one of the program's entries (tagreader_entry.h,
// replies_entry.h, journal_entry.h, pjbase64_entry.h, httpreply_entry.h,
// userexport_entry.h, senderpage_entry.h) it drives.
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#if defined(FUZZ_WITH_USEREXPORT)
#include "fuzz/userexport_entry.h"
#elif defined(FUZZ_WITH_REPLIES)
#include "fuzz/replies_entry.h"
#elif defined(FUZZ_WITH_HTTP)
#include "fuzz/httpreply_entry.h"
#elif defined(FUZZ_WITH_JOURNAL)
#include "fuzz/journal_entry.h"
#elif defined(FUZZ_WITH_PJBASE64)
#include "fuzz/pjbase64_entry.h"
#elif defined(FUZZ_WITH_SENDERPAGE)
#include "fuzz/senderpage_entry.h"
#elif defined(FUZZ_WITH_QT)
#include "fuzz/tagreader_entry.h"
#else
#include "fuzz/fuzz_entries.h"
#endif

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The key file report writes to standard output; libFuzzer reports on
    // standard error.
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        std::fflush(stdout);
        ::dup2(null, 1);
        ::close(null);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzzentries::FUZZ_ENTRY(data, size);
}
