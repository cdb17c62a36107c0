// The tests of this program hold zCommon to its own promises, which the strict build breaks on
// purpose: there every one of them skips (test_strict.cpp checks the strict build instead).
#include <gtest/gtest.h>

namespace {

class OrdinaryBuildOnly : public ::testing::Environment {
  public:
    void SetUp() override {
#if defined(ZCOMMON_STRICT)
        // CMakeLists.txt tells CTest that these opening words mean a skip.
        GTEST_SKIP() << "the strict zCommon keeps only what a host's zCommon promises, not the "
                        "ordinary stand-in's promises that these tests check";
#endif
    }
};

// Registered before main runs, so that it covers every test of the program.
[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new OrdinaryBuildOnly);

}  // namespace
