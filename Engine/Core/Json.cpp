/*
 * Turns JSON text into an FJsonValue tree and answers typed lookups on it. FJsonReader::Parse
 * bounds the nesting first, then lets nlohmann parse without exceptions, and then has FJsonBuild
 * copy the parsed tree into the engine's own types. That order matters, because the copy recurses
 * once per level and relies on the bound to limit its stack use. The field getters all go through
 * Find and check the kind of what it returns, so an absent member and one of the wrong kind give
 * the same answer.
 */
#include "Core/Json.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace
{
constexpr int32 MaxNestingDepth = 512; // deeper documents are refused before parsing

using FOrderedJson = nlohmann::ordered_json;

// The deepest nesting of arrays and objects in Text, strings skipped.
int32 MeasureNestingDepth(std::string_view Text)
{
    // One pass over the raw characters, before anything is known to be valid JSON. [{"a":"]"}]
    // measures 2, as the bracket inside the string is not counted. Stray closers can take Depth
    // below zero; such text is left for the parser to refuse.
    int32 Depth = 0;
    int32 Deepest = 0;
    bool bInString = false;
    for (size_t I = 0; I < Text.size(); ++I)
    {
        const char C = Text[I];
        if (bInString)
        {
            // Steps over the escaped character too, so that \" does not end the string.
            if (C == '\\')
                ++I;
            else if (C == '"')
                bInString = false;
        }
        else if (C == '"')
            bInString = true;
        else if (C == '[' || C == '{')
            Deepest = std::max(Deepest, ++Depth);
        else if (C == ']' || C == '}')
            --Depth;
    }
    return Deepest;
}
} // namespace

// Fills our value types from a parsed nlohmann tree (at most 512 levels deep).
struct FJsonBuild
{
    // Recurses into children depth first. A node's kind is set along with the one payload field
    // that belongs to it, and the other fields keep their defaults.
    static FJsonValue From(const FOrderedJson& Json)
    {
        FJsonValue Out;
        switch (Json.type())
        {
        case FOrderedJson::value_t::null:
            Out.Kind = EJson::Null;
            break;
        case FOrderedJson::value_t::boolean:
            Out.Kind = EJson::Boolean;
            Out.bBool = Json.get<bool>();
            break;
        case FOrderedJson::value_t::number_integer:
        case FOrderedJson::value_t::number_unsigned:
        case FOrderedJson::value_t::number_float:
            // All three number forms end up as a double, so 3 and 3.0 can't be told apart
            // afterwards.
            Out.Kind = EJson::Number;
            Out.Number = Json.get<double>();
            break;
        case FOrderedJson::value_t::string:
            Out.Kind = EJson::String;
            Out.Text = FString(Json.get_ref<const std::string&>());
            break;
        case FOrderedJson::value_t::array:
            Out.Kind = EJson::Array;
            Out.Items.Reserve(static_cast<int32>(Json.size()));
            for (const FOrderedJson& Each : Json)
                Out.Items.Add(From(Each));
            break;
        case FOrderedJson::value_t::object:
            Out.Kind = EJson::Object;
            Out.Object.Members.Reserve(static_cast<int32>(Json.size()));
            for (const auto& Each : Json.items())
                Out.Object.Members.Add(FJsonObject::FMember{FString(Each.key()), From(Each.value())});
            break;
        default: // binary and discarded values are nothing we read
            break;
        }
        return Out;
    }
};

int32 FJsonObject::Num() const
{
    return Members.Num();
}

// A linear scan in member order, so the cost grows with the size of the object. The pointer leads
// into Members and is good while this object lives unchanged.
const FJsonValue* FJsonObject::Find(const FString& Key) const
{
    const FMember* Found = Members.FindByPredicate([&Key](const FMember& Each) { return Each.Key == Key; });
    return Found ? &Found->Value : nullptr;
}

bool FJsonObject::HasField(const FString& Key) const
{
    return Find(Key) != nullptr;
}

double FJsonObject::GetNumberField(const FString& Key) const
{
    const FJsonValue* Value = Find(Key);
    return Value ? Value->AsNumber() : 0.0;
}

// The kind is tested here because AsString would also turn a number or a bool into text.
FString FJsonObject::GetStringField(const FString& Key) const
{
    const FJsonValue* Value = Find(Key);
    return Value && Value->IsString() ? Value->AsString() : FString();
}

// Out is written on success alone, so a caller can put its default there beforehand.
bool FJsonObject::TryGetNumberField(const FString& Key, double& Out) const
{
    const FJsonValue* Value = Find(Key);
    if (!Value || !Value->IsNumber())
        return false;
    Out = Value->AsNumber();
    return true;
}

bool FJsonObject::TryGetStringField(const FString& Key, FString& Out) const
{
    const FJsonValue* Value = Find(Key);
    if (!Value || !Value->IsString())
        return false;
    Out = Value->AsString();
    return true;
}

// Points into this object's own tree rather than copying it, so the result must not outlive the
// object.
const FJsonObject* FJsonObject::GetObjectField(const FString& Key) const
{
    const FJsonValue* Value = Find(Key);
    return Value && Value->IsObject() ? &Value->AsObject() : nullptr;
}

const TArray<FJsonValue>* FJsonObject::GetArrayField(const FString& Key) const
{
    const FJsonValue* Value = Find(Key);
    return Value && Value->IsArray() ? &Value->AsArray() : nullptr;
}

FJsonObject::FMembers::const_iterator FJsonObject::begin() const
{
    return Members.begin();
}

FJsonObject::FMembers::const_iterator FJsonObject::end() const
{
    return Members.end();
}

double FJsonValue::AsNumber() const
{
    return IsNumber() ? Number : 0.0;
}

FString FJsonValue::AsString() const
{
    switch (Kind)
    {
    case EJson::String:
        return Text;
    case EJson::Number:
        return FString::SanitizeFloat(Number);
    case EJson::Boolean:
        return bBool ? "true" : "false";
    default:
        return FString();
    }
}

// No conversion: the number 1 and the string "true" both read as false.
bool FJsonValue::AsBool() const
{
    return IsBool() && bBool;
}

// Only arrays and objects ever fill Items and Object, so for every other
// kind these are already the empty fallbacks.
const TArray<FJsonValue>& FJsonValue::AsArray() const
{
    return Items;
}

const FJsonObject& FJsonValue::AsObject() const
{
    return Object;
}

bool FJsonReader::Parse(const FString& Text, FJsonValue& Out)
{
    // Cleared before any check, so that no failure path leaves an earlier document in Out.
    Out = FJsonValue();
    if (MeasureNestingDepth(Text.Std()) > MaxNestingDepth)
        return false;
    const FOrderedJson Parsed = FOrderedJson::parse(Text.Std(), nullptr, /*allow_exceptions=*/false);
    if (Parsed.is_discarded())
        return false;
    Out = FJsonBuild::From(Parsed);
    return true;
}

// Returns a copy, since Root ends with this call. Text such as [1] parses but still gives an empty
// object, which a caller can't tell from {}.
FJsonObject FJsonReader::ParseObject(const FString& Text)
{
    FJsonValue Root;
    if (!Parse(Text, Root) || !Root.IsObject())
        return FJsonObject();
    return Root.AsObject();
}
