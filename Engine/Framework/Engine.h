#pragma once
// UEngine: the one engine object of a process (GEngine). It carries the
// network-failure and travel-failure events that the game instance binds,
// and the request to quit. Game thread only; null until the engine loop (or
// a test) makes it.
// - The events fire on the game thread, in the frame's receive slot or where
//   a travel is attempted, never inside an actor's tick.

#include "Core/Delegate.h"
#include "Core/Map.h"
#include "Core/Object.h"

#include <functional>

class UFont;
class UWorld;
class UNetDriver;

namespace ENetworkFailure
{
enum Type : uint8
{
    NetDriverAlreadyExists,
    NetDriverCreateFailure,
    NetDriverListenFailure,
    ConnectionLost,
    ConnectionTimeout,
    FailureReceived,
    OutdatedClient,
    OutdatedServer,
    PendingConnectionFailure,
    NetGuidMismatch,
    NetChecksumMismatch,
};
}

namespace ETravelFailure
{
enum Type : uint8
{
    NoLevel,
    LoadMapFailure,
    InvalidURL,
    PackageMissing,
    PackageVersion,
    NoDownload,
    TravelFailure,
    CheatCommands,
    PendingNetGameCreateFailure,
    ServerTravelFailure,
    ClientTravelFailure,
};
}

using FOnNetworkFailure =
    TMulticastDelegate<void(UWorld*, UNetDriver*, ENetworkFailure::Type, const FString&)>;
using FOnTravelFailure = TMulticastDelegate<void(UWorld*, ETravelFailure::Type, const FString&)>;

UCLASS()
class UEngine : public UObject
{
    GENERATED_BODY()

public:
    FOnNetworkFailure& OnNetworkFailure() { return NetworkFailureEvent; }
    FOnTravelFailure& OnTravelFailure() { return TravelFailureEvent; }
    void BroadcastNetworkFailure(UWorld* World, UNetDriver* NetDriver, ENetworkFailure::Type Type,
                                 const FString& Text);
    void BroadcastTravelFailure(UWorld* World, ETravelFailure::Type Type, const FString& Text);

    // The engine's fonts for canvas text (never null).
    UFont* GetSmallFont() const;
    UFont* GetMediumFont() const;
    UFont* GetLargeFont() const;

    // Console commands, by name ignoring case ("ToggleFullscreen"); the
    // program registers what its services offer. "quit" and "exit" are built in.
    using FConsoleCommand = std::function<void(const FString& Args)>;
    void RegisterConsoleCommand(const FString& Name, FConsoleCommand Command);
    void UnregisterConsoleCommand(const FString& Name);
    // Runs a command line; false when no command of that name exists.
    bool Exec(const FString& CommandLine);

    // Ends the engine loop at the end of this frame.
    void RequestExit() { bExitRequested = true; }
    bool IsExitRequested() const { return bExitRequested; }

private:
    FOnNetworkFailure NetworkFailureEvent;
    FOnTravelFailure TravelFailureEvent;
    TMap<FString, FConsoleCommand, FStringNoCaseKey> ConsoleCommands;
    bool bExitRequested = false;
};

// The process's engine object, or null.
extern UEngine* GEngine;
