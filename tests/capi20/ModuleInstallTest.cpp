// The backend's install rule: libcapi20 looks for backends in one folder only,
// so an install anywhere else says where the module went and that libcapi20
// will not find it there.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>

#include <filesystem>

using testing::HasSubstr;
using testing::Not;

TEST(Capi20ModuleInstall, ToAnotherPrefixSaysWhereTheModuleWentAndThatLibcapi20WillNotLookThere)
{
    const TempDir prefix;
    const ChildRun run =
        RunChild(CMAKE_PATH, {"--install", BUILD_DIR, "--component", "capi20", "--prefix", prefix.Path()}, {}, 60000);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string module = prefix.Path() + "/" LIBDIR "/capi/lib_capi_mod_vemtix.so.2";
    EXPECT_TRUE(std::filesystem::exists(module));
    EXPECT_THAT(run.out, HasSubstr("libcapi20 backend: " + module + "\n"));
    EXPECT_THAT(run.out, HasSubstr("libcapi20 loads its backends from " CAPI20_MODULE_DIR " only, not from " +
                                   prefix.Path() + "/" LIBDIR "/capi: CAPI 2.0 programs will not find this one there"));
}

TEST(Capi20ModuleInstall, IntoLibcapi20sOwnFolderUnderAStagingFolderSaysNothingMore)
{
    const TempDir stage;
    const ChildRun run = RunChild(CMAKE_PATH, {"--install", BUILD_DIR, "--component", "capi20", "--prefix", "/usr"},
                                  {"DESTDIR=" + stage.Path()}, 60000);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    if (std::string(CAPI20_MODULE_DIR) != "/usr/" LIBDIR "/capi")
        GTEST_SKIP() << "libcapi20's folder is not under /usr/" LIBDIR;
    EXPECT_TRUE(std::filesystem::exists(stage.Path() + CAPI20_MODULE_DIR "/lib_capi_mod_vemtix.so.2"));
    EXPECT_THAT(run.out, Not(HasSubstr("will not find")));
}
