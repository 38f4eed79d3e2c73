/*
 * Checks how FURL splits typed addresses and option strings. TryParseAddress is strict and reports
 * failure, while FromOptions accepts what it can and leaves the getters to fall back. The last
 * test pins the limits on what a long string can store.
 */
#include "Net/NetURL.h"

#include <gtest/gtest.h>

namespace
{
TEST(NetURLTest, ParsesHostPortAndOptions)
{
    struct FCase
    {
        const char* Text;
        const char* Host;
        uint16 Port;
    };
    // Without a port the result is 7777. Outer spaces are dropped, and each option starts with its
    // own question mark.
    const FCase Cases[] = {
        {"127.0.0.1", "127.0.0.1", 7777},
        {"game.example.org:7000?Nick=Bob", "game.example.org", 7000},
        {"  localhost:1  ", "localhost", 1},
        {"host-1?Side=1?Gun=stg44", "host-1", 7777},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Text);
        FURL Url;
        ASSERT_TRUE(FURL::TryParseAddress(Case.Text, Url));
        EXPECT_EQ(Url.Host, Case.Host);
        EXPECT_EQ(Url.Port, Case.Port);
    }
}

TEST(NetURLTest, RefusesAddressesThatCannotBeReached)
{
    // Ports run from 1 to 65535, the most a uint16 holds, and must be digits to the end: "77a" is
    // refused, not read as 77.
    for (const char* Bad : {"", "   ", "/Engine/Maps/Entry", ":7777", "host:", "host:0", "host:65536",
                            "host:77a", "host:-1", "two words", "host/path", "?Nick=Bob"})
    {
        SCOPED_TRACE(Bad);
        FURL Url;
        EXPECT_FALSE(FURL::TryParseAddress(Bad, Url));
    }
}

TEST(NetURLTest, OptionsIgnoreCaseAndFallBack)
{
    const FURL Url = FURL::FromOptions("?Nick=Bob?side=2?Gun=STG44?Flag?Side=5?Bad=12x?Neg=-3");
    EXPECT_EQ(Url.GetOption("NICK"), "Bob");
    EXPECT_EQ(Url.GetIntOption("Side"), 2); // the first of repeated keys wins
    EXPECT_EQ(Url.GetIntOption("Bad"), 0);  // not a number
    EXPECT_EQ(Url.GetIntOption("Missing"), 0);
    EXPECT_EQ(Url.GetIntOption("Missing", 4), 4);
    EXPECT_EQ(Url.GetIntOption("Neg"), -3);
    EXPECT_EQ(Url.GetOption("Gun"), "STG44");
    EXPECT_TRUE(Url.HasOption("flag"));
    // Flag is present with an empty value, so the fallback is not used.
    EXPECT_EQ(Url.GetOption("Flag", "x"), "");
    EXPECT_EQ(Url.GetOption("Missing", "x"), "x");
    EXPECT_EQ(FURL::FromOptions(Url.OptionsString()).GetOption("nick"), "Bob");
}

TEST(NetURLTest, CapsValueLengthAndOptionCount)
{
    // An overlong value is cut to the limit; the option itself survives.
    FString Long = "?Nick=";
    for (int32 I = 0; I < 1000; ++I)
        Long += "n";
    EXPECT_EQ(FURL::FromOptions(Long).GetOption("Nick").Len(), FURL::MaxValueBytes);

    FString Many;
    for (int32 I = 0; I < 100; ++I)
        Many += FString::Printf("?K%d=%d", I, I);
    // The first options win: K0 to K31 fill the 32 places and the rest are dropped.
    const FURL Url = FURL::FromOptions(Many);
    EXPECT_EQ(Url.Options.Num(), FURL::MaxOptions);
    EXPECT_EQ(Url.GetIntOption("K31"), 31);
    EXPECT_FALSE(Url.HasOption("K32"));
}
} // namespace
