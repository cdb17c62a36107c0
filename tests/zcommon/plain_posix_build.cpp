// The program that runs the tests of files and whole-file operations against the zCommon built
// as for a POSIX system other than Linux holds them only if that zCommon is the one loaded and
// was built without renameat2 and with the XSI strerror_r, as the C library looked then.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "subprocess.h"

namespace {

TEST(PlainPosixBuild, TheZCommonBesideTheProgramIsLoaded) {
    void* loaded = ::dlopen("libzCommon.so", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(loaded, nullptr) << "no libzCommon.so is loaded";
    Dl_info found{};
    ASSERT_NE(::dladdr(::dlsym(loaded, "zfio_Frename"), &found), 0);
    EXPECT_EQ(veqtest::fs::canonical(found.dli_fname).parent_path(),
              veqtest::fs::canonical(veqtest::program_folder()));
    ::dlclose(loaded);
}

TEST(PlainPosixBuild, TheCLibraryShowedNeitherRenameat2NorTheGnuStrerror) {
    EXPECT_FALSE(VEQ_PLAIN_POSIX_HAS_RENAMEAT2)
        << "renameat2 was found with the GNU extensions hidden: the no-replace rename here is "
           "not the link and the unlink";
    EXPECT_FALSE(VEQ_PLAIN_POSIX_STRERROR_R_RETURNS_TEXT)
        << "the GNU strerror_r was found with the GNU extensions hidden";
}

}  // namespace
