#include "Core/FileHelper.h"

#include "Core/Paths.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int64 MaxLoadBytes = int64(1) << 30; // 1 GiB: anything larger is refused

// Reads the whole regular file at Path into Out (resized to what was read).
bool ReadWholeFile(const FString& Path, std::string& Out)
{
    Out.clear();
    if (Path.IsEmpty())
        return false;
    const FString Resolved = FPaths::FindCaseInsensitive(Path);
    const int Fd = ::open(*Resolved, O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return false;

    bool bOk = false;
    struct stat Info = {};
    if (::fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode) && Info.st_size <= MaxLoadBytes)
    {
        Out.resize(static_cast<size_t>(Info.st_size));
        size_t Done = 0;
        bOk = true;
        while (Done < Out.size())
        {
            const ssize_t Got = ::read(Fd, Out.data() + Done, Out.size() - Done);
            if (Got < 0 && errno == EINTR)
                continue;
            if (Got < 0)
            {
                bOk = false;
                break;
            }
            if (Got == 0)
                break; // the file shrank while we read it
            Done += static_cast<size_t>(Got);
        }
        Out.resize(Done);
    }
    ::close(Fd);
    if (!bOk)
        Out.clear();
    return bOk;
}

bool WriteAll(int Fd, const uint8* Data, size_t Size)
{
    size_t Done = 0;
    while (Done < Size)
    {
        const ssize_t Put = ::write(Fd, Data + Done, Size - Done);
        if (Put < 0 && errno == EINTR)
            continue;
        if (Put <= 0)
            return false;
        Done += static_cast<size_t>(Put);
    }
    return true;
}

// Writes "<Path>.tmp", flushes it to disk and renames it over Path.
bool WriteFileAtomically(const FString& Path, const uint8* Data, size_t Size)
{
    if (Path.IsEmpty())
        return false;
    const FString Temp = Path + ".tmp";
    const int Fd = ::open(*Temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Fd < 0)
        return false;
    bool bOk = WriteAll(Fd, Data, Size);
    bOk = (::fsync(Fd) == 0) && bOk;
    bOk = (::close(Fd) == 0) && bOk;
    bOk = bOk && std::rename(*Temp, *Path) == 0;
    if (!bOk)
        ::unlink(*Temp);
    return bOk;
}
} // namespace

bool FFileHelper::LoadFileToArray(TArray<uint8>& Out, const FString& Path)
{
    std::string Bytes;
    const bool bOk = ReadWholeFile(Path, Bytes);
    Out.Std().assign(Bytes.begin(), Bytes.end());
    return bOk;
}

bool FFileHelper::LoadFileToString(FString& Out, const FString& Path)
{
    std::string Text;
    const bool bOk = ReadWholeFile(Path, Text);
    if (Text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        Text.erase(0, 3);
    Out = FString(std::move(Text));
    return bOk;
}

bool FFileHelper::SaveArrayToFile(const TArray<uint8>& Data, const FString& Path)
{
    return WriteFileAtomically(Path, Data.GetData(), static_cast<size_t>(Data.Num()));
}

bool FFileHelper::SaveStringToFile(const FString& Text, const FString& Path)
{
    return WriteFileAtomically(Path, reinterpret_cast<const uint8*>(Text.Std().data()), Text.Std().size());
}
