// Creation times of real processes and the path of this program's own module.
#include <gtest/gtest.h>

#include <windows.h>

#include "foundation/process_identity.h"
#include "tests/support/harness.h"

namespace tc = tarnel::common;

namespace {

// A time that was never recorded (or could not be read) names no process, not even another
// unknown one.
TEST(ProcessIdentity, UnknownCreationTimesNeverMatch)
{
    struct Case {
        unsigned long long recorded, read;
        bool same;
    } cases[] = {{100, 100, true}, {100, 101, false}, {100, 0, false}, {0, 0, false}, {0, 100, false}};
    for (const Case& c : cases) EXPECT_EQ(c.same, tc::tarnel_IsSameCreationTime(c.recorded, c.read)) << c.recorded;
}

TEST(ProcessIdentity, CreationTimeOfARunningProcessNamesItAlone)
{
    testsupport::TargetProcess first, second;
    ASSERT_TRUE(first.Start(L""));
    const unsigned long long created = tc::tarnel_ProcessCreationTime(first.Handle());
    ASSERT_NE(0u, created);
    EXPECT_TRUE(tc::tarnel_IsCreatedAt(first.Handle(), created));
    EXPECT_FALSE(tc::tarnel_IsCreatedAt(first.Handle(), created + 1));
    EXPECT_FALSE(tc::tarnel_IsCreatedAt(first.Handle(), 0));
    // Started later: a later time.
    ASSERT_TRUE(second.Start(L""));
    EXPECT_GT(tc::tarnel_ProcessCreationTime(second.Handle()), created);
    EXPECT_EQ(0u, tc::tarnel_ProcessCreationTime(nullptr));
}

TEST(ProcessIdentity, OwnModulePathIsThisProgramsFile)
{
    const tarnel::C_WString path = tc::tarnel_OwnModulePath();
    ASSERT_FALSE(path.Empty());
    const std::wstring text(path.GetString());
    EXPECT_EQ(std::wstring(L"test_process_identity.exe"), text.substr(text.rfind(L'\\') + 1));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.GetString()));
}

}  // namespace
