/*
 * Reads whole files into memory and replaces whole files on disk, with one private helper for each
 * direction serving both the string and the byte-array calls. Loads go through ReadWholeFile,
 * whose three-way answer TryLoadFileToString passes on and the bool loads narrow to success or
 * failure. Saves go through WriteFileAtomically, which depends on the order write, flush, close,
 * rename. The only shared state is GFailingReadPath, a plain global read without a lock.
 */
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
FString GFailingReadPath; // tests only

// Reads the whole regular file at Path into Out (a std::string or a byte
// vector, resized to what was read). Opened without blocking, so a FIFO or a
// device at the path answers at once, and then refused unread.
template <typename BufferT> EFileRead ReadWholeFile(const FString& Path, BufferT& Out, int64 MaxBytes)
{
    Out.clear();
    if (Path.IsEmpty())
        return EFileRead::Missing;
    const FString Resolved = FPaths::FindCaseInsensitive(Path);
    const int Fd = ::open(*Resolved, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // ENOTDIR means a folder part of the path is really a file, so nothing can be at the path;
    // other errors, such as refused permission, leave open that something is there.
    if (Fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? EFileRead::Missing : EFileRead::Unreadable;

    bool bOk = false;
    struct stat Info = {};
    // The size is tested before the buffer is allocated; a file of exactly MaxBytes is still read.
    if (::fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode) && Info.st_size <= MaxBytes &&
        (GFailingReadPath.IsEmpty() || Resolved != GFailingReadPath))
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
    return bOk ? EFileRead::Read : EFileRead::Unreadable;
}

// write may take only part of the data: if 6 of 10 bytes go, the next pass offers the other 4.
// Size 0 succeeds without a call.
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
    // The calls stand left of && so that they run even after a failed write and the descriptor is
    // closed. Flushing before the rename keeps Path from naming data that is not yet on disk.
    bOk = (::fsync(Fd) == 0) && bOk;
    bOk = (::close(Fd) == 0) && bOk;
    bOk = bOk && std::rename(*Temp, *Path) == 0;
    if (!bOk)
        ::unlink(*Temp);
    return bOk;
}
} // namespace

bool FFileHelper::LoadFileToArray(TArray<uint8>& Out, const FString& Path, int64 MaxBytes)
{
    return ReadWholeFile(Path, Out.Std(), MaxBytes) == EFileRead::Read;
}

bool FFileHelper::LoadFileToString(FString& Out, const FString& Path)
{
    return TryLoadFileToString(Out, Path) == EFileRead::Read;
}

EFileRead FFileHelper::TryLoadFileToString(FString& Out, const FString& Path)
{
    std::string Text;
    const EFileRead Result = ReadWholeFile(Path, Text, MaxLoadBytes);
    // A failed load leaves Text empty; comparing from position 0 is valid even then.
    if (Text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        Text.erase(0, 3);
    Out = FString(std::move(Text));
    return Result;
}

bool FFileHelper::SaveArrayToFile(const TArray<uint8>& Data, const FString& Path)
{
    return WriteFileAtomically(Path, Data.GetData(), static_cast<size_t>(Data.Num()));
}

bool FFileHelper::SaveStringToFile(const FString& Text, const FString& Path)
{
    return WriteFileAtomically(Path, reinterpret_cast<const uint8*>(Text.Std().data()), Text.Std().size());
}

void FFileHelper::SetFailingReadPath(const FString& Path)
{
    GFailingReadPath = Path;
}
