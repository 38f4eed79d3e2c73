#pragma once
// JSON documents as plain value trees: FJsonReader parses text (content
// files, server lists) into an FJsonValue that owns its whole tree and copies
// like any value. Objects keep their members in file order. Both sides.
// - Reading never fails loudly: a wrong type reads as 0, "", false or an
//   empty array/object; text that does not parse, or nests deeper than 512
//   levels, gives an empty result and false.
// - Numbers are doubles (integers beyond 2^53 lose precision).

#include "Core/Array.h"
#include "Core/CoreTypes.h"
#include "Core/Map.h"
#include "Core/String.h"

enum class EJson
{
    None, // nothing parsed
    Null,
    String,
    Number,
    Boolean,
    Array,
    Object,
};

class FJsonValue;
struct FJsonMember;

// Members are looked up by exact key; a key repeated in the text keeps its
// first place and its last value.
class FJsonObject
{
public:
    // NOTE: a member is a plain struct, not a TPair: the array below is
    // instantiated while FJsonValue is still incomplete, and its defaulted ==
    // would instantiate a TPair over it, which clang refuses.
    using FMember = FJsonMember;
    using FMembers = TArray<FMember>;

    int32 Num() const;
    // The first member named exactly Key, or null.
    const FJsonValue* Find(const FString& Key) const;
    bool HasField(const FString& Key) const;

    double GetNumberField(const FString& Key) const;  // 0 when absent or not a number
    FString GetStringField(const FString& Key) const; // "" when absent or not a string
    bool TryGetNumberField(const FString& Key, double& Out) const;
    bool TryGetStringField(const FString& Key, FString& Out) const;    // strings only
    const FJsonObject* GetObjectField(const FString& Key) const;       // null when absent or not an object
    const TArray<FJsonValue>* GetArrayField(const FString& Key) const; // null when absent or not an array

    FMembers::const_iterator begin() const;
    FMembers::const_iterator end() const;

private:
    friend struct FJsonBuild;
    FMembers Members;
};

class FJsonValue
{
public:
    EJson Type() const { return Kind; }
    bool IsNull() const { return Kind == EJson::Null; }
    bool IsString() const { return Kind == EJson::String; }
    bool IsNumber() const { return Kind == EJson::Number; }
    bool IsBool() const { return Kind == EJson::Boolean; }
    bool IsArray() const { return Kind == EJson::Array; }
    bool IsObject() const { return Kind == EJson::Object; }

    double AsNumber() const;  // 0 for a non-number
    FString AsString() const; // a string's text, a number or bool as text ("3", "true"), else ""
    bool AsBool() const;      // false for a non-bool
    const TArray<FJsonValue>& AsArray() const; // empty for a non-array
    const FJsonObject& AsObject() const;       // empty for a non-object

private:
    friend struct FJsonBuild;
    EJson Kind = EJson::None;
    bool bBool = false;
    double Number = 0.0;
    FString Text;
    TArray<FJsonValue> Items;
    FJsonObject Object;
};

// One member of an object, as the object's iteration yields it.
struct FJsonMember
{
    FString Key;
    FJsonValue Value;
};

struct FJsonReader
{
    // Out is replaced; on failure it is the empty value (EJson::None).
    static bool Parse(const FString& Text, FJsonValue& Out);
    // The root object, or an empty object when the text does not parse or its
    // root is not an object.
    static FJsonObject ParseObject(const FString& Text);
};
