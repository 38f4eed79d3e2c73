#pragma once
// FURL: a travel address "host[:port]?Key=Value?Key" or a map path
// "/Game/Maps/X?Key=Value", as a connecting client sends it and the server's
// game mode reads its options. Both sides use it.
// - Parse fails (false) on an empty host, a port that is not 1..65535, or a
//   host with characters no host name has; the port defaults to 7777.
// - Option keys compare ignoring case; the first of repeated keys wins.
// - GetIntOption answers the fallback (0 by default) when the option is
//   missing or not a whole number; GetOption cuts a value to MaxValueBytes.
// - At most MaxOptions options are kept; the rest are ignored.

#include "Core/Array.h"
#include "Core/String.h"

struct FURL
{
    static constexpr uint16 DefaultPort = 7777;
    static constexpr int32 MaxOptions = 32;
    static constexpr int32 MaxValueBytes = 256;

    FString Host; // empty for a map path
    FString Map;  // empty for an address
    uint16 Port = DefaultPort;
    TArray<FString> Options; // "Key=Value" or "Key", in order

    // A server address (anything not starting with "/").
    [[nodiscard]] static bool TryParseAddress(const FString& Text, FURL& Out);
    // Only the options part ("?A=1?B" or "A=1?B").
    static FURL FromOptions(const FString& Text);

    bool HasOption(const FString& Key) const;
    FString GetOption(const FString& Key, const FString& Fallback = FString()) const;
    int32 GetIntOption(const FString& Key, int32 Fallback = 0) const;
    // "?A=1?B": what a connecting client sends as its options.
    FString OptionsString() const;
    // "host:port".
    FString AddressString() const;

private:
    void AddOptions(const FString& Text);
    const FString* FindOption(const FString& Key) const;
};
