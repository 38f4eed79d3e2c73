#pragma once
// FConfigFile: one INI-style settings file ("[Section]" and "Key=Value"
// lines) held in memory; FConfigCache: the files by name, loaded on first use
// and written back on Flush. The client keeps the player's own settings here
// (GameUserSettings.ini); the store knows no ranges, its callers clamp.
// - Sections and keys ignore ASCII case and keep their first spelling; both
//   keep the order of the file, then of being added.
// - Blank lines and lines starting with ';' or '#' are ignored; malformed
//   lines (no '=', no key, a key before any section, a NUL byte) are skipped.
//   A key repeated in a section keeps its first place and its last value.
// - A value is everything after the first '=', spaces trimmed around it.

#include "Core/CoreTypes.h"
#include "Core/Map.h"
#include "Core/String.h"

#include <memory>

class FConfigFile
{
public:
    // Replaces the contents with the file's. Missing or unreadable: empty and
    // false. Either way the file is clean afterwards.
    bool Load(const FString& Path);
    // Writes "<Path>.tmp" beside Path (creating the folder) and renames it
    // over Path. False on failure, with the old file left as it was. A path
    // the last Load found there but could not read (no permission, an I/O
    // error, not a regular file) is never written over: what it holds may
    // be the player's, so Save refuses it.
    bool Save(const FString& Path);

    // Get*: true and Out set when the key is there and its value parses; else
    // false and Out untouched. GetDouble refuses non-finite values; GetBool
    // takes true/false, 1/0, yes/no, on/off in any case.
    bool GetString(const FString& Section, const FString& Key, FString& Out) const;
    bool GetInt(const FString& Section, const FString& Key, int32& Out) const;
    bool GetDouble(const FString& Section, const FString& Key, double& Out) const;
    bool GetBool(const FString& Section, const FString& Key, bool& Out) const;

    // Set*: adds or replaces. Line breaks in the value become spaces, so a
    // value never spills into a new line. A section or key that could not be
    // read back (empty, with a line break, a section with ']', a key with '='
    // or starting with '[', ';' or '#') is refused. Doubles are written so
    // they read back exactly; bools as "True"/"False".
    void SetString(const FString& Section, const FString& Key, const FString& Value);
    void SetInt(const FString& Section, const FString& Key, int32 Value);
    void SetDouble(const FString& Section, const FString& Key, double Value);
    void SetBool(const FString& Section, const FString& Key, bool Value);

    // True when a Set* changed something since the last Load or Save.
    bool IsDirty() const { return bDirty; }

private:
    using FSection = TMap<FString, FString, FStringNoCaseKey>;

    const FString* FindValue(const FString& Section, const FString& Key) const;
    FString ToText() const;

    TMap<FString, FSection, FStringNoCaseKey> Sections;
    FString UnreadablePath; // what the last Load could not read, kept from Save
    bool bDirty = false;
};

class FConfigCache
{
public:
    // The process-wide cache (also GConfig once created).
    static FConfigCache& Get();

    // Resolves GGameUserSettingsIni: $KX_SETTINGS_FILE when set, else
    // $XDG_CONFIG_HOME/Korvex/GameUserSettings.ini (an absolute
    // XDG_CONFIG_HOME only), else $HOME/.config/Korvex/GameUserSettings.ini.
    // Creates the cache (GConfig).
    static void InitUserSettings();
    // Points GGameUserSettingsIni at Path (tests, tools); creates the cache.
    static void SetUserSettingsPath(const FString& Path);

    // As FConfigFile's, on the file Filename (loaded from disk on first use;
    // a missing file starts empty). An empty Filename is never there.
    bool GetString(const char* Section, const char* Key, FString& Out, const FString& Filename);
    bool GetInt(const char* Section, const char* Key, int32& Out, const FString& Filename);
    bool GetDouble(const char* Section, const char* Key, double& Out, const FString& Filename);
    bool GetBool(const char* Section, const char* Key, bool& Out, const FString& Filename);
    void SetString(const char* Section, const char* Key, const FString& Value, const FString& Filename);
    void SetInt(const char* Section, const char* Key, int32 Value, const FString& Filename);
    void SetDouble(const char* Section, const char* Key, double Value, const FString& Filename);
    void SetBool(const char* Section, const char* Key, bool Value, const FString& Filename);

    // Writes Filename when it is dirty (an empty Filename: every cached file).
    // With bRemoveFromCache the entry goes afterwards, unless its write
    // failed (the changes stay for a later try). False when a write failed.
    bool Flush(bool bRemoveFromCache, const FString& Filename);

    // The cached file, loaded from disk on first use; null for an empty name.
    // The pointer stays valid until the file leaves the cache.
    FConfigFile* Find(const FString& Filename);

private:
    TMap<FString, std::unique_ptr<FConfigFile>> Files;
};

// The player's settings file (see FConfigCache::InitUserSettings).
extern FString GGameUserSettingsIni;
// The process-wide cache; null until FConfigCache::Get() first runs.
extern FConfigCache* GConfig;
