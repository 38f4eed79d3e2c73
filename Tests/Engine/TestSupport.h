#pragma once
// Helpers shared by the engine's tests: a scratch folder per test, whole-file
// bytes, a scoped environment variable, and network ids for a few objects.

#include "Core/Object.h"
#include "Core/Paths.h"
#include "Core/Wire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace KXTest
{
namespace fs = std::filesystem;

// A fresh folder for the running test under $KX_TEST_TMP (or a per-process
// folder under the system's temp folder).
inline fs::path MakeScratchDir()
{
    const testing::TestInfo* Info = testing::UnitTest::GetInstance()->current_test_info();
    const char* FromEnv = std::getenv("KX_TEST_TMP");
    const fs::path Base = (FromEnv && *FromEnv) ? fs::path(FromEnv)
                                                : fs::temp_directory_path() / "kx-tests" /
                                                      ("pid-" + std::to_string(::getpid()));
    const fs::path Dir = Base / (std::string(Info->test_suite_name()) + "." + Info->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    return Dir;
}

// Removes a passed test's folder (a failed one stays for a look), and the
// per-process folder once it is empty.
inline void RemoveScratchDir(const fs::path& Dir)
{
    if (testing::Test::HasFailure())
        return;
    std::error_code Ec;
    fs::remove_all(Dir, Ec);
    if (!std::getenv("KX_TEST_TMP"))
        fs::remove(Dir.parent_path(), Ec);
}

inline void WriteBytes(const fs::path& Path, const std::string& Bytes)
{
    fs::create_directories(Path.parent_path());
    std::ofstream(Path, std::ios::binary) << Bytes;
}

inline std::string ReadBytes(const fs::path& Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Out;
    Out << In.rdbuf();
    return Out.str();
}

// Sets an environment variable for one scope and puts the old value back.
class FScopedEnv
{
public:
    FScopedEnv(const char* InName, const char* Value) : Name(InName)
    {
        if (const char* Old = std::getenv(Name))
            Previous = Old;
        if (Value)
            ::setenv(Name, Value, 1);
        else
            ::unsetenv(Name);
    }
    ~FScopedEnv()
    {
        if (Previous)
            ::setenv(Name, Previous->c_str(), 1);
        else
            ::unsetenv(Name);
    }
    FScopedEnv(const FScopedEnv&) = delete;
    FScopedEnv& operator=(const FScopedEnv&) = delete;

private:
    const char* Name;
    std::optional<std::string> Previous;
};

// A test whose content folder is a fresh scratch folder (the environment's
// KX_CONTENT_DIR set aside); data files go below Dir, e.g. Dir/"Raw"/"models".
class FScratchContentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        NoEnvContent.emplace("KX_CONTENT_DIR", nullptr);
        Dir = MakeScratchDir();
        FPaths::SetProjectContentDir(FString(Dir.string() + "/"));
    }
    void TearDown() override
    {
        FPaths::SetProjectContentDir(FString());
        NoEnvContent.reset();
        RemoveScratchDir(Dir);
    }

    fs::path Dir;
    std::optional<FScopedEnv> NoEnvContent;
};

// Net ids for the objects a test hands it, as the network layer would give them.
class FTestObjectMap : public FWireObjectMap
{
public:
    uint32 GetNetId(const UObject* Object) override
    {
        const int32 Index = Objects.Find(const_cast<UObject*>(Object));
        return Index == INDEX_NONE ? 0u : static_cast<uint32>(Index + 1);
    }
    UObject* FindByNetId(uint32 NetId) override
    {
        return NetId >= 1 && NetId <= static_cast<uint32>(Objects.Num())
                   ? Objects[static_cast<int32>(NetId - 1)]
                   : nullptr;
    }
    TArray<UObject*> Objects;
};
} // namespace KXTest
