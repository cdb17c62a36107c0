// veq_line_decoding: prints the transcoder that zCommon's line reader decodes ahead with here, as
// ZCOMMON_LINE_DECODING and the processor decide it ("line-by-line" where nothing is decoded
// ahead), so that a measurement can say which ran.
#include <cstdio>

#include "zcommon.h"

int main() {
    std::puts(ztst_LineDecoding());
    return 0;
}
