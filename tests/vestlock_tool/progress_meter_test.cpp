#include "vestlock_tool/progress_meter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// What the meter wrote, read back from an in-memory stream.
class Written {
public:
    Written() : m_file(open_memstream(&m_text, &m_size)) {}
    ~Written()
    {
        std::fclose(m_file);
        std::free(m_text);
    }
    std::FILE *file() const { return m_file; }
    std::string text() const
    {
        std::fflush(m_file);
        return std::string(m_text, m_size);
    }

private:
    char *m_text = nullptr;
    std::size_t m_size = 0;
    std::FILE *m_file;
};

TEST(ProgressMeter, WithoutATerminalOnlyMessagesAreWritten)
{
    Written out;
    ProgressMeter meter(out.file(), 3, false);
    meter.issued();
    meter.message("vestlock: row 2 failed");
    meter.failed();
    meter.issued();
    meter.finish();
    EXPECT_EQ(out.text(), "vestlock: row 2 failed\n");
    EXPECT_EQ(meter.issuedCount(), 2);
    EXPECT_EQ(meter.failedCount(), 1);
}

TEST(ProgressMeter, OnATerminalTheBarCountsMessagesGoAboveItAndFinishClearsIt)
{
    Written out;
    ProgressMeter meter(out.file(), 4, true);
    EXPECT_EQ(out.text(), "\r\033[K[..............................] 0 issued, 0 failed, 4 left");
    meter.failed(); // a failure redraws at once
    EXPECT_TRUE(out.text().ends_with("[#######.......................] 0 issued, 1 failed, 3 left, about 0:00 left"))
        << out.text();
    meter.message("vestlock: a problem");
    const std::string withMessage = out.text();
    // The bar is cleared, the message printed on its own line, and the bar drawn again below it.
    EXPECT_NE(withMessage.find("\r\033[Kvestlock: a problem\n\r\033[K[#######"), std::string::npos) << withMessage;
    meter.issued();
    meter.issued();
    meter.issued(); // the last one is always drawn, however soon after the one before
    EXPECT_TRUE(out.text().ends_with("[##############################] 3 issued, 1 failed, 0 left")) << out.text();
    meter.finish();
    EXPECT_TRUE(out.text().ends_with("0 left\r\033[K"));
}

} // namespace
