/*
 * Parses INI text into sections of key and value strings, answers typed lookups on them and writes
 * them back as text. A cache call finds its file by name, loading it on first use, and passes the
 * work to that file object. Typed setters end in SetString, which marks the file dirty; changes
 * reach the disk only through Save, normally by way of Flush. The name and value checks on writing
 * mirror the parser's rules, so the two must change together.
 */
#include "Core/ConfigCache.h"

#include "Core/FileHelper.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

// Empty until InitUserSettings or SetUserSettingsPath runs; until then the cache finds no file
// under it, so reads answer false and writes are dropped.
FString GGameUserSettingsIni;
FConfigCache* GConfig = nullptr;

namespace
{
constexpr const char* UserSettingsRelative = "Korvex/GameUserSettings.ini"; // below the config folder

// Dropping '\r' lets files with CRLF line ends load like those with LF. The result is a view into
// the caller's text and must not outlive it.
std::string_view TrimBlanks(std::string_view Text)
{
    const size_t First = Text.find_first_not_of(" \t\r");
    if (First == std::string_view::npos)
        return {};
    const size_t Last = Text.find_last_not_of(" \t\r");
    return Text.substr(First, Last - First + 1);
}

bool HasLineBreak(std::string_view Text)
{
    // The length 3 is given explicitly, since the NUL inside the literal would otherwise end the
    // set after two characters.
    return Text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A name reads back when it is non-empty, has no blanks around it and no
// line break.
bool IsStorableName(const FString& Name)
{
    const std::string_view Text(Name.Std());
    return !Text.empty() && TrimBlanks(Text) == Text && !HasLineBreak(Text);
}

bool IsStorableSection(const FString& Section)
{
    // Load rejects a header with ']' inside its name, so such a section would be lost on the next
    // start.
    return IsStorableName(Section) && Section.Std().find(']') == std::string::npos;
}

bool IsStorableKey(const FString& Key)
{
    const std::string& Text = Key.Std();
    // IsStorableName comes first because it rules out an empty key, which makes reading Text[0]
    // meaningful. A key with '=' would be split at the wrong place, and one starting with ';'
    // would load as a comment.
    return IsStorableName(Key) && Text.find('=') == std::string::npos && Text[0] != '[' && Text[0] != ';' &&
           Text[0] != '#';
}

// Line breaks (and NULs) become spaces; spaces around go, as a load would.
FString CleanValue(const FString& Value)
{
    // Each break character becomes its own space: "a\r\nb" turns into "a", two spaces, "b", while
    // breaks at either end are trimmed away.
    std::string Text = Value.Std();
    for (char& C : Text)
        if (C == '\r' || C == '\n' || C == '\0')
            C = ' ';
    return FString(TrimBlanks(Text));
}

// Out is written only for a known word, which lets GetBool leave the caller's value alone for
// anything else.
bool ParseBool(const FString& Text, bool& Out)
{
    static constexpr const char* TrueWords[] = {"true", "1", "yes", "on"};
    static constexpr const char* FalseWords[] = {"false", "0", "no", "off"};
    for (const char* Word : TrueWords)
        if (Text.Equals(Word, ESearchCase::IgnoreCase))
        {
            Out = true;
            return true;
        }
    for (const char* Word : FalseWords)
        if (Text.Equals(Word, ESearchCase::IgnoreCase))
        {
            Out = false;
            return true;
        }
    return false;
}

FString UserConfigFolder()
{
    const char* Xdg = std::getenv("XDG_CONFIG_HOME");
    // The test for '/' also turns down an empty variable.
    if (Xdg && Xdg[0] == '/')
        return FString(Xdg);
    const char* Home = std::getenv("HOME");
    if (!Home || !*Home)
    {
        // Without HOME the folder comes from the user database. The record belongs to the C
        // library and a later lookup may overwrite it, so its path is used at once.
        const passwd* User = ::getpwuid(::getuid());
        Home = User ? User->pw_dir : nullptr;
    }
    // If no home is known at all, the path is relative to the working directory.
    return (Home && *Home) ? FString(Home) + "/.config" : FString(".config");
}
} // namespace

bool FConfigFile::Load(const FString& Path)
{
    // Cleared before reading, so a failed load cannot leave the previous file's values behind.
    Sections.Empty();
    bDirty = false;
    FString Text;
    const EFileRead Read = FFileHelper::TryLoadFileToString(Text, Path);
    // Set anew by each Load. A missing file does not count as unreadable, so Save may still create
    // it.
    UnreadablePath = Read == EFileRead::Unreadable ? Path : FString();
    if (Read != EFileRead::Read)
        return false;

    const std::string_view All(Text.Std());
    FString Current;
    bool bInSection = false;
    size_t LineStart = 0;
    while (LineStart < All.size())
    {
        size_t LineEnd = All.find('\n', LineStart);
        // The last line may lack a line break; it then ends at the end of the text, and LineStart
        // moves past it to stop the loop.
        if (LineEnd == std::string_view::npos)
            LineEnd = All.size();
        const std::string_view Line = TrimBlanks(All.substr(LineStart, LineEnd - LineStart));
        LineStart = LineEnd + 1;

        if (Line.empty() || Line[0] == ';' || Line[0] == '#' || Line.find('\0') != std::string_view::npos)
            continue;
        if (Line[0] == '[')
        {
            // A header must end in ']': "[ Audio ]" gives "Audio", while "[Audio" and "[]" give an
            // empty name and close the current section.
            const std::string_view Name =
                Line.back() == ']' ? TrimBlanks(Line.substr(1, Line.size() - 2)) : std::string_view();
            bInSection = !Name.empty() && Name.find(']') == std::string_view::npos;
            if (bInSection)
            {
                Current = FString(Name);
                // Added even if no keys follow, so an empty section survives a save. A header seen
                // before continues its earlier section.
                Sections.FindOrAdd(Current);
            }
            continue; // keys below a broken header are skipped until the next good one
        }
        // Only the first '=' separates: "Bind=A=B" has the key "Bind" and the value "A=B".
        const size_t Equals = Line.find('=');
        if (!bInSection || Equals == std::string_view::npos)
            continue;
        const std::string_view Key = TrimBlanks(Line.substr(0, Equals));
        if (Key.empty())
            continue;
        Sections.FindOrAdd(Current).Add(FString(Key), FString(TrimBlanks(Line.substr(Equals + 1))));
    }
    return true;
}

bool FConfigFile::Save(const FString& Path)
{
    if (Path.IsEmpty() || Path == UnreadablePath)
        return false;
    const std::filesystem::path Folder = std::filesystem::path(Path.Std()).parent_path();
    if (!Folder.empty())
    {
        std::error_code Ec;
        // The error_code form reports failure without throwing. Ec is not looked at, because a
        // folder that could not be made shows up as a failed write below.
        std::filesystem::create_directories(Folder, Ec);
    }
    if (!FFileHelper::SaveStringToFile(ToText(), Path))
        return false;
    // Cleared only after a successful write, so a failed one stays dirty and Flush can try again.
    bDirty = false;
    return true;
}

bool FConfigFile::GetString(const FString& Section, const FString& Key, FString& Out) const
{
    const FString* Value = FindValue(Section, Key);
    if (!Value)
        return false;
    Out = *Value;
    return true;
}

bool FConfigFile::GetInt(const FString& Section, const FString& Key, int32& Out) const
{
    const FString* Value = FindValue(Section, Key);
    // An absent key and an unparsable value both end as nullopt and share one failure path.
    const std::optional<int32> Parsed = Value ? Value->TryToInt() : std::nullopt;
    if (!Parsed)
        return false;
    Out = *Parsed;
    return true;
}

bool FConfigFile::GetDouble(const FString& Section, const FString& Key, double& Out) const
{
    const FString* Value = FindValue(Section, Key);
    const std::optional<double> Parsed = Value ? Value->TryToDouble() : std::nullopt;
    if (!Parsed || !std::isfinite(*Parsed))
        return false;
    Out = *Parsed;
    return true;
}

bool FConfigFile::GetBool(const FString& Section, const FString& Key, bool& Out) const
{
    const FString* Value = FindValue(Section, Key);
    return Value && ParseBool(*Value, Out);
}

void FConfigFile::SetString(const FString& Section, const FString& Key, const FString& Value)
{
    // Refused before FindOrAdd, so a bad name neither creates an empty section nor marks the file
    // dirty.
    if (!IsStorableSection(Section) || !IsStorableKey(Key))
        return;
    // Cleaned before the comparison, because the stored value is in cleaned form too; otherwise
    // setting the same text with a trailing space would count as a change.
    const FString Clean = CleanValue(Value);
    FSection& Pairs = Sections.FindOrAdd(Section);
    if (const FString* Old = Pairs.Find(Key); Old && *Old == Clean)
        return;
    Pairs.Add(Key, Clean);
    bDirty = true;
}

void FConfigFile::SetInt(const FString& Section, const FString& Key, int32 Value)
{
    SetString(Section, Key, FString::FromInt(Value));
}

void FConfigFile::SetDouble(const FString& Section, const FString& Key, double Value)
{
    // A non-finite value is dropped and the old one stays, as GetDouble would refuse to read it
    // back.
    if (std::isfinite(Value))
        SetString(Section, Key, FString::SanitizeFloat(Value));
}

void FConfigFile::SetBool(const FString& Section, const FString& Key, bool Value)
{
    SetString(Section, Key, Value ? "True" : "False");
}

const FString* FConfigFile::FindValue(const FString& Section, const FString& Key) const
{
    const FSection* Pairs = Sections.Find(Section);
    return Pairs ? Pairs->Find(Key) : nullptr;
}

// Built from the maps alone, so comments and skipped lines of the loaded file do not appear in
// what Save writes. A blank line separates sections: A with X=1 followed by an empty B gives
// "[A]", "X=1", "", "[B]".
FString FConfigFile::ToText() const
{
    FString Out;
    for (const auto& [Name, Pairs] : Sections)
    {
        if (!Out.IsEmpty())
            Out += '\n';
        Out += "[" + Name + "]\n";
        for (const auto& [Key, Value] : Pairs)
            Out += Key + "=" + Value + "\n";
    }
    return Out;
}

FConfigCache& FConfigCache::Get()
{
    // Created on the first call and kept until the process exits, so the pointer in GConfig needs
    // no owner.
    static FConfigCache Instance;
    GConfig = &Instance;
    return Instance;
}

void FConfigCache::InitUserSettings()
{
    const char* FromEnv = std::getenv("KX_SETTINGS_FILE");
    // An empty variable counts as unset. Only the path is settled here; the file is read when the
    // cache is first asked for it.
    if (FromEnv && *FromEnv)
        GGameUserSettingsIni = FromEnv;
    else
        GGameUserSettingsIni = UserConfigFolder() + "/" + UserSettingsRelative;
    Get();
}

void FConfigCache::SetUserSettingsPath(const FString& Path)
{
    GGameUserSettingsIni = Path;
    Get();
}

bool FConfigCache::GetString(const char* Section, const char* Key, FString& Out, const FString& Filename)
{
    const FConfigFile* File = Find(Filename);
    return File && File->GetString(Section, Key, Out);
}

bool FConfigCache::GetInt(const char* Section, const char* Key, int32& Out, const FString& Filename)
{
    const FConfigFile* File = Find(Filename);
    return File && File->GetInt(Section, Key, Out);
}

bool FConfigCache::GetDouble(const char* Section, const char* Key, double& Out, const FString& Filename)
{
    const FConfigFile* File = Find(Filename);
    return File && File->GetDouble(Section, Key, Out);
}

bool FConfigCache::GetBool(const char* Section, const char* Key, bool& Out, const FString& Filename)
{
    const FConfigFile* File = Find(Filename);
    return File && File->GetBool(Section, Key, Out);
}

void FConfigCache::SetString(const char* Section, const char* Key, const FString& Value,
                             const FString& Filename)
{
    // Find loads the file before the change, so the other settings on disk are kept when Flush
    // rewrites it whole.
    if (FConfigFile* File = Find(Filename))
        File->SetString(Section, Key, Value);
}

void FConfigCache::SetInt(const char* Section, const char* Key, int32 Value, const FString& Filename)
{
    if (FConfigFile* File = Find(Filename))
        File->SetInt(Section, Key, Value);
}

void FConfigCache::SetDouble(const char* Section, const char* Key, double Value, const FString& Filename)
{
    if (FConfigFile* File = Find(Filename))
        File->SetDouble(Section, Key, Value);
}

void FConfigCache::SetBool(const char* Section, const char* Key, bool Value, const FString& Filename)
{
    if (FConfigFile* File = Find(Filename))
        File->SetBool(Section, Key, Value);
}

bool FConfigCache::Flush(bool bRemoveFromCache, const FString& Filename)
{
    // The names are copied first because the loop removes entries from Files.
    const TArray<FString> Names = Filename.IsEmpty() ? Files.GetKeys() : TArray<FString>{Filename};
    bool bAllWritten = true;
    for (const FString& Name : Names)
    {
        std::unique_ptr<FConfigFile>* Entry = Files.Find(Name);
        // A name that was never cached has nothing to write and does not count as a failure.
        if (!Entry)
            continue;
        // A clean file passes without touching the disk. One failure does not stop the loop; the
        // other files are still written and the answer becomes false.
        const bool bWritten = !(*Entry)->IsDirty() || (*Entry)->Save(Name);
        bAllWritten = bAllWritten && bWritten;
        // Destroys the file object, so pointers that Find gave for it end here; the next use loads
        // it from disk again.
        if (bWritten && bRemoveFromCache)
            Files.Remove(Name);
    }
    return bAllWritten;
}

FConfigFile* FConfigCache::Find(const FString& Filename)
{
    if (Filename.IsEmpty())
        return nullptr;
    if (std::unique_ptr<FConfigFile>* Entry = Files.Find(Filename))
        return Entry->get();
    auto File = std::make_unique<FConfigFile>();
    // The result is ignored on purpose of the lookup: a missing or unreadable file is cached as an
    // empty one, and the disk is not asked again while the entry stays.
    File->Load(Filename);
    // Taken before the move empties File. The object lives on the heap, so its address holds even
    // if the map moves its entries.
    FConfigFile* Raw = File.get();
    Files.Add(Filename, std::move(File));
    return Raw;
}
