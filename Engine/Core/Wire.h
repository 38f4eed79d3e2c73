#pragma once
// Byte-level writer and reader for whatever crosses the wire: replicated
// properties and remote-call parameters. Little-endian, no padding.
// - A reader never reads past its end: a short or malformed input returns a
//   defined value (zero, empty) and marks the reader bad; callers drop the
//   whole message when IsBad() is set after reading.
// - Strings and arrays carry a length that is checked against what is left
//   and against a cap before anything is allocated.
// - Object references travel as network ids through an FWireObjectMap that
//   the network layer supplies; with no map they travel as 0 and read as null.

#include "Core/Array.h"
#include "Core/CoreTypes.h"
#include "Core/String.h"

#include <cstring>
#include <type_traits>
#include <utility>

class UObject;

// Maps objects to network ids and back; supplied by the network layer.
class FWireObjectMap
{
public:
    virtual ~FWireObjectMap() = default;
    virtual uint32 GetNetId(const UObject* Object) = 0;
    virtual UObject* FindByNetId(uint32 NetId) = 0;
};

class FWireWriter
{
public:
    // NOTE: the reserve also keeps GCC 12's -Wstringop-overflow from
    // misreading the first small write into an empty buffer at -O3.
    explicit FWireWriter(FWireObjectMap* InMap = nullptr) : Map(InMap) { Buffer.Reserve(64); }

    void WriteBytes(const void* Data, size_t Count)
    {
        if (Count == 0)
            return;
        const uint8* Bytes = static_cast<const uint8*>(Data);
        Buffer.Std().insert(Buffer.Std().end(), Bytes, Bytes + Count);
    }
    template <typename T> void WritePod(T Value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        uint8 Bytes[sizeof(T)];
        std::memcpy(Bytes, &Value, sizeof(T)); // the machines we ship on are little-endian
        WriteBytes(Bytes, sizeof(T));
    }
    void WriteString(const FString& Text)
    {
        WritePod<uint32>(static_cast<uint32>(Text.Len()));
        WriteBytes(Text.Std().data(), Text.Std().size());
    }
    void WriteObject(const UObject* Object) { WritePod<uint32>(Map && Object ? Map->GetNetId(Object) : 0u); }

    const TArray<uint8>& GetBuffer() const { return Buffer; }
    TArray<uint8>& GetBuffer() { return Buffer; }
    FWireObjectMap* GetMap() const { return Map; }

private:
    TArray<uint8> Buffer;
    FWireObjectMap* Map = nullptr;
};

class FWireReader
{
public:
    // Longest string and array a reader accepts.
    static constexpr uint32 MaxStringBytes = 64 * 1024;
    static constexpr uint32 MaxArrayItems = 4096;

    FWireReader(const uint8* InData, size_t InSize, FWireObjectMap* InMap = nullptr)
        : Data(InData), Size(InSize), Map(InMap)
    {
    }
    explicit FWireReader(const TArray<uint8>& Bytes, FWireObjectMap* InMap = nullptr)
        : FWireReader(Bytes.GetData(), static_cast<size_t>(Bytes.Num()), InMap)
    {
    }

    bool IsBad() const { return bBad; }
    void MarkBad() { bBad = true; }
    size_t Remaining() const { return bBad ? 0 : Size - Pos; }
    bool AtEnd() const { return Pos == Size; }

    // Out may be null when Count is 0 (an empty parameter block).
    bool ReadBytes(void* Out, size_t Count)
    {
        if (Count == 0)
            return !bBad;
        if (bBad || Count > Size - Pos)
        {
            bBad = true;
            std::memset(Out, 0, Count);
            return false;
        }
        std::memcpy(Out, Data + Pos, Count);
        Pos += Count;
        return true;
    }
    template <typename T> T ReadPod()
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T Value{};
        uint8 Bytes[sizeof(T)];
        if (ReadBytes(Bytes, sizeof(T)))
            std::memcpy(&Value, Bytes, sizeof(T));
        return Value;
    }
    FString ReadString()
    {
        const uint32 Count = ReadPod<uint32>();
        if (bBad || Count > MaxStringBytes || Count > Size - Pos)
        {
            bBad = true;
            return FString();
        }
        FString Out(std::string(reinterpret_cast<const char*>(Data + Pos), Count));
        Pos += Count;
        return Out;
    }
    // A count of items of at least MinItemBytes each, checked against what is left.
    uint32 ReadCount(size_t MinItemBytes)
    {
        const uint32 Count = ReadPod<uint32>();
        if (bBad || Count > MaxArrayItems || (MinItemBytes > 0 && Count > (Size - Pos) / MinItemBytes))
        {
            bBad = true;
            return 0;
        }
        return Count;
    }
    UObject* ReadObject()
    {
        const uint32 NetId = ReadPod<uint32>();
        return (Map && NetId != 0 && !bBad) ? Map->FindByNetId(NetId) : nullptr;
    }
    FWireObjectMap* GetMap() const { return Map; }

private:
    const uint8* Data = nullptr;
    size_t Size = 0;
    size_t Pos = 0;
    FWireObjectMap* Map = nullptr;
    bool bBad = false;
};

// How a type crosses the wire. Specialise TWire<T> (or give a struct
// `void NetWrite(FWireWriter&) const` and `void NetRead(FWireReader&)`) for
// types of your own.
template <typename T, typename Enable = void> struct TWire
{
    static void Write(FWireWriter& Writer, const T& Value) { Value.NetWrite(Writer); }
    static void Read(FWireReader& Reader, T& Value) { Value.NetRead(Reader); }
    static constexpr size_t MinBytes = 0;
};

template <typename T> struct TWire<T, std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>>>
{
    static void Write(FWireWriter& Writer, const T& Value) { Writer.WritePod<T>(Value); }
    static void Read(FWireReader& Reader, T& Value) { Value = Reader.ReadPod<T>(); }
    static constexpr size_t MinBytes = sizeof(T);
};

template <> struct TWire<bool>
{
    static void Write(FWireWriter& Writer, const bool& Value) { Writer.WritePod<uint8>(Value ? 1 : 0); }
    static void Read(FWireReader& Reader, bool& Value) { Value = Reader.ReadPod<uint8>() != 0; }
    static constexpr size_t MinBytes = 1;
};

template <> struct TWire<FString>
{
    static void Write(FWireWriter& Writer, const FString& Value) { Writer.WriteString(Value); }
    static void Read(FWireReader& Reader, FString& Value) { Value = Reader.ReadString(); }
    static constexpr size_t MinBytes = 4;
};

template <typename T> struct TWire<T*, std::enable_if_t<std::is_base_of_v<UObject, T>>>
{
    static void Write(FWireWriter& Writer, T* const& Value) { Writer.WriteObject(Value); }
    static void Read(FWireReader& Reader, T*& Value);
    static constexpr size_t MinBytes = 4;
};

template <typename T> struct TWire<TArray<T>>
{
    static void Write(FWireWriter& Writer, const TArray<T>& Value)
    {
        Writer.WritePod<uint32>(static_cast<uint32>(Value.Num()));
        for (const T& Each : Value)
            TWire<T>::Write(Writer, Each);
    }
    // Item by item, so that TArray<bool> reads too and a bad item ends the read.
    static void Read(FWireReader& Reader, TArray<T>& Value)
    {
        const uint32 Count = Reader.ReadCount(TWire<T>::MinBytes);
        Value.Reset();
        Value.Reserve(static_cast<int32>(Count));
        for (uint32 I = 0; I < Count && !Reader.IsBad(); ++I)
        {
            T Item{};
            TWire<T>::Read(Reader, Item);
            Value.Add(std::move(Item));
        }
        if (Reader.IsBad())
            Value.Reset();
    }
    static constexpr size_t MinBytes = 4;
};

template <typename T, size_t N> struct TWire<T[N]>
{
    static void Write(FWireWriter& Writer, const T (&Value)[N])
    {
        for (const T& Each : Value)
            TWire<T>::Write(Writer, Each);
    }
    static void Read(FWireReader& Reader, T (&Value)[N])
    {
        for (T& Each : Value)
            TWire<T>::Read(Reader, Each);
    }
    static constexpr size_t MinBytes = TWire<T>::MinBytes * N;
};
