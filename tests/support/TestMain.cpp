// The main of every unit-test program: the same time zone and locale on every machine, and no test that skips
// into a pass.
#include "MachineCannot.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace
{
// A test that skips (GTEST_SKIP, or a suite whose set-up failed, which GoogleTest reports as every test of
// the suite skipped) is reported as failed, and the program fails: a missing component must never pass. The
// skip marker of the default printer is not printed either, since CTest would turn it into a skip.
class CNoSkipPrinter final : public ::testing::EmptyTestEventListener
{
public:
    explicit CNoSkipPrinter(::testing::TestEventListener* printer) : m_printer(printer) {}

    void OnTestProgramStart(const ::testing::UnitTest& u) override { m_printer->OnTestProgramStart(u); }
    void OnTestIterationStart(const ::testing::UnitTest& u, int i) override
    {
        m_printer->OnTestIterationStart(u, i);
    }
    void OnEnvironmentsSetUpStart(const ::testing::UnitTest& u) override
    {
        m_printer->OnEnvironmentsSetUpStart(u);
    }
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest& u) override
    {
        m_printer->OnEnvironmentsSetUpEnd(u);
    }
    void OnTestSuiteStart(const ::testing::TestSuite& s) override { m_printer->OnTestSuiteStart(s); }
    void OnTestStart(const ::testing::TestInfo& t) override { m_printer->OnTestStart(t); }
    void OnTestPartResult(const ::testing::TestPartResult& r) override { m_printer->OnTestPartResult(r); }
    void OnTestEnd(const ::testing::TestInfo& t) override
    {
        if (!t.result()->Skipped() || MachineCannot(*t.result()))
        {
            m_printer->OnTestEnd(t);
            return;
        }
        ++m_refusedSkips;
        std::printf("[  FAILED  ] %s.%s was skipped: a test never skips; a missing component fails it\n",
                    t.test_suite_name(), t.name());
        std::fflush(stdout);
    }
    void OnTestSuiteEnd(const ::testing::TestSuite& s) override { m_printer->OnTestSuiteEnd(s); }
    void OnEnvironmentsTearDownStart(const ::testing::UnitTest& u) override
    {
        m_printer->OnEnvironmentsTearDownStart(u);
    }
    void OnEnvironmentsTearDownEnd(const ::testing::UnitTest& u) override
    {
        m_printer->OnEnvironmentsTearDownEnd(u);
    }
    void OnTestIterationEnd(const ::testing::UnitTest& u, int i) override
    {
        if (m_refusedSkips == 0)
        {
            m_printer->OnTestIterationEnd(u, i);
            return;
        }
        std::printf("[  FAILED  ] %d of %d tests were skipped, and %d failed\n", m_refusedSkips,
                    u.test_to_run_count(), u.failed_test_count());
        std::fflush(stdout);
    }
    void OnTestProgramEnd(const ::testing::UnitTest& u) override { m_printer->OnTestProgramEnd(u); }

    int RefusedSkips() const { return m_refusedSkips; }

private:
    static bool MachineCannot(const ::testing::TestResult& result)
    {
        for (int i = 0; i < result.total_part_count(); ++i)
        {
            const ::testing::TestPartResult& part = result.GetTestPartResult(i);
            if (part.skipped() && std::strncmp(part.message(), ZP_MACHINE_CANNOT_PREFIX,
                                               std::strlen(ZP_MACHINE_CANNOT_PREFIX)) == 0)
                return true;
        }
        return false;
    }

    std::unique_ptr<::testing::TestEventListener> m_printer;
    int m_refusedSkips = 0;
};
} // namespace

int main(int argc, char** argv)
{
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // What the build made once for every test (tests/CMakeLists.txt): the test sites' certificates, the
    // decimal-comma locale.
    setenv("ZP_TEST_CERTIFICATES", ZP_TEST_SHARED_DIR "/certificates", 0);
    setenv("ZP_TEST_LOCALES", ZP_TEST_SHARED_DIR "/locales", 0);
    tzset();
    std::setlocale(LC_ALL, "C.UTF-8");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    CNoSkipPrinter* noSkip = nullptr;
    if (::testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer()))
        listeners.Append(noSkip = new CNoSkipPrinter(printer));
    const int rc = RUN_ALL_TESTS();
    return rc != 0 || (noSkip != nullptr && noSkip->RefusedSkips() > 0) ? 1 : 0;
}
