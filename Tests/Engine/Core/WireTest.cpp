/*
 * Checks the binary format that TWire, FWireWriter and FWireReader share: values are written field
 * by field with no tags, and the reader must ask for the same types in the same order. Strings and
 * arrays carry a four-byte count first, and object pointers become ids through a map given to both
 * sides. Once a read fails, the reader stays bad and later reads give zero or empty values, so a
 * caller can read a whole message and check once at the end. The tests cover exact bytes,
 * truncation, oversized counts, random input and objects.
 */
#include "Core/Wire.h"

#include "Core/Object.h"

#include "Engine/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
enum class EWireTestStance : uint8
{
    Standing,
    Crouched,
    Prone,
};

// A game struct that crosses the wire through its own NetWrite/NetRead.
struct FWireTestOrder
{
    int32 Kind = 0;
    FString Target;
    // Nothing in the bytes tells the fields apart, so NetRead must read them in this same order. A
    // default order takes eight bytes: four for Kind and four for a string length of 0.
    void NetWrite(FWireWriter& Writer) const
    {
        TWire<int32>::Write(Writer, Kind);
        TWire<FString>::Write(Writer, Target);
    }
    void NetRead(FWireReader& Reader)
    {
        TWire<int32>::Read(Reader, Kind);
        TWire<FString>::Read(Reader, Target);
    }
    friend bool operator==(const FWireTestOrder& A, const FWireTestOrder& B)
    {
        return A.Kind == B.Kind && A.Target == B.Target;
    }
};

// This class and the next share only UObject as a base, so an id naming one can be read as a
// pointer to the other.
class UWireTestThing : public UObject
{
    GENERATED_BODY()
};

class UWireTestOther : public UObject
{
    GENERATED_BODY()
};

// Uses a writer with no object map, so an object pointer passed through here would be written as
// id 0.
template <typename T> TArray<uint8> BytesOf(const T& Value)
{
    FWireWriter Writer;
    TWire<T>::Write(Writer, Value);
    return Writer.GetBuffer();
}

// Writes Value, reads it back into a fresh T and checks the reader used every byte.
template <typename T> void ExpectRoundTrip(const T& Value)
{
    const TArray<uint8> Bytes = BytesOf(Value);
    FWireReader Reader(Bytes);
    // Value-initialised, so numbers start at zero and the elements of a C array are set too.
    T Out{};
    TWire<T>::Read(Reader, Out);
    EXPECT_FALSE(Reader.IsBad());
    EXPECT_TRUE(Reader.AtEnd());
    EXPECT_TRUE(KXReflection::AreIdentical(Out, Value));
}

// Copies the raw bytes, because == treats -0.0 and 0.0 as equal and a NaN as unequal to itself. T
// may be at most eight bytes; a smaller type leaves the other bytes of Bits zero.
template <typename T> uint64 BitsOf(T Value)
{
    uint64 Bits = 0;
    std::memcpy(&Bits, &Value, sizeof(T));
    return Bits;
}

// Writes the low byte first, as the writer does, so 0x01020304 becomes 4, 3, 2, 1. It lets a test
// claim a length that does not match the data behind it.
void AppendU32(TArray<uint8>& Bytes, uint32 Value)
{
    for (int32 Shift = 0; Shift < 32; Shift += 8)
        Bytes.Add(static_cast<uint8>(Value >> Shift));
}
} // namespace

IMPLEMENT_CLASS(UWireTestThing, UObject)
IMPLEMENT_CLASS(UWireTestOther, UObject)

inline void PrintTo(const FString& Text, std::ostream* Out)
{
    *Out << '"' << Text.Std() << '"';
}

TEST(Wire, RoundTripsEveryKindOfValue)
{
    ExpectRoundTrip<int8>(std::numeric_limits<int8>::min());
    ExpectRoundTrip<uint8>(255);
    ExpectRoundTrip<int16>(-12345);
    ExpectRoundTrip<uint16>(65535);
    ExpectRoundTrip<int32>(std::numeric_limits<int32>::min());
    ExpectRoundTrip<int32>(std::numeric_limits<int32>::max());
    ExpectRoundTrip<uint32>(0xDEADBEEFu);
    ExpectRoundTrip<int64>(std::numeric_limits<int64>::min());
    ExpectRoundTrip<uint64>(std::numeric_limits<uint64>::max());
    ExpectRoundTrip<float>(-3.5f);
    ExpectRoundTrip<double>(0.1);
    ExpectRoundTrip<double>(std::numeric_limits<double>::infinity());
    // The smallest positive double; it would come back as 0 if subnormal values were flushed on
    // the way.
    ExpectRoundTrip<double>(std::numeric_limits<double>::denorm_min());
    ExpectRoundTrip<bool>(true);
    ExpectRoundTrip<bool>(false);
    ExpectRoundTrip<EWireTestStance>(EWireTestStance::Prone);
    ExpectRoundTrip<FString>(FString());
    ExpectRoundTrip<FString>(FString("Sgt. Rook"));
    ExpectRoundTrip<FString>(FString("\u00dcbung \u2713"));
    // The explicit length of 3 keeps the zero byte inside the text. From the bare literal,
    // std::string would stop after the first letter.
    ExpectRoundTrip<FString>(FString(std::string("a\0b", 3)));
    ExpectRoundTrip<TArray<FString>>({});
    ExpectRoundTrip<TArray<FString>>({"Alpha", "", "Charlie"});
    ExpectRoundTrip<TArray<int32>>({-1, 0, 7});
    ExpectRoundTrip<TArray<bool>>({true, false, true});
    ExpectRoundTrip<TArray<TArray<int32>>>({{1, 2}, {}, {3}});
    ExpectRoundTrip<FWireTestOrder>({3, "Hill 12"});
    ExpectRoundTrip<TArray<FWireTestOrder>>({{1, "Bridge"}, {2, ""}});
    ExpectRoundTrip<FName>(FName("WireTestSquad"));
    ExpectRoundTrip<FName>(NAME_None);
    ExpectRoundTrip<TArray<FName>>({FName("WireTestAlpha"), NAME_None});
    ExpectRoundTrip<FName>(FName(FName("WireTestSquad"), 7));
    {
        // A name this process never made reads as None and is not added.
        const int32 Entries = FName::GetNumTableEntries();
        // Built from a string, since constructing an FName here would add the very entry that must
        // stay absent.
        const TArray<uint8> Bytes = BytesOf(FString("WireTestNeverNamed"));
        FWireReader Reader(Bytes);
        // This name was already made above, so it adds no table entry, and the None checked below
        // has to come from the read.
        FName Out("WireTestSquad");
        TWire<FName>::Read(Reader, Out);
        EXPECT_TRUE(Out.IsNone());
        EXPECT_EQ(FName::GetNumTableEntries(), Entries);
    }
    const int32 Ammo[3] = {30, 0, -1};
    // T is deduced as int32[3] without the const, so the same helper can declare a writable array
    // to read into.
    ExpectRoundTrip(Ammo);
    const FString Names[2] = {"Rook", "Knight"};
    ExpectRoundTrip(Names);
    const double Grid[2][2] = {{1.5, -2.5}, {0.0, 1e300}};
    ExpectRoundTrip(Grid);

    // Doubles keep every bit: the sign of zero and the payload of a NaN.
    const double Quiet = std::numeric_limits<double>::quiet_NaN();
    for (const double Value : {-0.0, Quiet, 4.9406564584124654e-324})
    {
        const TArray<uint8> Bytes = BytesOf(Value);
        FWireReader Reader(Bytes);
        EXPECT_EQ(BitsOf(Reader.ReadPod<double>()), BitsOf(Value));
    }
}

TEST(Wire, LaysValuesOutLittleEndianWithoutPadding)
{
    FWireWriter Writer;
    TWire<int32>::Write(Writer, 0x01020304);
    TWire<bool>::Write(Writer, true);
    TWire<uint16>::Write(Writer, 0xA0B0);
    TWire<FString>::Write(Writer, FString("ab"));
    TWire<TArray<uint8>>::Write(Writer, TArray<uint8>{9});
    // The fields take 4 + 1 + 2 + 6 + 5 = 18 bytes. The uint16 starts at odd offset 5, which shows
    // that nothing is aligned, and the string has its length but no terminator.
    const TArray<uint8> Expected{4, 3, 2, 1, 1, 0xB0, 0xA0, 2, 0, 0, 0, 'a', 'b', 1, 0, 0, 0, 9};
    EXPECT_EQ(Writer.GetBuffer(), Expected);

    // A bool is true for any non-zero byte.
    const TArray<uint8> Seven{7};
    FWireReader Reader(Seven);
    bool bFlag = false;
    TWire<bool>::Read(Reader, bFlag);
    EXPECT_TRUE(bFlag);
}

TEST(Wire, ATruncatedMessageMarksTheReaderBadAndReadsDefinedValues)
{
    // One message of several fields; each shorter prefix of it is read in full.
    FWireWriter Writer;
    TWire<int32>::Write(Writer, 42);
    TWire<double>::Write(Writer, 2.5);
    TWire<FString>::Write(Writer, FString("Rook"));
    TWire<TArray<FString>>::Write(Writer, TArray<FString>{"A", "BC"});
    TWire<bool>::Write(Writer, true);
    const TArray<uint8>& Full = Writer.GetBuffer();
    // The string ends at 12 + 4 + 4 = 20. The array adds its count and two strings, 4 + (4 + 1) +
    // (4 + 2) = 15, which gives 35, and the bool makes 36.
    const size_t Ends[] = {4, 12, 20, 35, 36}; // byte offset where each field ends
    ASSERT_EQ(static_cast<size_t>(Full.Num()), Ends[4]);

    for (size_t Length = 0; Length <= Ends[4]; ++Length)
    {
        SCOPED_TRACE(Length);
        FWireReader Reader(Full.GetData(), Length);
        // The first four start values differ from both the written value and the fallback, so a
        // read that left its output untouched would show up.
        int32 Number = -1;
        double Real = -1.0;
        FString Name = "unset";
        TArray<FString> Tags{"unset"};
        bool bFlag = false;
        TWire<int32>::Read(Reader, Number);
        TWire<double>::Read(Reader, Real);
        TWire<FString>::Read(Reader, Name);
        TWire<TArray<FString>>::Read(Reader, Tags);
        TWire<bool>::Read(Reader, bFlag);

        // A short prefix turns the reader bad at the first field that does not fit. With 11 bytes
        // the int32 reads 42, the double lacks one byte and gives 0.0, and the fields after it get
        // their fallbacks.
        EXPECT_EQ(Reader.IsBad(), Length < Ends[4]);
        EXPECT_EQ(Number, Length >= Ends[0] ? 42 : 0);
        EXPECT_EQ(Real, Length >= Ends[1] ? 2.5 : 0.0);
        EXPECT_EQ(Name, Length >= Ends[2] ? FString("Rook") : FString());
        // An array cut short comes back empty, not partly filled: at 30 bytes "A" is complete, yet
        // Tags must hold nothing.
        EXPECT_EQ(Tags, Length >= Ends[3] ? (TArray<FString>{"A", "BC"}) : TArray<FString>());
        EXPECT_EQ(bFlag, Length >= Ends[4]);
        // Unread bytes stop counting once the reader is bad. At 11 bytes the int32 leaves seven,
        // but after the failed double Remaining reports 0.
        EXPECT_EQ(Reader.Remaining(), Reader.IsBad() ? 0u : Ends[4] - Length);
    }
}

TEST(Wire, ABadReaderStaysBadAndReadsNothingMore)
{
    const TArray<uint8> Bytes{1, 2, 3, 4, 5};
    FWireReader Reader(Bytes);
    // Five bytes cannot fill an int64, so this read gives 0 and turns the reader bad.
    EXPECT_EQ(Reader.ReadPod<int64>(), 0);
    EXPECT_TRUE(Reader.IsBad());
    // Five bytes are there, but nothing more is read from a bad reader.
    EXPECT_EQ(Reader.ReadPod<uint8>(), 0);
    EXPECT_EQ(Reader.ReadString(), FString());
    EXPECT_EQ(Reader.ReadCount(1), 0u);
    // Filled with nines so that the zeros below prove a failed ReadBytes clears the output buffer.
    uint8 Out[3] = {9, 9, 9};
    EXPECT_FALSE(Reader.ReadBytes(Out, sizeof(Out)));
    EXPECT_EQ(Out[0] | Out[1] | Out[2], 0);
    EXPECT_TRUE(Reader.IsBad());

    // An empty input, and one made bad by its reader's caller.
    FWireReader Empty(nullptr, 0);
    // An empty input is at its end from the start, but turns bad only when something is read from
    // it.
    EXPECT_TRUE(Empty.AtEnd());
    EXPECT_EQ(Empty.ReadString(), FString());
    EXPECT_TRUE(Empty.IsBad());
    FWireReader Dropped(Bytes);
    // All five bytes are still unread here, so the zero that follows comes from the mark and not
    // from a lack of data.
    Dropped.MarkBad();
    EXPECT_EQ(Dropped.ReadPod<uint8>(), 0);
}

TEST(Wire, RefusesALengthLargerThanTheInputOrTheCapBeforeAllocating)
{
    // The TWire type has to be known at compile time, so each case names its read here and the
    // switch below picks the matching call.
    enum class ERead
    {
        String,
        Strings,
        Bytes,
        Ints,
        Orders,
        Nested,
    };
    struct FCase
    {
        const char* What;
        ERead Read;
        // The count written into the first four bytes, whatever amount of data really follows.
        uint32 Length;
        uint32 BytesAfter; // filler bytes after the length field
        bool bAccepted;
    };
    // The limits come from the reader itself, so the cases on either side of them move along if
    // the constants change.
    constexpr uint32 MaxString = FWireReader::MaxStringBytes;
    constexpr uint32 MaxItems = FWireReader::MaxArrayItems;
    // The cases separate two reasons for refusal. Three strings need at least 3 * 4 = 12 bytes of
    // lengths and three ints need 12 bytes of data, so 11 is one short. Where a count is one over
    // the cap and all its bytes are present, only the cap can refuse it.
    const FCase Cases[] = {
        {"string longer than the input", ERead::String, 5, 4, false},
        {"string of all ones", ERead::String, 0xFFFFFFFFu, 16, false},
        {"string over the cap, all there", ERead::String, MaxString + 1, MaxString + 1, false},
        {"string at the cap", ERead::String, MaxString, MaxString, true},
        {"strings of all ones", ERead::Strings, 0xFFFFFFFFu, 64, false},
        {"more strings than four-byte lengths left", ERead::Strings, 3, 11, false},
        {"bytes over the cap, all there", ERead::Bytes, MaxItems + 1, MaxItems + 1, false},
        {"bytes at the cap", ERead::Bytes, MaxItems, MaxItems, true},
        {"ints longer than the input", ERead::Ints, 3, 11, false},
        {"ints of all ones", ERead::Ints, 0xFFFFFFFFu, 8, false},
        {"structs over the cap", ERead::Orders, 0xFFFFFFFFu, 64, false},
        {"structs within the cap, no data", ERead::Orders, MaxItems, 0, false},
        {"nested arrays of all ones", ERead::Nested, 0xFFFFFFFFu, 64, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        TArray<uint8> Bytes;
        AppendU32(Bytes, Case.Length);
        // With 0xFF as filler the inner lengths of strings and nested arrays are huge too; other
        // cases get a plain letter.
        for (uint32 I = 0; I < Case.BytesAfter; ++I)
            Bytes.Add(Case.Read == ERead::Strings || Case.Read == ERead::Nested ? 0xFF : 'x');
        FWireReader Reader(Bytes);
        // Holds the number of elements read, or the length for a string, so one check after the
        // switch serves all the cases.
        size_t Got = 0;
        switch (Case.Read)
        {
        case ERead::String:
            Got = static_cast<size_t>(Reader.ReadString().Len());
            break;
        case ERead::Strings:
        {
            TArray<FString> Out;
            TWire<TArray<FString>>::Read(Reader, Out);
            Got = static_cast<size_t>(Out.Num());
            break;
        }
        case ERead::Bytes:
        {
            TArray<uint8> Out;
            TWire<TArray<uint8>>::Read(Reader, Out);
            Got = static_cast<size_t>(Out.Num());
            break;
        }
        case ERead::Ints:
        {
            TArray<int32> Out;
            TWire<TArray<int32>>::Read(Reader, Out);
            Got = static_cast<size_t>(Out.Num());
            break;
        }
        case ERead::Orders:
        {
            TArray<FWireTestOrder> Out;
            TWire<TArray<FWireTestOrder>>::Read(Reader, Out);
            Got = static_cast<size_t>(Out.Num());
            break;
        }
        case ERead::Nested:
        {
            TArray<TArray<int32>> Out;
            TWire<TArray<TArray<int32>>>::Read(Reader, Out);
            Got = static_cast<size_t>(Out.Num());
            break;
        }
        }
        EXPECT_EQ(Reader.IsBad(), !Case.bAccepted);
        // A refused read must leave its container empty, and an accepted one must deliver the full
        // count.
        EXPECT_EQ(Got, Case.bAccepted ? Case.Length : 0u);
    }
}

TEST(Wire, RandomBytesNeverCrashAndAReadThatSucceedsWritesBackTheSameBytes)
{
    // The seed is fixed and mt19937 gives the same sequence everywhere, so a failing Round can be
    // run again with the same bytes.
    std::mt19937 Random(20240611u);
    const auto SmallByte = [&Random]() -> uint8
    {
        // Mostly zeros and small values, so that length fields are often plausible.
        const uint32 Roll = Random() % 10;
        // Six rolls in ten give 0, three give 1 to 4, and one gives any byte. A length is small
        // when its upper three bytes are zero, about 0.6 * 0.6 * 0.6, or roughly one time in five.
        return static_cast<uint8>(Roll < 6 ? 0 : Roll < 9 ? 1 + Random() % 4 : Random() % 256);
    };
    int32 Accepted = 0;
    for (int32 Round = 0; Round < 600; ++Round)
    {
        SCOPED_TRACE(Round);
        TArray<uint8> Bytes;
        if (Round % 2 == 0)
        {
            // A well-formed message, then one mutation: cut short, one byte changed, or junk after.
            FWireWriter Valid;
            TWire<FString>::Write(Valid, FString(std::string(Random() % 6, 'r')));
            TArray<FString> Some;
            for (uint32 I = Random() % 4; I > 0; --I)
                Some.Add(FString(std::string(Random() % 3, 't')));
            TWire<TArray<FString>>::Write(Valid, Some);
            TWire<int32>::Write(Valid, static_cast<int32>(Random()));
            Bytes = Valid.GetBuffer();
            // The smallest message is three four-byte fields, 12 bytes, so the remainder by Num
            // never divides by zero. The cut may keep anything from no bytes to the whole message,
            // and the changed byte may happen to get its old value.
            const uint32 Mutation = Random() % 3;
            if (Mutation == 0)
                Bytes.SetNum(static_cast<int32>(Random() % static_cast<uint32>(Bytes.Num() + 1)));
            else if (Mutation == 1)
                Bytes[static_cast<int32>(Random() % static_cast<uint32>(Bytes.Num()))] =
                    static_cast<uint8>(Random());
            else
                for (uint32 I = 1 + Random() % 8; I > 0; --I)
                    Bytes.Add(static_cast<uint8>(Random()));
        }
        else
        {
            // From 0 to 47 bytes, so an empty input can occur as well.
            for (uint32 I = Random() % 48; I > 0; --I)
                Bytes.Add(SmallByte());
        }

        FWireReader Reader(Bytes);
        FString Name;
        TArray<FString> Tags;
        int32 Number = 0;
        TWire<FString>::Read(Reader, Name);
        // Taken between the reads because the bad state sticks: afterwards it would no longer tell
        // which field failed first.
        const bool bNameBad = Reader.IsBad();
        TWire<TArray<FString>>::Read(Reader, Tags);
        const bool bTagsBad = Reader.IsBad();
        TWire<int32>::Read(Reader, Number);

        // Reads as "if bad, then empty". A field read before the failure may keep its value.
        EXPECT_TRUE(!bNameBad || Name.IsEmpty());
        EXPECT_TRUE(!bTagsBad || Tags.IsEmpty());
        if (Reader.IsBad())
        {
            EXPECT_EQ(Number, 0);
            continue;
        }
        ++Accepted;
        FWireWriter Writer;
        TWire<FString>::Write(Writer, Name);
        TWire<TArray<FString>>::Write(Writer, Tags);
        TWire<int32>::Write(Writer, Number);
        // Junk after the message stays unread, so only the bytes the reader consumed are compared.
        const size_t Used = static_cast<size_t>(Bytes.Num()) - Reader.Remaining();
        // Must stop the test on a mismatch, since the memcmp below reads Used bytes from both
        // buffers.
        ASSERT_EQ(static_cast<size_t>(Writer.GetBuffer().Num()), Used);
        EXPECT_EQ(std::memcmp(Writer.GetBuffer().GetData(), Bytes.GetData(), Used), 0);
    }
    EXPECT_GT(Accepted, 50); // many inputs get through a whole read, not only its first field
}

TEST(Wire, ObjectsTravelAsNetIdsThroughTheMapAndReadNullOtherwise)
{
    UWireTestThing* Tank = NewObject<UWireTestThing>();
    UWireTestOther* Flag = NewObject<UWireTestOther>();
    KXTest::FTestObjectMap Map;
    // The order of adding decides the ids: the bytes below show Tank as 1 and Flag as 2, with 0
    // left for null.
    Map.Objects.Add(Tank);
    Map.Objects.Add(Flag);

    FWireWriter Writer(&Map);
    TWire<UWireTestThing*>::Write(Writer, Tank);
    TWire<UObject*>::Write(Writer, Flag);
    TWire<UObject*>::Write(Writer, nullptr);
    TWire<UWireTestThing*>::Write(Writer, NewObject<UWireTestThing>()); // unknown to the map: 0
    const TArray<uint8> Bytes = Writer.GetBuffer();
    EXPECT_EQ(Bytes, (TArray<uint8>{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    FWireReader Reader(Bytes, &Map);
    UWireTestThing* GotTank = nullptr;
    UObject* GotFlag = nullptr;
    // Starts at a real object, like GotUnknown, so that the null has to come from the read.
    UObject* GotNull = Tank;
    UWireTestThing* GotUnknown = Tank;
    TWire<UWireTestThing*>::Read(Reader, GotTank);
    TWire<UObject*>::Read(Reader, GotFlag);
    TWire<UObject*>::Read(Reader, GotNull);
    TWire<UWireTestThing*>::Read(Reader, GotUnknown);
    EXPECT_FALSE(Reader.IsBad());
    EXPECT_EQ(GotTank, Tank);
    EXPECT_EQ(GotFlag, Flag);
    EXPECT_EQ(GotNull, nullptr);
    EXPECT_EQ(GotUnknown, nullptr);

    // An id naming an object of another class reads as null; so does any id
    // read with no map, or a missing id.
    const TArray<uint8> FlagId{2, 0, 0, 0};
    FWireReader WrongClass(FlagId, &Map);
    UWireTestThing* Mistyped = Tank;
    TWire<UWireTestThing*>::Read(WrongClass, Mistyped);
    EXPECT_EQ(Mistyped, nullptr);
    FWireReader NoMap(FlagId);
    EXPECT_EQ(NoMap.ReadObject(), nullptr);
    // Three bytes of a four-byte id: unlike an id of 0, this also turns the reader bad.
    FWireReader Short(FlagId.GetData(), 3, &Map);
    EXPECT_EQ(Short.ReadObject(), nullptr);
    EXPECT_TRUE(Short.IsBad());
    // Reflected members hold TObjectPtr: it travels the same way.
    FWireWriter PtrWriter(&Map);
    TWire<TObjectPtr<UWireTestThing>>::Write(PtrWriter, TObjectPtr<UWireTestThing>(Tank));
    TWire<TObjectPtr<UObject>>::Write(PtrWriter, TObjectPtr<UObject>(Flag));
    FWireReader PtrReader(PtrWriter.GetBuffer(), &Map);
    TObjectPtr<UWireTestThing> GotTankPtr;
    TObjectPtr<UWireTestThing> GotFlagAsThing(Tank);
    TWire<TObjectPtr<UWireTestThing>>::Read(PtrReader, GotTankPtr);
    // Reads Flag's id as the other class. The pointer held Tank before, so the null shows that a
    // mismatch overwrites the old value.
    TWire<TObjectPtr<UWireTestThing>>::Read(PtrReader, GotFlagAsThing);
    EXPECT_EQ(GotTankPtr.Get(), Tank);
    EXPECT_EQ(GotFlagAsThing.Get(), nullptr);

    // With no map even a live object is written as 0. It still takes four bytes, so the fields
    // after it keep their place.
    FWireWriter Unmapped;
    Unmapped.WriteObject(Tank);
    EXPECT_EQ(Unmapped.GetBuffer(), (TArray<uint8>{0, 0, 0, 0}));
}
