/*
 * Passes on failure events and font requests, and runs console commands from a table of names.
 */
#include "Framework/Engine.h"

#include "Canvas/Font.h"

IMPLEMENT_CLASS(UEngine, UObject)

UEngine* GEngine = nullptr;

void UEngine::BroadcastNetworkFailure(UWorld* World, UNetDriver* NetDriver, ENetworkFailure::Type Type,
                                      const FString& Text)
{
    NetworkFailureEvent.Broadcast(World, NetDriver, Type, Text);
}

void UEngine::BroadcastTravelFailure(UWorld* World, ETravelFailure::Type Type, const FString& Text)
{
    TravelFailureEvent.Broadcast(World, Type, Text);
}

UFont* UEngine::GetSmallFont() const
{
    return KXCanvas::GetSmallFont();
}

UFont* UEngine::GetMediumFont() const
{
    return KXCanvas::GetMediumFont();
}

UFont* UEngine::GetLargeFont() const
{
    return KXCanvas::GetLargeFont();
}

void UEngine::RegisterConsoleCommand(const FString& Name, FConsoleCommand Command)
{
    // Empty names and empty functions are dropped silently, so Exec can call whatever it finds
    // without a further check.
    if (!Name.IsEmpty() && Command)
        ConsoleCommands.Add(Name, std::move(Command));
}

void UEngine::UnregisterConsoleCommand(const FString& Name)
{
    ConsoleCommands.Remove(Name);
}

bool UEngine::Exec(const FString& CommandLine)
{
    const FString Line = CommandLine.TrimStartAndEnd();
    // Starts as the whole line, which is the name when there is no space to split at. "Foo  a b"
    // gives the name "Foo" and, once trimmed, the arguments "a b".
    FString Name = Line;
    FString Args;
    Line.Split(" ", &Name, &Args);
    // Tested before the table, so a registered command called "quit" or "exit" is never reached.
    if (Name.Equals("quit", ESearchCase::IgnoreCase) || Name.Equals("exit", ESearchCase::IgnoreCase))
    {
        RequestExit();
        return true;
    }
    const FConsoleCommand* Command = ConsoleCommands.Find(Name);
    if (!Command)
        return false;
    (*Command)(Args.TrimStartAndEnd());
    return true;
}
