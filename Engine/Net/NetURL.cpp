/*
 * Turns address text into host, port and options, and answers lookups on those options.
 * TryParseAddress cuts the options off at "?" first and the port at ":" next, checks port and
 * host, and then hands the options to AddOptions, which FromOptions calls directly. HasOption,
 * GetOption and GetIntOption go through FindOption, a linear scan that returns a pointer into
 * Options, so adding an option may invalidate it.
 */
#include "Net/NetURL.h"

#include <cctype>

namespace
{
constexpr int32 MaxHostBytes = 253;

bool IsHostCharacter(char C)
{
    // The cast matters: isalnum is undefined for the negative values a plain char can hold.
    return std::isalnum(static_cast<unsigned char>(C)) || C == '.' || C == '-' || C == '_';
}
} // namespace

bool FURL::TryParseAddress(const FString& Text, FURL& Out)
{
    // Reset even when parsing fails, and a bad host can leave the parsed port behind, so Out is an
    // address only on true.
    Out = FURL();
    FString Address = Text.TrimStartAndEnd();
    FString OptionsPart;
    if (!Address.Split("?", &Address, &OptionsPart))
        OptionsPart.Empty();
    if (Address.IsEmpty() || Address.StartsWith("/"))
        return false;
    FString HostPart = Address;
    FString PortPart;
    if (Address.Split(":", &HostPart, &PortPart))
    {
        const std::optional<int32> Port = PortPart.TryToInt();
        if (!Port || *Port < 1 || *Port > 65535 || !PortPart.IsNumeric())
            return false;
        Out.Port = static_cast<uint16>(*Port);
    }
    if (HostPart.IsEmpty() || HostPart.Len() > MaxHostBytes)
        return false;
    for (char C : HostPart.Std())
        if (!IsHostCharacter(C))
            return false;
    Out.Host = HostPart;
    Out.AddOptions(OptionsPart);
    return true;
}

FURL FURL::FromOptions(const FString& Text)
{
    FURL Out;
    Out.AddOptions(Text);
    return Out;
}

bool FURL::HasOption(const FString& Key) const
{
    return FindOption(Key) != nullptr;
}

FString FURL::GetOption(const FString& Key, const FString& Fallback) const
{
    const FString* Found = FindOption(Key);
    if (!Found)
        return Fallback;
    FString Value;
    // A bare key is present without a value, so it reads as empty and not as Fallback.
    if (!Found->Split("=", nullptr, &Value))
        return FString();
    return Value.Left(MaxValueBytes);
}

int32 FURL::GetIntOption(const FString& Key, int32 Fallback) const
{
    const FString* Found = FindOption(Key);
    FString Value;
    if (!Found || !Found->Split("=", nullptr, &Value))
        return Fallback;
    const std::optional<int32> Number = Value.TrimStartAndEnd().TryToInt();
    return Number ? *Number : Fallback;
}

FString FURL::OptionsString() const
{
    FString Out;
    for (const FString& Each : Options)
        Out += FString("?") + Each;
    return Out;
}

FString FURL::AddressString() const
{
    return FString::Printf("%s:%u", *Host, unsigned(Port));
}

void FURL::AddOptions(const FString& Text)
{
    TArray<FString> Parts;
    Text.ParseIntoArray(Parts, "?", true);
    for (const FString& Each : Parts)
    {
        if (Options.Num() >= MaxOptions)
            break;
        // Key and value share this cap of 2 * 256 = 512.
        Options.Add(Each.Left(MaxValueBytes * 2));
    }
}

const FString* FURL::FindOption(const FString& Key) const
{
    for (const FString& Each : Options)
    {
        FString Name = Each;
        Each.Split("=", &Name, nullptr);
        if (Name.Equals(Key, ESearchCase::IgnoreCase))
            return &Each;
    }
    return nullptr;
}
