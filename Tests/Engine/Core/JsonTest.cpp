/*
 * Parses JSON from string literals and checks the resulting value tree: member order, typed reads,
 * fallbacks, and the refusal of malformed or too deeply nested text. FJsonReader::Parse reports
 * success and fills a value whose root need not be an object, while ParseObject returns the object
 * directly, or an empty one on failure. Reading a wrong type or a missing key is no error: the
 * getters give a default or a null pointer, and the TryGet methods return false.
 */
#include "Core/Json.h"

#include <gtest/gtest.h>

#include <string>

TEST(JsonTest, MembersIterateInFileOrder)
{
    // The keys are out of alphabetical order, so a sorted container would yield "abmz" and fail.
    const FJsonObject Root = FJsonReader::ParseObject(R"({"z":1,"a":2,"m":3,"b":{"y":0,"c":0}})");
    ASSERT_EQ(Root.Num(), 4);
    std::string Keys;
    double Sum = 0.0;
    for (const auto& [Key, Value] : Root)
    {
        Keys += Key.Std();
        Sum += Value.AsNumber();
    }
    EXPECT_EQ(Keys, "zamb");
    // The member b is an object and reads as 0, which leaves 1 + 2 + 3.
    EXPECT_EQ(Sum, 6.0);

    std::string Nested;
    for (const auto& Member : *Root.GetObjectField("b"))
        Nested += Member.Key.Std();
    EXPECT_EQ(Nested, "yc");
}

TEST(JsonTest, ReadsNestedObjectsAndArrays)
{
    FJsonValue Root;
    ASSERT_TRUE(FJsonReader::Parse(R"({
        "level": {"name": "Forest \u00e9", "seed": 12345678901, "scale": 2.5, "night": false},
        "squads": [{"size": 4, "tags": ["a", "b"]}, {"size": -2}, null, [], {}],
        "empty": "",
        "Case": 1, "case": 2
    })",
                                   Root));
    ASSERT_TRUE(Root.IsObject());
    const FJsonObject& Top = Root.AsObject();

    const FJsonObject* Level = Top.GetObjectField("level");
    ASSERT_NE(Level, nullptr);
    EXPECT_EQ(Level->GetStringField("name"), "Forest \xc3\xa9");
    // Too large for 32 bits, but exact in a double.
    EXPECT_EQ(Level->GetNumberField("seed"), 12345678901.0);
    EXPECT_EQ(Level->GetNumberField("scale"), 2.5);
    ASSERT_NE(Level->Find("night"), nullptr);
    EXPECT_TRUE(Level->Find("night")->IsBool());
    EXPECT_FALSE(Level->Find("night")->AsBool());

    const TArray<FJsonValue>* Squads = Top.GetArrayField("squads");
    ASSERT_NE(Squads, nullptr);
    // The null counts as an element, so later entries keep their positions.
    ASSERT_EQ(Squads->Num(), 5);
    EXPECT_EQ((*Squads)[0].AsObject().GetNumberField("size"), 4.0);
    const TArray<FJsonValue>* Tags = (*Squads)[0].AsObject().GetArrayField("tags");
    ASSERT_NE(Tags, nullptr);
    ASSERT_EQ(Tags->Num(), 2);
    EXPECT_EQ((*Tags)[1].AsString(), "b");
    EXPECT_EQ((*Squads)[1].AsObject().GetNumberField("size"), -2.0);
    EXPECT_TRUE((*Squads)[2].IsNull());
    EXPECT_TRUE((*Squads)[3].IsArray());
    EXPECT_TRUE((*Squads)[3].AsArray().IsEmpty());
    EXPECT_TRUE((*Squads)[4].IsObject());
    EXPECT_EQ((*Squads)[4].AsObject().Num(), 0);

    // Keys are exact.
    EXPECT_EQ(Top.GetNumberField("Case"), 1.0);
    EXPECT_EQ(Top.GetNumberField("case"), 2.0);
    EXPECT_FALSE(Top.HasField("CASE"));
    FString Empty = "x";
    // An empty string that is present counts as found, unlike a missing key, and overwrites the
    // "x".
    EXPECT_TRUE(Top.TryGetStringField("empty", Empty));
    EXPECT_EQ(Empty, "");

    // The tree is a value: a copy outlives its source.
    FJsonValue Copy = Root;
    Root = FJsonValue();
    EXPECT_EQ(Copy.AsObject().GetObjectField("level")->GetStringField("name"), "Forest \xc3\xa9");
}

TEST(JsonTest, WrongTypesReadAsFallbacks)
{
    const FJsonObject Root =
        FJsonReader::ParseObject(R"({"s":"3","n":3,"f":2.5,"t":true,"z":null,"a":[1],"o":{"k":1}})");
    ASSERT_EQ(Root.Num(), 7);

    const FJsonValue& S = *Root.Find("s");
    EXPECT_EQ(S.Type(), EJson::String);
    EXPECT_EQ(S.AsNumber(), 0.0);
    EXPECT_FALSE(S.AsBool());
    EXPECT_TRUE(S.AsArray().IsEmpty());
    EXPECT_EQ(S.AsObject().Num(), 0);

    // AsString converts numbers and booleans, while AsNumber above does not parse text; null and
    // the array give an empty string.
    EXPECT_EQ(Root.Find("n")->AsString(), "3");
    EXPECT_EQ(Root.Find("f")->AsString(), "2.5");
    EXPECT_EQ(Root.Find("t")->AsString(), "true");
    EXPECT_EQ(Root.Find("t")->AsNumber(), 0.0);
    EXPECT_EQ(Root.Find("z")->AsString(), "");
    EXPECT_EQ(Root.Find("a")->AsString(), "");
    EXPECT_EQ(Root.Find("o")->AsNumber(), 0.0);

    // The field getters are stricter than AsString: n holds 3, which AsString gives as "3" and
    // GetStringField as an empty string.
    EXPECT_EQ(Root.GetStringField("n"), "");
    EXPECT_EQ(Root.GetNumberField("s"), 0.0);
    EXPECT_EQ(Root.GetNumberField("missing"), 0.0);
    EXPECT_EQ(Root.GetStringField("missing"), "");
    // A failed TryGet leaves the variable alone, so a caller can load it with a default first.
    FString Text = "untouched";
    EXPECT_FALSE(Root.TryGetStringField("n", Text));
    EXPECT_FALSE(Root.TryGetStringField("missing", Text));
    EXPECT_EQ(Text, "untouched");
    double Number = -1.0;
    EXPECT_FALSE(Root.TryGetNumberField("s", Number));
    EXPECT_EQ(Number, -1.0);
    EXPECT_TRUE(Root.TryGetNumberField("f", Number));
    EXPECT_EQ(Number, 2.5);
    EXPECT_EQ(Root.GetObjectField("a"), nullptr);
    EXPECT_EQ(Root.GetArrayField("o"), nullptr);
    EXPECT_EQ(Root.GetObjectField("missing"), nullptr);
    EXPECT_EQ(Root.Find("missing"), nullptr);
}

TEST(JsonTest, BrokenTextGivesEmptyResults)
{
    // Besides plain syntax errors there are a number too large for a double, half of a surrogate
    // pair, and bytes that are not UTF-8.
    const char* Broken[] = {
        "",
        "{",
        R"({"a":1,})",
        R"({"a":1} trailing)",
        R"({'a':1})",
        R"({"a":1e999})",
        R"({"a":"\ud800"})",
        "{\"a\":\"\xff\xfe\"}",
        "[1, 2",
        "nul",
    };
    for (const char* Text : Broken)
    {
        SCOPED_TRACE(Text);
        FJsonValue Value;
        // Value is filled first, so the None below shows that a failed parse discards the earlier
        // result.
        ASSERT_TRUE(FJsonReader::Parse("[1]", Value));
        EXPECT_FALSE(FJsonReader::Parse(Text, Value));
        EXPECT_EQ(Value.Type(), EJson::None);
        EXPECT_EQ(FJsonReader::ParseObject(Text).Num(), 0);
    }

    // A root that is not an object is fine for Parse, not for ParseObject.
    FJsonValue Value;
    EXPECT_TRUE(FJsonReader::Parse("[1,2]", Value));
    EXPECT_EQ(Value.AsArray().Num(), 2);
    EXPECT_EQ(FJsonReader::ParseObject("[1,2]").Num(), 0);
    EXPECT_TRUE(FJsonReader::Parse("\"just text\"", Value));
    EXPECT_EQ(Value.AsString(), "just text");
}

TEST(JsonTest, DeepNestingIsRefusedButModerateDepthReads)
{
    // The brackets balance, so only the depth can be refused; a parser that recursed once per
    // bracket could exhaust the stack here.
    const std::string Bomb = std::string(100000, '[') + std::string(100000, ']');
    FJsonValue Value;
    EXPECT_FALSE(FJsonReader::Parse(Bomb, Value));
    EXPECT_EQ(Value.Type(), EJson::None);
    EXPECT_EQ(FJsonReader::ParseObject("{\"a\":" + Bomb + "}").Num(), 0);

    // Brackets inside strings do not count towards the depth.
    const std::string InString = "{\"a\":\"" + std::string(10000, '[') + "\\\"{\"}";
    // An escaped quote precedes the last brace of the string; a depth count that took it for the
    // end of the string would count that brace as well.
    EXPECT_EQ(FJsonReader::ParseObject(InString).Num(), 1);

    std::string Deep;
    // 511 objects around one array make 512 levels, which is accepted. One more pair of brackets
    // below makes 513, so the limit is pinned from both sides.
    for (int I = 0; I < 511; ++I)
        Deep += "{\"k\":";
    Deep += "[7]";
    for (int I = 0; I < 511; ++I)
        Deep += "}";
    ASSERT_TRUE(FJsonReader::Parse(Deep, Value));
    // Walk points into Value's tree, so Value must not be parsed into again until the walk is
    // done.
    const FJsonValue* Walk = &Value;
    for (int I = 0; I < 511; ++I)
        Walk = Walk->AsObject().Find("k");
    ASSERT_TRUE(Walk->IsArray());
    EXPECT_EQ(Walk->AsArray()[0].AsNumber(), 7.0);

    EXPECT_FALSE(FJsonReader::Parse("[" + Deep + "]", Value)); // 513 levels
}
